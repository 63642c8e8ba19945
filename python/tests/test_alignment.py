"""Alignment of the smoothest field from Python: directions, features, refusals, and the
batch tool's file for the same alignment."""

import math
import subprocess

import numpy as np
import pytest

import lineweave


def cylinder(around=48, along=24):
    """An open cylinder of radius 1 round the z axis, height 3, quads split in two."""
    a = 2 * math.pi * np.arange(around) / around
    V = np.array([(math.cos(t), math.sin(t), 3 * j / along) for j in range(along + 1) for t in a])
    F = []
    for j in range(along):
        for i in range(around):
            p, q = j * around + i, j * around + (i + 1) % around
            F += [(p, q, q + around), (p, q + around, p + around)]
    return V, np.array(F)


def fold(n=8, degrees=60):
    """A square grid folded along x = 0.5: one sharp crease."""
    x, y = np.meshgrid(np.linspace(0, 1, n + 1), np.linspace(0, 1, n + 1))
    z = np.where(x > 0.5, (x - 0.5) * math.tan(math.radians(degrees)), 0.0)
    V = np.column_stack([x.ravel(), y.ravel(), z.ravel()])
    i, j = np.meshgrid(np.arange(n), np.arange(n))
    a = (j * (n + 1) + i).ravel()
    F = np.concatenate([np.column_stack([a, a + 1, a + n + 2]), np.column_stack([a, a + n + 2, a + n + 1])])
    return V, F


def line_angles(field, direction):
    """Degrees between each vertex's field line and the line of `direction`."""
    c = np.abs(field @ direction) / (np.linalg.norm(field, axis=1) * np.linalg.norm(direction))
    return np.degrees(np.arccos(np.clip(c, 0, 1)))


def test_no_alignment_and_weight_zero_are_the_smoothest_field_bit_for_bit():
    mesh = lineweave.Mesh.from_arrays(*fold(), quiet=True)
    mesh.smoothest_field(quiet=True)
    plain = mesh.field
    for kwargs in [dict(align={3: (1, 0, 0)}, weight=0), dict(align={}, weight=5),
                   dict(features=30, weight=0.0), dict(align=None)]:
        mesh.smoothest_field(quiet=True, **kwargs)
        assert mesh.field.tobytes() == plain.tobytes(), kwargs
    mesh.smoothest_field(quiet=True, align={3: (1, 0, 0)})
    assert mesh.field.tobytes() != plain.tobytes()


def test_a_stroke_of_faces_along_a_cylinder_turns_its_field_onto_the_axis():
    V, F = cylinder()
    mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
    mesh.smoothest_field(quiet=True)
    axis = np.array([0.0, 0.0, 1.0])
    assert line_angles(mesh.field, axis).max() > 10  # today's field lies across the axis
    centres = V[F].mean(axis=1)
    column = np.flatnonzero((np.abs(np.arctan2(centres[:, 1], centres[:, 0]) - math.pi / 48) < math.pi / 48)
                            & (centres[:, 2] > 0.3) & (centres[:, 2] < 2.7))
    # Directions tilted out of the surface: only their part in each face's plane counts.
    outward = np.array([math.cos(math.pi / 48), math.sin(math.pi / 48), 0.0])
    directions = np.tile(axis + 0.5 * outward, (len(column), 1))
    mesh.smoothest_field(quiet=True, align=(column, directions), weight=1)
    assert line_angles(mesh.field, axis).max() < 2


def test_mapping_and_arrays_give_the_same_field_and_sign_and_length_do_not_matter():
    V, F = fold()
    mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
    faces = np.array([5, 40, 77])
    d = np.array([[1.0, 2.0, 0.0], [0.0, 1.0, 0.0], [1.0, -1.0, 0.0]])
    mesh.smoothest_field(quiet=True, align=(faces, d), weight=2)
    arrays = mesh.field
    mesh.smoothest_field(quiet=True, align={int(f): tuple(x) for f, x in zip(faces, d)}, weight=2)
    assert mesh.field.tobytes() == arrays.tobytes()
    mesh.smoothest_field(quiet=True, align=(faces.tolist(), (-4 * d).tolist()), weight=2)
    np.testing.assert_allclose(mesh.field, arrays, atol=1e-12)


