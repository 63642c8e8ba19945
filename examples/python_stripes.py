"""Stripes on a mesh from Python, saved as a picture with matplotlib.

    /usr/bin/python3 examples/python_stripes.py [MESH.obj] [PICTURE.png]

Loads the bundled mesh (examples/example.obj) unless given another, computes the
smoothest line field and one stripe coordinate, and draws the surface seen from the
front, each triangle shaded by the stripe pattern at its corners. The lineweave
module must be importable: installed (cmake --install build --component python) or
found through PYTHONPATH=build/python.
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.collections import PolyCollection  # noqa: E402

import lineweave  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


def turned(points, yaw, pitch):
    """The points turned about the vertical axis by yaw, then about x by pitch."""
    cy, sy, cp, sp = np.cos(yaw), np.sin(yaw), np.cos(pitch), np.sin(pitch)
    about_y = np.array([[cy, 0.0, sy], [0.0, 1.0, 0.0], [-sy, 0.0, cy]])
    about_x = np.array([[1.0, 0.0, 0.0], [0.0, cp, -sp], [0.0, sp, cp]])
    return points @ (about_x @ about_y).T


def draw(mesh, corners, path):
    V = turned(mesh.vertices, 0.6, 0.35)
    T = V[mesh.faces]  # #F x 3 corners x 3 coordinates
    normals = np.cross(T[:, 1] - T[:, 0], T[:, 2] - T[:, 0])
    lengths = np.linalg.norm(normals, axis=1)
    normals /= np.where(lengths > 0, lengths, 1.0)[:, None]

    # Seen along -z: keep the faces turned towards the viewer, far ones drawn first.
    front = normals[:, 2] > 0
    order = np.argsort(T[front, :, 2].mean(axis=1))
    faces = np.flatnonzero(front)[order]

    # The stripe pattern: cos of the coordinate (period 2 pi), averaged over the corners.
    stripe = 0.5 + 0.5 * np.cos(corners[faces, :, 0]).mean(axis=1)
    light = np.array([-0.4, 0.5, 0.77])
    shade = 0.35 + 0.65 * np.clip(normals[faces] @ (light / np.linalg.norm(light)), 0, 1)
    colours = plt.get_cmap("RdBu")(stripe)
    colours[:, :3] *= shade[:, None]

    figure, axes = plt.subplots(figsize=(6, 6), dpi=120)
    axes.add_collection(
        PolyCollection(T[faces, :, :2], facecolors=colours, edgecolors=colours, linewidths=0.3)
    )
    axes.set_xlim(V[:, 0].min(), V[:, 0].max())
    axes.set_ylim(V[:, 1].min(), V[:, 1].max())
    axes.set_aspect("equal")
    axes.axis("off")
    figure.savefig(path, bbox_inches="tight")
    plt.close(figure)


def main(argv):
    mesh_path = argv[1] if len(argv) > 1 else HERE / "example.obj"
    picture = argv[2] if len(argv) > 2 else "stripes.png"

    mesh = lineweave.Mesh.read(mesh_path)
    mesh.smoothest_field()
    corners, windings = mesh.stripes(frequency=60.0, coordinates=1)
    draw(mesh, corners, picture)
    print(f"{picture}: {len(mesh.faces)} faces, {len(mesh.singularities()[0])} singular")


if __name__ == "__main__":
    main(sys.argv)
