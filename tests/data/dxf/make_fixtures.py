#!/usr/bin/env python3
"""Writes the DXF fixtures of the import tests with an independent writer
(Debian's python3-ezdxf). The files are committed; run this only to remake them:
    /usr/bin/python3 tests/data/dxf/make_fixtures.py
Both are saved with CRLF line ends, as drawings from Windows CAD arrive."""
import os
import ezdxf

HERE = os.path.dirname(os.path.abspath(__file__))


def save_crlf(doc, name):
    path = os.path.join(HERE, name)
    doc.saveas(path)
    with open(path, "rb") as f:
        data = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    with open(path, "wb") as f:
        f.write(data)


def r12():
    doc = ezdxf.new("R12", setup=True)
    bolt = doc.blocks.new(name="BOLT")
    bolt.add_circle((0, 0), 3)
    bolt.add_line((-5, 0), (5, 0))
    msp = doc.modelspace()
    msp.add_line((0, 0), (100, 0))
    msp.add_blockref("BOLT", (20, 20))
    msp.add_circle((50, 25), 10)
    msp.add_text("PART 7", dxfattribs={"height": 5}).set_placement((5, 5))
    msp.add_arc((0, 0), 20, 0, 90)
    # Closed outline; the right side bulges outwards as a half circle.
    msp.add_polyline2d([(0, 0, 0), (40, 0, 1), (40, 30, 0), (0, 30, 0)], format="xyb", close=True)
    save_crlf(doc, "r12_parts.dxf")


def r2000():
    doc = ezdxf.new("R2000", setup=True)
    doc.header["$INSUNITS"] = 1
    washer = doc.blocks.new(name="WASHER")
    washer.add_circle((0, 0), 0.5)
    msp = doc.modelspace()
    # Closed outline with a quarter-circle bulge (0.41421356 = tan 22.5 deg)
    # from the second vertex.
    msp.add_lwpolyline([(0, 0, 0), (2, 0, 0.41421356237309503), (3, 1, 0), (0, 1, 0)],
                       format="xyb", close=True)
    msp.add_blockref("WASHER", (5, 5))
    msp.add_circle((1, 0.5), 0.25)
    hatch = msp.add_hatch(color=1)
    hatch.paths.add_polyline_path([(10, 10), (11, 10), (11, 11)], is_closed=True)
    msp.add_arc((3, 0), 1, 350, 10)
    # Mirrored in CAD: object coordinates with extrusion (0, 0, -1).
    msp.add_circle((2, 1), 0.5, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_arc((4, 0), 1, 0, 90, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_linear_dim(base=(0, 3), p1=(0, 0), p2=(2, 0)).render()
    msp.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])
    msp.add_mtext("NOTE", dxfattribs={"char_height": 0.2})
    save_crlf(doc, "r2000_inch.dxf")


if __name__ == "__main__":
    r12()
    r2000()
