// A tray with steep walls: a pocket whose walls lean 10 degrees off upright,
// a boss in it with walls 15 degrees off upright, and a thin upright rib
// between them. Sharp rims the ball falls off, steep faces it runs up.
draft = 10;
boss_draft = 15;
difference() {
    translate([-18, -14, 0]) cube([36, 28, 10]);
    translate([0, 0, 2])
        linear_extrude(height = 8.01, scale = [(24 + 2 * 8.01 * tan(draft)) / 24, (16 + 2 * 8.01 * tan(draft)) / 16])
            square([24, 16], center = true);
}
translate([5, 0, 2])
    linear_extrude(height = 6, scale = [(7 - 2 * 6 * tan(boss_draft)) / 7, (7 - 2 * 6 * tan(boss_draft)) / 7])
        square([7, 7], center = true);
translate([-4.5, -7, 2]) cube([0.8, 14, 5]);
