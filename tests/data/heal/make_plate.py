#!/usr/bin/python3
"""Writes plate.dxf (a plate with holes as closed polylines and circles) and
plate_exploded.dxf (the same plate exploded into LINE and ARC entities, in
shuffled order, some lines drawn backwards), as CAD exports often do."""
import random
import ezdxf

def plate(msp):
    # 200 x 120 outline with 10 mm corner radii: bulge tan(90deg / 4).
    b = 0.41421356237309503
    msp.add_lwpolyline([(10, 0, 0, 0, 0), (190, 0, 0, 0, b), (200, 10, 0, 0, 0), (200, 110, 0, 0, b),
                        (190, 120, 0, 0, 0), (10, 120, 0, 0, b), (0, 110, 0, 0, 0), (0, 10, 0, 0, b)],
                       format="xyseb", close=True)
    # Rectangular window, an obround slot (listed clockwise, so its bulges are
    # negative to round it outwards) and round holes.
    msp.add_lwpolyline([(25, 45), (65, 45), (65, 75), (25, 75)], close=True)
    msp.add_lwpolyline([(150, 50, 0, 0, -1), (150, 70, 0, 0, 0), (170, 70, 0, 0, -1), (170, 50, 0, 0, 0)],
                       format="xyseb", close=True)
    for x, y, r in [(15, 15, 5), (185, 15, 5), (185, 105, 5), (15, 105, 5), (100, 60, 20)]:
        msp.add_circle((x, y), r)

def main():
    doc = ezdxf.new("R2010")
    doc.header["$INSUNITS"] = 4
    plate(doc.modelspace())
    doc.saveas("plate.dxf")

    exploded = ezdxf.new("R2010")
    exploded.header["$INSUNITS"] = 4
    out = exploded.modelspace()
    pieces = []
    for e in doc.modelspace():
        if e.dxftype() == "CIRCLE":
            c, r = e.dxf.center, e.dxf.radius
            pieces.append(("ARC", (c.x, c.y), r, 0.0, 180.0))
            pieces.append(("ARC", (c.x, c.y), r, 180.0, 360.0))
            continue
        for v in e.virtual_entities():
            if v.dxftype() == "LINE":
                pieces.append(("LINE", (v.dxf.start.x, v.dxf.start.y), (v.dxf.end.x, v.dxf.end.y)))
            else:
                pieces.append(("ARC", (v.dxf.center.x, v.dxf.center.y), v.dxf.radius, v.dxf.start_angle,
                               v.dxf.end_angle))
    rng = random.Random(20240611)
    rng.shuffle(pieces)
    for p in pieces:
        if p[0] == "LINE":
            a, b = p[1], p[2]
            if rng.random() < 0.5:
                a, b = b, a
            out.add_line(a, b)
        else:
            out.add_arc(p[1], p[2], p[3], p[4])
    exploded.saveas("plate_exploded.dxf")

if __name__ == "__main__":
    main()
