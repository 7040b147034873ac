// A tray: a 40 x 30 x 12 block with a 28 x 18 pocket 8 deep, a sphere
// sitting on its floor and a cylindrical post; walls, a hole-like pocket,
// curved faces and flats in one small model.
difference() {
    cube([40, 30, 12], center = false);
    translate([6, 6, 4]) cube([28, 18, 20]);
}
translate([14, 15, 4]) sphere(r = 5, $fn = 32);
translate([28, 15, 4]) cylinder(r = 3, h = 6, $fn = 24);
