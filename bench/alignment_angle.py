"""The field's angle against a cylinder's axis against the distance from one stroke along it.

Open cylinder of radius 1 and height 3 (48 x 24 quads, each split in two); the stroke is
the column of faces at angle pi/48 between z = 0.3 and 2.7, each pulled along the axis.
Prints, for the smoothest field and for a few weights, the median and largest angle
(degrees) between the field's lines and the axis in bands of distance (arc length) from
the stroke.

    /usr/bin/python3 bench/alignment_angle.py [build folder, default build]
"""

import math
import sys

import numpy as np

sys.path.insert(0, (sys.argv[1] if len(sys.argv) > 1 else "build") + "/python")
import lineweave  # noqa: E402

AROUND, ALONG = 48, 24
a = 2 * math.pi * np.arange(AROUND) / AROUND
V = np.array([(math.cos(t), math.sin(t), 3 * j / ALONG) for j in range(ALONG + 1) for t in a])
F = np.array([f for j in range(ALONG) for i in range(AROUND)
              for p, q in [(j * AROUND + i, j * AROUND + (i + 1) % AROUND)]
              for f in [(p, q, q + AROUND), (p, q + AROUND, p + AROUND)]])
mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
stroke_at = math.pi / AROUND
centres = V[F].mean(axis=1)
stroke = np.flatnonzero((np.abs(np.arctan2(centres[:, 1], centres[:, 0]) - stroke_at) < math.pi / AROUND)
                        & (centres[:, 2] > 0.3) & (centres[:, 2] < 2.7))
distance = np.abs((np.arctan2(V[:, 1], V[:, 0]) - stroke_at + math.pi) % (2 * math.pi) - math.pi)
bands = [(0, 0.25), (0.25, 0.5), (0.5, 1), (1, 2), (2, math.pi + 1e-9)]
print(f"{len(stroke)} stroke faces; angle to the axis in degrees, median / max, by distance from the stroke")
print("weight      " + "".join(f"{lo:.2f}-{hi:.2f}".ljust(16) for lo, hi in bands))
for weight in [None, 0.01, 0.1, 1, 100, 1e6]:
    if weight is None:
        mesh.smoothest_field(quiet=True)
    else:
        mesh.smoothest_field(quiet=True, align=(stroke, np.tile([0, 0, 1.0], (len(stroke), 1))), weight=weight)
    X = mesh.field
    angle = np.degrees(np.arccos(np.clip(np.abs(X[:, 2]) / np.linalg.norm(X, axis=1), 0, 1)))
    cells = [angle[(distance >= lo) & (distance < hi)] for lo, hi in bands]
    print(("none" if weight is None else f"{weight:g}").ljust(12)
          + "".join(f"{np.median(c):6.3f} / {c.max():6.3f}  " for c in cells))