def test_features_align_the_field_with_the_crease():
    mesh = lineweave.Mesh.from_arrays(*fold(), quiet=True)
    V = mesh.vertices
    mesh.smoothest_field(quiet=True, features=30, weight=100)
    on_crease = np.abs(V[:, 0] - 0.5) < 1e-12
    assert line_angles(mesh.field[on_crease], np.array([0.0, 1.0, 0.0])).max() < 2
    mesh.smoothest_field(quiet=True, features=70, weight=100)  # sharper than the crease
    aligned = mesh.field
    mesh.smoothest_field(quiet=True)
    assert aligned.tobytes() == mesh.field.tobytes()


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(align={3: (0, 0, 0)}), ValueError, "the direction of face 3 is the zero vector, which has no direction"),
    (dict(align={3: (0, 0, 2)}), ValueError,
     "the direction of face 3 is normal to the face, so it has no direction in the face's plane"),
    (dict(align={3: (math.nan, 1, 0)}), ValueError, "the direction of face 3 is not finite"),
    (dict(align={3: (math.inf, 1, 0)}), ValueError, "the direction of face 3 is not finite"),
    (dict(align={500: (1, 0, 0)}), ValueError, "face 500 is not a face of the mesh"),
    (dict(align={-1: (1, 0, 0)}), ValueError, "face -1 is not a face of the mesh"),
    (dict(align={1.5: (1, 0, 0)}), ValueError, "face numbers must be whole numbers, not 1.5"),
    (dict(align={"a": (1, 0, 0)}), TypeError, "face numbers must be integers, not str"),
    (dict(align=([1, 2], [[1, 0, 0]])), ValueError, "align needs as many directions as faces: 2 faces, 1 directions"),
    (dict(align=([1], [[1, 0]])), ValueError, "the directions must be"),
    (dict(align=[(1, (1, 0, 0))]), TypeError, "align must be a mapping {face: (x, y, z)} or a pair"),
    (dict(align={3: (1, 0, 0)}, weight=-1), ValueError,
     "the alignment weight must be a finite number, 0 or more, not -1."),
    (dict(align={3: (1, 0, 0)}, weight=math.nan), ValueError, "the alignment weight must be a finite number"),
    (dict(align={3: (1, 0, 0)}, weight=True), TypeError, "weight must be a number, not bool"),
    (dict(features=180), ValueError,
     "the feature angle must be a number of degrees from 0 to less than 180, not 180."),
    (dict(features="sharp"), TypeError, "features must be an angle in degrees, not str"),
])
def test_refused_alignments_say_why_and_leave_the_field(kwargs, error, message):
    mesh = lineweave.Mesh.from_arrays(*fold(8, 0), quiet=True)  # flat: the plane z = 0
    mesh.smoothest_field(quiet=True)
    before = mesh.field
    with pytest.raises(error) as raised:
        mesh.smoothest_field(quiet=True, **kwargs)
    assert str(raised.value).startswith(message)
    assert mesh.field.tobytes() == before.tobytes()


def test_features_from_python_write_the_batch_tools_file(batch_tool, tmp_path):
    V, F = fold(12, 50)
    source = tmp_path / "fold.obj"
    source.write_text("".join(f"v {x!r} {y!r} {z!r}\n" for x, y, z in V.tolist())
                      + "".join(f"f {a + 1} {b + 1} {c + 1}\n" for a, b, c in F.tolist()))
    subprocess.run([str(batch_tool), str(source), str(tmp_path / "batch.obj"), "-q",
                    "--stripes", "2", "--align-features", "30", "--align-weight", "3"], check=True, capture_output=True)
    mesh = lineweave.Mesh.read(str(source), quiet=True)
    mesh.smoothest_field(quiet=True, features=30, weight=3)
    mesh.stripes(stripes=2, quiet=True)
    mesh.write(str(tmp_path / "python.obj"), quiet=True)
    assert (tmp_path / "python.obj").read_bytes() == (tmp_path / "batch.obj").read_bytes()


def test_an_aligned_mesh_pickles_with_its_field(tmp_path):
    import pickle

    mesh = lineweave.Mesh.from_arrays(*fold(), quiet=True)
    mesh.smoothest_field(quiet=True, features=30)
    mesh.stripes(stripes=2, quiet=True)
    copy = pickle.loads(pickle.dumps(mesh))
    assert copy.field.tobytes() == mesh.field.tobytes()
    mesh.write(str(tmp_path / "mesh.obj"), quiet=True)
    copy.write(str(tmp_path / "copy.obj"), quiet=True)
    assert (tmp_path / "copy.obj").read_bytes() == (tmp_path / "mesh.obj").read_bytes()
