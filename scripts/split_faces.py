#!/usr/bin/env python3
"""Splits every triangle of an OBJ mesh in four at its edge midpoints.

    python3 scripts/split_faces.py IN.obj OUT.obj

The uniform counterpart of lineweave-batch --refine, for comparisons: the same surface
(every new vertex is the midpoint of an old edge) with four times the faces. Reads only
"v" and "f" lines (texture and normal indices are dropped, polygons are taken as fans);
writes the old vertices in their order, then one vertex per edge in the order the faces
first reach it, and for each face its three corner pieces and the middle one, all turning
the way the face does.
"""
import sys


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: split_faces.py IN.obj OUT.obj")
    vertices, triangles = [], []
    with open(argv[1]) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "v":
                vertices.append(tuple(float(x) for x in words[1:4]))
            elif words[0] == "f":
                corners = [int(w.split("/")[0]) for w in words[1:]]
                corners = [c - 1 if c > 0 else len(vertices) + c for c in corners]
                for k in range(1, len(corners) - 1):
                    triangles.append((corners[0], corners[k], corners[k + 1]))

    midpoint = {}

    def middle(a, b):
        key = (min(a, b), max(a, b))
        if key not in midpoint:
            pa, pb = vertices[a], vertices[b]
            midpoint[key] = len(vertices)
            vertices.append(tuple((x + y) / 2 for x, y in zip(pa, pb)))
        return midpoint[key]

    pieces = []
    for a, b, c in triangles:
        ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
        pieces += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]

    with open(argv[2], "w") as out:
        for p in vertices:
            out.write("v %.17g %.17g %.17g\n" % p)
        for t in pieces:
            out.write("f %d %d %d\n" % tuple(i + 1 for i in t))


if __name__ == "__main__":
    main(sys.argv)
