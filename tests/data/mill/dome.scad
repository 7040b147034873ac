// A dome on a thin plate: a smooth height field with a rim.
union() {
    translate([-20, -20, 0]) cube([40, 40, 2]);
    intersection() {
        translate([0, 0, -10]) sphere(r = 22, $fn = 48);
        translate([-20, -20, 0]) cube([40, 40, 30]);
    }
}
