"""The lineweave module against the batch tool, and its errors, warnings and threads."""

import _thread
import math
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading
import time
import types

import numpy as np
import pytest

import lineweave

TWO_PI = 2 * math.pi


# ---------------------------------------------------------------------------
# Meshes and files


def obj_text(V, F):
    """OBJ text whose numbers read back as exactly V and F."""
    lines = [f"v {x!r} {y!r} {z!r}" for x, y, z in V.tolist()]
    lines += [f"f {a + 1} {b + 1} {c + 1}" for a, b, c in F.tolist()]
    return "\n".join(lines) + "\n"


def arrays_of_obj(path):
    """V and F of an OBJ file of "v x y z" and "f a b c" lines."""
    V, F = [], []
    for line in pathlib.Path(path).read_text().splitlines():
        words = line.split()
        if words and words[0] == "v":
            V.append([float(w) for w in words[1:4]])
        elif words and words[0] == "f":
            F.append([int(w.split("/")[0]) - 1 for w in words[1:4]])
    return np.array(V, dtype=np.float64), np.array(F, dtype=np.int64)


def bumpy_grid(n):
    """An n x n grid of squares over the unit square, each split in two, lifted by a bump:
    an open surface, so the mesh has a boundary loop."""
    x, y = np.meshgrid(np.linspace(0, 1, n + 1), np.linspace(0, 1, n + 1))
    z = 0.15 * np.sin(3 * x) * np.cos(2 * y)
    V = np.column_stack([x.ravel(), y.ravel(), z.ravel()])
    i, j = np.meshgrid(np.arange(n), np.arange(n))
    a = (j * (n + 1) + i).ravel()
    F = np.concatenate([np.column_stack([a, a + 1, a + n + 2]), np.column_stack([a, a + n + 2, a + n + 1])])
    return V, F


def bumpy_sphere(level):
    """An icosahedron split `level` times (20 * 4**level triangles), on the unit sphere with
    bumps: a closed surface, so its smoothest line field has singularities."""
    t = (1 + 5**0.5) / 2
    V = np.array([[-1, t, 0], [1, t, 0], [-1, -t, 0], [1, -t, 0], [0, -1, t], [0, 1, t],
                  [0, -1, -t], [0, 1, -t], [t, 0, -1], [t, 0, 1], [-t, 0, -1], [-t, 0, 1]], float)
    F = np.array([[0, 11, 5], [0, 5, 1], [0, 1, 7], [0, 7, 10], [0, 10, 11], [1, 5, 9], [5, 11, 4],
                  [11, 10, 2], [10, 7, 6], [7, 1, 8], [3, 9, 4], [3, 4, 2], [3, 2, 6], [3, 6, 8],
                  [3, 8, 9], [4, 9, 5], [2, 4, 11], [6, 2, 10], [8, 6, 7], [9, 8, 1]])
    for _ in range(level):
        sides = np.sort(np.concatenate([F[:, [0, 1]], F[:, [1, 2]], F[:, [2, 0]]]), axis=1)
        unique, side = np.unique(sides, axis=0, return_inverse=True)
        side = side.ravel() + len(V)
        V = np.vstack([V, (V[unique[:, 0]] + V[unique[:, 1]]) / 2])
        a, b, c = np.split(side, 3)
        F = np.concatenate([np.column_stack([F[:, 0], a, c]), np.column_stack([F[:, 1], b, a]),
                            np.column_stack([F[:, 2], c, b]), np.column_stack([a, b, c])])
    V /= np.linalg.norm(V, axis=1)[:, None]
    V *= 1 + 0.1 * np.sin(3 * V[:, [0]]) * np.sin(3 * V[:, [1]])
    return V, F


def written_corners(path):
    """Per face of a written OBJ file, its corners' "vt" texts keyed by vertex."""
    vt, faces = [], []
    for line in pathlib.Path(path).read_text().splitlines():
        if line.startswith("vt "):
            vt.append(line[3:].split())
        elif line.startswith("f "):
            corners = {}
            for token in line.split()[1:]:
                v, t = token.split("/")
                corners[int(v) - 1] = vt[int(t) - 1]
            faces.append(corners)
    return faces


def as_written(coordinate):
    """The text of a stripe coordinate in a "vt" line: u = coordinate / 2 pi + 0.5."""
    return "%g" % (coordinate / TWO_PI + 0.5)


@pytest.fixture(scope="module")
def sphere_obj(repo):
    return repo / "tests" / "data" / "regression_input.obj"


@pytest.fixture(scope="module")
def grid_obj(tmp_path_factory):
    path = tmp_path_factory.mktemp("grid") / "grid.obj"
    path.write_text(obj_text(*bumpy_grid(16)))
    return path


def run_batch(tool, source, target, field, coordinates):
    subprocess.run(
        [str(tool), str(source), str(target), "--field", field, "--coordinates", str(coordinates)],
        check=True,
        capture_output=True,
    )


def compute(mesh, field, coordinates):
    {"smoothest": mesh.smoothest_field, "curvature": mesh.curvature_field}[field](quiet=True)
    return mesh.stripes(coordinates=coordinates, quiet=True)


# ---------------------------------------------------------------------------
# The same results as lineweave-batch


@pytest.mark.parametrize("coordinates", [1, 2])
@pytest.mark.parametrize("field", ["smoothest", "curvature"])
@pytest.mark.parametrize("source", ["read", "arrays"])
@pytest.mark.parametrize("which", ["sphere", "grid"])
def test_file_and_arrays_are_what_the_batch_tool_writes(
    which, source, field, coordinates, request, batch_tool, tmp_path
):
    obj = request.getfixturevalue(f"{which}_obj")
    expected = tmp_path / "batch.obj"
    run_batch(batch_tool, obj, expected, field, coordinates)

    if source == "read":
        mesh = lineweave.Mesh.read(obj)
    else:
        mesh = lineweave.Mesh.from_arrays(*arrays_of_obj(obj))
    corners, windings = compute(mesh, field, coordinates)
    written = tmp_path / "python.obj"
    mesh.write(written)
    assert written.read_bytes() == expected.read_bytes()

    faces = mesh.faces
    assert corners.shape == (len(faces), 3, coordinates) and corners.dtype == np.float64
    assert windings.shape == (len(faces), coordinates) and windings.dtype == np.int64
    file_faces = written_corners(expected)
    assert len(file_faces) == len(faces)
    for f, (row, file_face) in enumerate(zip(faces.tolist(), file_faces)):
        for j, v in enumerate(row):
            texts = [as_written(corners[f, j, k]) for k in range(coordinates)]
            assert texts == file_face[v][:coordinates], f"face {f} corner {j}"


def test_the_bundled_mesh_gives_the_batch_tools_file(repo, batch_tool, tmp_path):
    example = repo / "examples" / "example.obj"
    expected = tmp_path / "batch.obj"
    run_batch(batch_tool, example, expected, "smoothest", 1)
    mesh = lineweave.Mesh.read(example)
    compute(mesh, "smoothest", 1)
    mesh.write(tmp_path / "python.obj")
    assert (tmp_path / "python.obj").read_bytes() == expected.read_bytes()


def test_converge_writes_what_the_batch_tool_writes_with_converge(sphere_obj, batch_tool, tmp_path):
    expected = tmp_path / "batch.obj"
    out = subprocess.run(
        [str(batch_tool), str(sphere_obj), str(expected), "--converge=1e-9"],
        capture_output=True, text=True, check=True,
    ).stdout
    mesh = lineweave.Mesh.read(sphere_obj, quiet=True)
    assert mesh.converge == 0.0
    mesh.converge = 1e-9
    mesh.smoothest_field(quiet=True)
    mesh.stripes(quiet=True)
    mesh.write(tmp_path / "python.obj", quiet=True)
    assert (tmp_path / "python.obj").read_bytes() == expected.read_bytes()
    it = mesh.iterations
    for part in ("field", "stripes"):
        assert it[part]["converged"] and it[part]["steps"] >= 20
        assert it[part]["residual"] <= 1e-9
        assert f"{part} converged in {it[part]['steps']} steps" in out
    for bad in (-1.0, 1.0, float("nan")):
        with pytest.raises(ValueError, match="converge must be 0 or a tolerance"):
            mesh.converge = bad
    assert mesh.converge == 1e-9


def test_arrays_are_taken_in_any_layout_and_integer_type(grid_obj, tmp_path):
    V, F = arrays_of_obj(grid_obj)
    reference = lineweave.Mesh.from_arrays(V, F)
    compute(reference, "smoothest", 2)
    reference.write(tmp_path / "reference.obj")

    layouts = {
        "Fortran order": (np.asfortranarray(V), np.asfortranarray(F)),
        "int32 faces": (V, F.astype(np.int32)),
        "uint64 faces": (V, F.astype(np.uint64)),
        "strided views": (np.hstack([V, V])[:, :3], np.repeat(F, 2, axis=0)[::2]),
    }
    for name, (v, f) in layouts.items():
        assert name != "strided views" or not (v.flags.c_contiguous or f.flags.c_contiguous)
        mesh = lineweave.Mesh.from_arrays(v, f)
        np.testing.assert_array_equal(mesh.vertices, V, err_msg=name)
        np.testing.assert_array_equal(mesh.faces, F, err_msg=name)
        compute(mesh, "smoothest", 2)
        mesh.write(tmp_path / "layout.obj")
        assert (tmp_path / "layout.obj").read_bytes() == (tmp_path / "reference.obj").read_bytes(), name


def _read_only(a):
    a = np.array(a)
    a.flags.writeable = False
    return a


# Every form that numpy.asarray turns into numbers gives the same mesh as float64 / int64.
ARRAY_FORMS = {
    "nested lists": lambda V, F: (V.tolist(), F.tolist()),
    "tuples": lambda V, F: (tuple(map(tuple, V.tolist())), tuple(map(tuple, F.tolist()))),
    "float32 V, int32 F": lambda V, F: (V.astype(np.float32), F.astype(np.int32)),
    "int64 V": lambda V, F: (np.round(V * 4).astype(np.int64), F),
    "float F": lambda V, F: (V, F.astype(np.float64)),
    "float32 F": lambda V, F: (V, F.astype(np.float32)),
    "uint16 F": lambda V, F: (V, F.astype(np.uint16)),
    "read-only": lambda V, F: (_read_only(V), _read_only(F)),
    "non-contiguous": lambda V, F: (np.hstack([V, V])[:, 1:4], np.hstack([F, F])[:, 2:5]),
    "Python objects": lambda V, F: (V.astype(object), F.astype(object)),
}


@pytest.mark.parametrize("form", ARRAY_FORMS, ids=list(ARRAY_FORMS))
def test_from_arrays_takes_whatever_numpy_makes_numbers_of(form):
    V, F = bumpy_grid(4)
    v, f = ARRAY_FORMS[form](V, F)
    # The reference is built from exactly the values the form holds.
    expected_V = np.asarray(v, dtype=np.float64)
    expected_F = np.asarray(np.asarray(f, dtype=np.float64), dtype=np.int64)
    mesh = lineweave.Mesh.from_arrays(v, f, quiet=True)
    np.testing.assert_array_equal(mesh.vertices, expected_V)
    np.testing.assert_array_equal(mesh.faces, expected_F)
    if isinstance(v, np.ndarray) and not v.flags.writeable:
        assert not v.flags.writeable  # left as given


def test_messages_about_big_inputs_stay_short():
    # Two million ragged rows, and keywords given whole arrays: the message names the
    # problem in a line, whatever the size of the input.
    ragged = [[0.0, 0.0, 0.0]] * 1_000_000 + [[1.0, 0.0]] * 1_000_000
    with pytest.raises(ValueError) as raised:
        lineweave.Mesh.from_arrays(ragged, [[0, 1, 2]])
    assert len(str(raised.value)) < 200
    mesh = lineweave.Mesh.from_arrays(*bumpy_grid(4), quiet=True)
    mesh.smoothest_field(quiet=True)
    big = list(range(100_000))
    calls = {
        # A list is one frequency per vertex: this one has the wrong length.
        "frequency": (lambda: mesh.stripes(frequency=big), ValueError,
                      "frequency must hold one number per vertex: 25 for this mesh, not 100000"),
        "frequency as text": (lambda: mesh.stripes(frequency="9" * 100_000), TypeError,
                              "frequency must be a number, not str"),
        "coordinates": (lambda: mesh.stripes(coordinates=big), TypeError, "coordinates must be an integer, not list"),
        "path": (lambda: mesh.write(big), TypeError, "expected str, bytes or os.PathLike object, not list"),
        "converge": (lambda: setattr(mesh, "converge", big), TypeError, "converge must be a number, not list"),
        # Arguments that fit no parameter list: named by their types.
        "a flag given a list": (lambda: mesh.stripes(quiet=big), TypeError,
                                "stripes(frequency=None, coordinates=1, angle=0.0, *, stripes=None, quiet=False) "
                                "does not take the arguments (quiet=list)"),
        "quiet given by position": (lambda: lineweave.Mesh.from_arrays(ragged, [[0, 1, 2]], True), TypeError,
                                    "Mesh.from_arrays(V, F, *, quiet=False) does not take the arguments (list, list, bool)"),
        "a missing path": (lambda: mesh.write(), TypeError, "write(path, *, quiet=False) does not take the arguments ()"),
    }
    for name, (call, error, message) in calls.items():
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == message, name


def test_the_field_is_tangent_at_every_vertex(sphere_obj):
    mesh = lineweave.Mesh.read(sphere_obj)
    assert not mesh.field.any()
    mesh.smoothest_field(quiet=True)
    field = mesh.field
    assert field.shape == (len(mesh.vertices), 3)
    lengths = np.linalg.norm(field, axis=1)
    assert (lengths > 0).all()
    # Orthogonal to the vertex normal: the sum of the unit normals of the faces around it.
    T = mesh.vertices[mesh.faces]
    face_normals = np.cross(T[:, 1] - T[:, 0], T[:, 2] - T[:, 0])
    face_normals /= np.linalg.norm(face_normals, axis=1)[:, None]
    normals = np.zeros_like(field)
    for k in range(3):
        np.add.at(normals, mesh.faces[:, k], face_normals)
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    assert (np.abs(np.sum(field * normals, axis=1)) < 1e-12 * lengths).all()


def test_a_turn_changes_the_stripes_but_not_the_field(grid_obj):
    mesh = lineweave.Mesh.read(grid_obj)
    mesh.smoothest_field(quiet=True)
    field = mesh.field
    straight, _ = mesh.stripes(quiet=True)
    turned, _ = mesh.stripes(angle=0.3, quiet=True)
    np.testing.assert_array_equal(mesh.field, field)
    assert not np.array_equal(turned, straight)
    again, _ = mesh.stripes(quiet=True)
    np.testing.assert_array_equal(again, straight)
    # A positional call is the same call.
    np.testing.assert_array_equal(mesh.stripes(130.0, 1, 0.3, quiet=True)[0], turned)


# ---------------------------------------------------------------------------
# Prescribed singularities


@pytest.mark.parametrize(
    "singularities",
    [
        {3: 0.5, 300: 0.5, 700: 0.5, 1100: 0.5},
        {10: 0.5, 20: -0.5, 400: 0.5, 600: 0.5, 800: 0.5, 1000: 0.5},
    ],
    ids=["four half turns", "with an opposite pair"],
)
def test_a_trivial_field_has_the_given_singularities(sphere_obj, singularities):
    mesh = lineweave.Mesh.read(sphere_obj)
    mesh.trivial_field(singularities, quiet=True)
    faces, indices = mesh.singularities()
    assert faces.dtype == np.int64 and indices.dtype == np.float64
    assert dict(zip(faces.tolist(), indices.tolist())) == singularities
    corners, windings = mesh.stripes(quiet=True)
    assert np.isfinite(corners).all()


def test_numpy_integers_and_any_mapping_name_faces(sphere_obj):
    mesh = lineweave.Mesh.read(sphere_obj)
    given = {np.int64(5): 0.5, np.int32(300): 0.5, 700: 0.5, 1100: np.float64(0.5)}
    mesh.trivial_field(given, quiet=True)
    assert mesh.singularities()[0].tolist() == [5, 300, 700, 1100]
    # Any mapping, or (face, index) pairs.
    for faces in ([6, 301, 701, 1101], [7, 302, 702, 1102]):
        for given in (types.MappingProxyType(dict.fromkeys(faces, 0.5)), [(f, 0.5) for f in faces]):
            mesh.trivial_field(given, quiet=True)
            assert mesh.singularities()[0].tolist() == faces
            mesh.trivial_field({5: 0.5, 300: 0.5, 700: 0.5, 1100: 0.5}, quiet=True)


# ---------------------------------------------------------------------------
# Refusals, warnings and output

SQUARE = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], dtype=np.float64)
TWO_TRIANGLES = np.array([[0, 1, 2], [0, 2, 3]])

BAD_ARRAYS = {
    "V of two columns": (SQUARE[:, :2], TWO_TRIANGLES, "V must be an array of shape (n, 3), not (4, 2)"),
    "F of one dimension": (SQUARE, TWO_TRIANGLES.ravel(), "F must be an array of shape (n, 3), not (6,)"),
    "no faces": (SQUARE, np.zeros((0, 3), dtype=np.int64), "the mesh holds no faces."),
    "index too large": (SQUARE, np.array([[0, 1, 2], [0, 2, 4]]), "face 1 refers to vertex 4, but there are 4 vertices."),
    "negative index": (SQUARE, np.array([[0, 1, -1]]), "face 0 refers to vertex -1, but there are 4 vertices."),
    "NaN coordinate": (np.where(SQUARE == 1, np.nan, SQUARE), TWO_TRIANGLES, "vertex 1 has a coordinate that is not finite."),
    "infinite coordinate": (np.where(SQUARE == 1, -np.inf, SQUARE), TWO_TRIANGLES, "vertex 1 has a coordinate that is not finite."),
    "vertex used twice": (SQUARE, np.array([[0, 1, 2], [3, 2, 3]]), "face 1 uses vertex 3 more than once."),
    "ragged nested lists": ([[0, 0, 0], [1, 0]], TWO_TRIANGLES, "V must be an array of shape (n, 3), but its rows are not all of one length"),
    "text": (SQUARE.astype(str), TWO_TRIANGLES, "V must hold numbers, not text"),
    "booleans": (SQUARE, TWO_TRIANGLES > 0, "F must hold numbers, not booleans"),
    "complex numbers": (SQUARE + 0j, TWO_TRIANGLES, "V must hold real numbers, not complex numbers"),
    "a Python object that is no number": (SQUARE.tolist()[:3] + [[0, {}, 0]], TWO_TRIANGLES, "V must hold numbers, but V[3, 1] is a dict"),
    "a scalar": (1.0, TWO_TRIANGLES, "V must be an array of shape (n, 3), not ()"),
    "float F with a fraction": (SQUARE, [[0, 1, 2], [0, 2, 2.5]], "F must hold whole vertex numbers, but face 1 has 2.5"),
    "float F not finite": (SQUARE, [[0, 1, np.nan]], "F must hold whole vertex numbers, but face 0 has nan"),
    "float F beyond int64": (SQUARE, [[0, 1, 1e20]], "face 0 refers to vertex 1e+20, but there are 4 vertices."),
    "uint64 F beyond int64": (SQUARE, np.array([[0, 1, 2**64 - 1]], dtype=np.uint64), f"face 0 refers to vertex {2**64 - 1}, but there are 4 vertices."),
    "nonmanifold edge": (
        np.vstack([SQUARE, [[0, 0, 1], [0, 0, -1]]]),
        np.array([[0, 1, 2], [1, 0, 4], [0, 1, 5]]),
        "edge (0, 1) is nonmanifold (more than two faces sharing a single edge)!",
    ),
}


def largest_frequency(mesh):
    """2^20 radians over the longest edge, and that bound as the messages print it."""
    T = mesh.vertices[mesh.faces]
    longest = max(np.sqrt(np.sum((T[:, k] - T[:, (k + 1) % 3]) ** 2, axis=1)).max() for k in range(3))
    most = 2.0**20 / longest
    shown = most
    while float("%g" % shown) > most:  # printed rounded down, so that it is taken
        shown = float("%g" % shown) * (1 - 1e-6)
    return most, "%g" % shown, "%g" % longest


def frequency_refusal(mesh, given):
    _, shown, longest = largest_frequency(mesh)
    return (f"the stripe frequency must be greater than 0 and at most {shown} for this mesh "
            f"(frequency times its longest edge, {longest}, at most 1048576 radians), not {given}")


def test_frequencies_out_of_the_meshs_range_are_refused_from_python_and_the_batch_tool(
    grid_obj, batch_tool, tmp_path
):
    mesh = lineweave.Mesh.read(grid_obj, quiet=True)
    mesh.smoothest_field(quiet=True)
    most, _, _ = largest_frequency(mesh)
    refused = {
        "zero": (0.0, "0"),
        "negative": (-130.0, "-130"),
        "NaN": (float("nan"), "nan"),
        "1e308": (1e308, "1e+308"),
        "just above the largest": (math.nextafter(most, math.inf), "%g" % math.nextafter(most, math.inf)),
    }
    before, _ = mesh.stripes(quiet=True)
    for name, (frequency, text) in refused.items():
        with pytest.raises(ValueError) as raised:
            mesh.stripes(frequency=frequency, quiet=True)
        assert str(raised.value) == frequency_refusal(mesh, text), name
    # At the largest frequency the arrays are finite and the windings whole (at 1e308 they
    # were -9223372036854775808).
    corners, windings = mesh.stripes(frequency=most, coordinates=2, quiet=True)
    assert np.isfinite(corners).all() and np.abs(corners).max() < 2.0**53
    assert np.abs(windings).max() < 2**31

    # The batch tool refuses with the same words, and writes nothing.
    target = tmp_path / "out.obj"
    diagonal = np.linalg.norm(mesh.vertices.max(axis=0) - mesh.vertices.min(axis=0))
    runs = {
        "--frequency": (["--frequency", "1e308"], "1e+308"),
        "--stripes": (["--stripes", "1e7"], "%g" % (2 * math.pi * 1e7 / diagonal)),
    }
    for option, (args, text) in runs.items():
        run = subprocess.run([str(batch_tool), str(grid_obj), str(target), *args], capture_output=True, text=True)
        assert run.returncode == 1, option
        assert run.stderr == f"Error: {option}: {frequency_refusal(mesh, text)}\n", option
        assert not target.exists(), option


@pytest.mark.parametrize("case", BAD_ARRAYS, ids=list(BAD_ARRAYS))
def test_bad_arrays_raise_value_error_with_the_reason(case):
    V, F, message = BAD_ARRAYS[case]
    with pytest.raises(ValueError) as raised:
        lineweave.Mesh.from_arrays(V, F)
    assert str(raised.value) == message


def test_refused_files_raise_os_error_with_the_readers_message(tmp_path):
    missing = tmp_path / "missing.obj"
    with pytest.raises(OSError) as raised:
        lineweave.Mesh.read(missing)
    assert str(raised.value) == f"Error reading from mesh file {missing}: No such file or directory"

    broken = tmp_path / "broken.obj"
    broken.write_text("v 0 0 0\nv 1 2\n")
    with pytest.raises(OSError) as raised:
        lineweave.Mesh.read(str(broken))
    assert str(raised.value) == 'line 2: "v 1 2" is not a position of three finite numbers.'

    fifo = tmp_path / "pipe.ply"
    os.mkfifo(fifo)
    with pytest.raises(OSError) as raised:
        lineweave.Mesh.read(fifo)
    assert str(raised.value) == (
        f"Error reading from mesh file {fifo}: it is not a regular file but a fifo")


def test_each_refused_call_leaves_the_mesh_usable(grid_obj, tmp_path):
    mesh = lineweave.Mesh.read(grid_obj)
    compute(mesh, "smoothest", 1)
    mesh.write(tmp_path / "before.obj")
    n_faces = len(mesh.faces)
    nowhere = tmp_path / "no such folder" / "out.obj"

    refusals = [
        (lambda: mesh.trivial_field({n_faces: 0.5}), ValueError, f"{n_faces} is not a face of the mesh."),
        (lambda: mesh.trivial_field({-1: 0.5}), ValueError, "-1 is not a face of the mesh."),
        (lambda: mesh.trivial_field({2**40: 0.5}), ValueError, f"{2**40} is not a face of the mesh."),
        (lambda: mesh.trivial_field({-(2**70): 0.5}), ValueError, f"{-(2**70)} is not a face of the mesh."),
        (lambda: mesh.trivial_field({"4": 0.5}), TypeError, "face numbers must be integers, not str"),
        (lambda: mesh.trivial_field({4.5: 0.5}), ValueError, "face numbers must be whole numbers, not 4.5"),
        (lambda: mesh.trivial_field({np.float32("nan"): 0.5}), ValueError, "face numbers must be whole numbers, not nan"),
        (lambda: mesh.trivial_field({4: 1.0, 100: -1.0}), ValueError,
         "the index 1 of face 4 is more than one face can hold: the field turns by less than 1/4 turn "
         "along each edge, so a triangle holds -1/2, 0 or 1/2; put 1/2 on faces apart from each other instead."),
        (lambda: mesh.trivial_field({4: None}), TypeError, "the index of face 4 must be a number, not NoneType"),
        (lambda: mesh.trivial_field(4), TypeError, "'int' object is not iterable"),
        (lambda: mesh.trivial_field({4: 0.25}), ValueError, "the index 0.25 of face 4 is not a multiple of 1/2."),
        (lambda: mesh.trivial_field({4: float("nan")}), ValueError, "the index nan of face 4 is not a multiple of 1/2."),
        (lambda: mesh.stripes(frequency=0.0), ValueError, frequency_refusal(mesh, "0")),
        (lambda: mesh.stripes(frequency=float("inf")), ValueError, frequency_refusal(mesh, "inf")),
        (lambda: mesh.stripes(coordinates=3), ValueError, "coordinates must be 1 or 2, not 3"),
        (lambda: mesh.stripes(angle=float("nan")), ValueError, "angle must be finite, not nan"),
        (lambda: mesh.write(nowhere), OSError, f"Error writing to mesh file {nowhere}: No such file or directory"),
    ]
    for call, error, message in refusals:
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == message
        # Still the same field: the same stripes write the same file.
        mesh.stripes(quiet=True)
        mesh.write(tmp_path / "after.obj")
        assert (tmp_path / "after.obj").read_bytes() == (tmp_path / "before.obj").read_bytes(), message


def test_stripes_need_a_field(grid_obj):
    mesh = lineweave.Mesh.read(grid_obj)
    with pytest.raises(ValueError) as raised:
        mesh.stripes()
    assert str(raised.value).startswith("no field yet")


def test_library_warnings_are_python_warnings(sphere_obj):
    V = np.vstack([SQUARE, [[5.0, 5.0, 5.0]]])
    with pytest.warns(lineweave.LineweaveWarning) as caught:
        lineweave.Mesh.from_arrays(V, TWO_TRIANGLES)
    assert [str(w.message) for w in caught] == ["vertex 4 is isolated (not contained in any face)."]
    assert issubclass(lineweave.LineweaveWarning, UserWarning)

    mesh = lineweave.Mesh.read(sphere_obj)
    with pytest.warns(lineweave.LineweaveWarning, match="singularity indices do not satisfy Poincar"):
        mesh.trivial_field({7: 0.5}, quiet=True)

    # A failed solve (on a single triangle whose corners lie on a line) is reported by the
    # solver's line as a warning; the module does not die with it.
    with pytest.warns(lineweave.LineweaveWarning) as caught:
        line = lineweave.Mesh.from_arrays(np.array([[0.0, 0, 0], [1, 0, 0], [2, 0, 0]]), np.array([[0, 1, 2]]))
        line.smoothest_field(quiet=True)
    assert any(str(w.message).startswith("inverse iteration failed: ") for w in caught)

    # Warnings turned into errors raise, and the mesh is still there.
    with pytest.warns(lineweave.LineweaveWarning):
        import warnings

        with warnings.catch_warnings():
            warnings.simplefilter("error", lineweave.LineweaveWarning)
            with pytest.raises(lineweave.LineweaveWarning):
                lineweave.Mesh.from_arrays(V, TWO_TRIANGLES)
        lineweave.Mesh.from_arrays(V, TWO_TRIANGLES)


def test_only_progress_lines_are_printed_and_quiet_silences_them(grid_obj, capfd):
    mesh = lineweave.Mesh.read(grid_obj)
    mesh.smoothest_field()
    mesh.curvature_field()
    mesh.stripes(coordinates=2)
    out, err = capfd.readouterr()
    assert out.splitlines() == [
        "Computing globally smoothest direction field...",
        "Computing curvature-aligned direction field...",
        "Computing stripe pattern...",
        "Computing stripe pattern...",
    ]
    assert err == ""

    mesh.smoothest_field(quiet=True)
    # On this disk, whose boundary loop is prescribed 0, consistent indices add up to 0.
    mesh.trivial_field({3: 0.5, 100: -0.5}, quiet=True)
    mesh.stripes(coordinates=2, quiet=True)
    mesh.singularities()
    assert capfd.readouterr() == ("", "")


CONSOLE_FREE_RUN = r"""
import io, json, os, sys, warnings
import numpy as np
import lineweave

# The process's standard output and error go to a file the parent reads afterwards, and
# Python's own streams are a buffer and nothing.
console = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
os.dup2(console, 1)
os.dup2(console, 2)
sys.stdout, sys.stderr = io.StringIO(), None
seen = {}
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    V = np.array([[0.0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [5, 5, 5]])
    mesh = lineweave.Mesh.from_arrays(V, np.array([[0, 1, 2], [0, 2, 3]]))
    line = lineweave.Mesh.from_arrays(np.array([[0.0, 0, 0], [1, 0, 0], [2, 0, 0]]), np.array([[0, 1, 2]]))
    line.smoothest_field()
    seen["warnings"] = [(w.category.__name__, str(w.message)) for w in caught]
try:
    mesh.trivial_field({99: 0.5}, quiet=True)
except ValueError as e:
    seen["refusal"] = str(e)
try:
    lineweave.Mesh.read(sys.argv[1] + ".missing.obj")
except OSError as e:
    seen["unreadable"] = str(e)
seen["progress"] = sys.stdout.getvalue()
sys.stdout = sys.__stdout__
print(json.dumps(seen), file=open(sys.argv[2], "w"))
"""


def test_records_reach_python_without_any_console(tmp_path, build_dir):
    """Warnings, refusals and progress come from the library's records: with both standard
    streams sent to a file and sys.stderr gone, each arrives with its exact text, and
    nothing reaches the process's console."""
    console, result = tmp_path / "console.txt", tmp_path / "seen.json"
    env = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    run = subprocess.run([sys.executable, "-c", CONSOLE_FREE_RUN, str(console), str(result)],
                         env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    seen = __import__("json").loads(result.read_text())
    assert seen["warnings"] == [
        ["LineweaveWarning", "vertex 4 is isolated (not contained in any face)."],
        ["LineweaveWarning", "1 degenerate face (zero area or a corner angle near 0), the first is face 0; "
                             "their cotangent weights are clamped to finite values."],
        ["LineweaveWarning", "inverse iteration failed: the eigenvector is not finite (singular matrix?)"],
    ]
    assert seen["refusal"] == "99 is not a face of the mesh."
    assert seen["unreadable"] == (f"Error reading from mesh file {console}.missing.obj: "
                                  "No such file or directory")
    assert seen["progress"] == "Computing globally smoothest direction field...\n"
    assert console.read_text() == ""


def test_the_lock_is_released_during_a_solve():
    """This thread counts while the other one is between its two progress lines (the solve
    for coordinate 0). Were the lock held there, the count could move for a switch
    interval (5 ms) or two at most."""
    mesh = lineweave.Mesh.from_arrays(*bumpy_grid(120))
    mesh.smoothest_field(quiet=True)

    count = 0
    seen = []  # (time, count) at each progress line

    class Recorder:
        def write(self, text):
            if text.startswith("Computing"):
                seen.append((time.perf_counter(), count))

        def flush(self):
            pass

    # Counting steps per second, with nothing else running.
    start, n = time.perf_counter(), 0
    while time.perf_counter() - start < 0.05:
        n += 1
    rate = n / (time.perf_counter() - start)

    worker = threading.Thread(target=mesh.stripes, kwargs={"coordinates": 2})
    saved, sys.stdout = sys.stdout, Recorder()
    try:
        worker.start()
        while worker.is_alive():
            count += 1
    finally:
        sys.stdout = saved
        worker.join()

    assert len(seen) == 2
    (t0, c0), (t1, c1) = seen
    assert t1 - t0 > 0.1, "the solve was too short to tell"
    assert c1 - c0 > 0.05 * rate


# ---------------------------------------------------------------------------
# Stopping a computation


class Stop(Exception):
    pass


def _raise_stop(signum, frame):
    raise Stop()


# How a signal reaches the main thread from a timer thread, and what the call then raises.
INTERRUPTS = {
    "interrupt_main": (lambda: _thread.interrupt_main(), KeyboardInterrupt),
    "SIGINT": (lambda: signal.raise_signal(signal.SIGINT), KeyboardInterrupt),
    "a handler's own exception": (lambda: signal.raise_signal(signal.SIGUSR1), Stop),
}
# A call that runs until the signal stops it: no residual reaches 1e-14 in 10000 steps.
LONG_CALLS = {
    "smoothest_field": lambda mesh: mesh.smoothest_field(quiet=True),
    "stripes": lambda mesh: mesh.stripes(frequency=90.0, coordinates=2, angle=0.2, quiet=True),
}


@pytest.fixture(scope="module")
def interrupted_mesh_state(tmp_path_factory):
    """A mesh of 20 480 triangles with a field and stripes, and what it gives before."""
    mesh = lineweave.Mesh.from_arrays(*bumpy_sphere(5), quiet=True)
    mesh.smoothest_field(quiet=True)
    corners, windings = mesh.stripes(quiet=True)
    before = tmp_path_factory.mktemp("interrupt") / "before.obj"
    mesh.write(before, quiet=True)
    return mesh, corners, windings, before


@pytest.mark.parametrize("call", LONG_CALLS, ids=list(LONG_CALLS))
@pytest.mark.parametrize("how", INTERRUPTS, ids=list(INTERRUPTS))
def test_a_signal_stops_a_computation_and_leaves_the_mesh_as_it_was(
    how, call, interrupted_mesh_state, tmp_path
):
    mesh, corners, windings, before = interrupted_mesh_state
    field, iterations = mesh.field, mesh.iterations
    send, raised = INTERRUPTS[how]
    previous = signal.signal(signal.SIGUSR1, _raise_stop)
    mesh.converge = 1e-14
    timer = threading.Timer(0.2, send)
    try:
        timer.start()
        with pytest.raises(raised):
            LONG_CALLS[call](mesh)
    finally:
        timer.cancel()
        mesh.converge = 0.0
        signal.signal(signal.SIGUSR1, previous)

    # Stopped half-way, the call left nothing of itself: the field, the reports, the
    # settings (frequency, coordinates) and the stripes are those from before.
    np.testing.assert_array_equal(mesh.field, field)
    assert mesh.iterations == iterations
    after = tmp_path / "after.obj"
    mesh.write(after, quiet=True)
    assert after.read_bytes() == before.read_bytes()
    again, again_windings = mesh.stripes(quiet=True)
    np.testing.assert_array_equal(again, corners)
    np.testing.assert_array_equal(again_windings, windings)


# ---------------------------------------------------------------------------
# Running out of memory

# Run in a fresh interpreter whose address space is then limited (RLIMIT_AS) to a little
# more than it uses: a stripe pass with the field turned needs far more, the library's
# allocations fail half-way, and the mesh must come out as it went in.
OUT_OF_MEMORY_SCRIPT = """
import resource, sys
import numpy as np
sys.path.insert(0, sys.argv[1])
import lineweave
from test_lineweave import bumpy_sphere

mesh = lineweave.Mesh.from_arrays(*bumpy_sphere(6), quiet=True)
mesh.smoothest_field(quiet=True)
mesh.stripes(quiet=True)
mesh.write(sys.argv[2], quiet=True)
field = mesh.field

def kilobytes(name):
    for line in open("/proc/self/status"):
        if line.startswith(name + ":"):
            return int(line.split()[1])

soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, ((kilobytes("VmSize") + 32 * 1024) * 1024, hard))
try:
    mesh.stripes(coordinates=2, angle=0.3, quiet=True)
    print("no error")
except MemoryError as e:
    print("MemoryError:", e)
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
mesh.write(sys.argv[3], quiet=True)
print("same field" if np.array_equal(mesh.field, field) else "another field")
"""


def test_running_out_of_memory_raises_memory_error_and_leaves_the_mesh_as_it_was(build_dir, tmp_path):
    before, after = tmp_path / "before.obj", tmp_path / "after.obj"
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", PYTHONPATH=str(pathlib.Path(__file__).parent))
    run = subprocess.run(
        [sys.executable, "-c", OUT_OF_MEMORY_SCRIPT, str(build_dir / "python"), str(before), str(after)],
        capture_output=True, text=True, env=env, timeout=300,
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "MemoryError: not enough memory to compute the stripes on 81920 faces",
        "same field",
    ]
    assert after.read_bytes() == before.read_bytes()


# ---------------------------------------------------------------------------
# Installing and the example


def test_the_install_command_puts_an_importable_module_in_place(build_dir, tmp_path):
    cmake = shutil.which("cmake")
    assert cmake
    env = dict(os.environ, DESTDIR=str(tmp_path))
    subprocess.run([cmake, "--install", str(build_dir), "--component", "python"], check=True,
                   capture_output=True, env=env)
    installed = list(tmp_path.rglob("lineweave.*.so"))
    assert len(installed) == 1
    folder = installed[0].parent
    # The off-screen renderer goes beside the module, where the module loads it from.
    assert [p.name for p in tmp_path.rglob("lineweave_render*")] == ["lineweave_render.so"]
    assert (folder / "lineweave_render.so").is_file()
    site = subprocess.run([sys.executable, "-c", "import site; print(site.getusersitepackages())"],
                          check=True, capture_output=True, text=True).stdout.strip()
    assert str(folder) == str(tmp_path) + site
    probe = subprocess.run([sys.executable, "-c", "import lineweave; print(lineweave.__file__)"],
                           check=True, capture_output=True, text=True,
                           env=dict(os.environ, PYTHONPATH=str(folder)), cwd=tmp_path)
    assert probe.stdout.strip() == str(installed[0])


def test_the_example_saves_a_striped_picture(repo, build_dir, sphere_obj, tmp_path):
    picture = tmp_path / "stripes.png"
    env = dict(os.environ, PYTHONPATH=str(build_dir / "python"), MPLBACKEND="Agg")
    subprocess.run([sys.executable, str(repo / "examples" / "python_stripes.py"), str(sphere_obj), str(picture)],
                   check=True, capture_output=True, env=env)
    import matplotlib.image

    pixels = matplotlib.image.imread(picture)[..., :3]
    red = np.mean(pixels[..., 0] > pixels[..., 2] + 0.2)
    blue = np.mean(pixels[..., 2] > pixels[..., 0] + 0.2)
    assert red > 0.05 and blue > 0.05


# ---------------------------------------------------------------------------
# Singularities in and out


def test_a_mesh_without_a_field_has_no_singularities(grid_obj, sphere_obj):
    for path in (grid_obj, sphere_obj):
        faces, indices = lineweave.Mesh.read(path, quiet=True).singularities()
        assert faces.dtype == np.int64 and indices.dtype == np.float64
        assert faces.size == 0 and indices.size == 0, path


SINGULARITY_FORMS = {
    "the (faces, indices) arrays as returned": lambda f, i: (f, i),
    "a dict with NumPy keys and values": lambda f, i: dict(zip(f, i)),
    "a dict with float keys": lambda f, i: {float(a): b for a, b in zip(f.tolist(), i.tolist())},
    "an (m, 2) float array": lambda f, i: np.column_stack([f, i]),
    "float32 arrays": lambda f, i: (f.astype(np.float32), i.astype(np.float32)),
    "pairs of Python numbers": lambda f, i: list(zip(f.tolist(), i.tolist())),
}


@pytest.mark.parametrize("form", SINGULARITY_FORMS, ids=list(SINGULARITY_FORMS))
def test_singularities_are_valid_input_of_trivial_field(sphere_obj, form):
    mesh = lineweave.Mesh.read(sphere_obj, quiet=True)
    mesh.smoothest_field(quiet=True)
    faces, indices = mesh.singularities()
    assert faces.size > 0 and indices.sum() == 2  # a sphere's line field
    mesh.trivial_field(SINGULARITY_FORMS[form](faces, indices), quiet=True)
    again_faces, again_indices = mesh.singularities()
    np.testing.assert_array_equal(again_faces, faces)
    np.testing.assert_array_equal(again_indices, indices)


def shared_vertex_faces(mesh, count):
    """`count` faces around one vertex of the mesh."""
    F = mesh.faces
    around = np.flatnonzero((F == F[0, 0]).any(axis=1))
    assert len(around) >= count
    return around[:count].tolist()


# Prescriptions the field cannot have as given, and what the user hears about them.
def test_poincare_hopf_warnings_give_the_sum_and_the_sum_needed(sphere_obj, grid_obj):
    cases = {
        "half a turn on a sphere": (sphere_obj, {7: 0.5}, "They add up to 0.5, but must add up to 2, the Euler characteristic V - E + F of this mesh."),
        "three half turns on a sphere": (sphere_obj, {7: 0.5, 300: 0.5, 900: 0.5}, "They add up to 1.5, but must add up to 2, the Euler characteristic V - E + F of this mesh."),
        "half a turn on an open grid": (grid_obj, {7: -0.5}, "They add up to -0.5, but must add up to 0 on this mesh with boundary (its total curvature over 2 pi, boundary loops included)."),
    }
    for name, (path, given, rest) in cases.items():
        mesh = lineweave.Mesh.read(path, quiet=True)
        with pytest.warns(lineweave.LineweaveWarning) as caught:
            mesh.trivial_field(given, quiet=True)
        texts = [str(w.message) for w in caught]
        assert texts[0] == "singularity indices do not satisfy Poincaré-Hopf! " + rest, name
        # The field found singularities elsewhere to make up the sum, and says so.
        assert texts[1].startswith("the field's singularities differ from the prescribed ones on "), name
        faces, indices = mesh.singularities()
        assert dict(zip(faces.tolist(), indices.tolist())) != given, name


def test_half_turns_of_one_sign_around_one_vertex_move_and_are_reported(sphere_obj):
    mesh = lineweave.Mesh.read(sphere_obj, quiet=True)
    a, b = shared_vertex_faces(mesh, 2)
    given = {a: 0.5, b: 0.5, 700: 0.5, 1100: 0.5}
    with pytest.warns(lineweave.LineweaveWarning, match="differ from the prescribed ones on") as caught:
        mesh.trivial_field(given, quiet=True)
    assert not any("do not satisfy" in str(w.message) for w in caught)  # balanced
    faces, indices = mesh.singularities()
    assert dict(zip(faces.tolist(), indices.tolist())) != given
    assert indices.sum() == 2


# ---------------------------------------------------------------------------
# Stripe density, curves, drawings and pictures as lineweave-batch makes them

STRIPES_REFUSED = {
    "zero": (dict(stripes=0), ValueError, "stripes must be a positive number of stripe periods across the bounding-box diagonal, not 0.0"),
    "negative": (dict(stripes=-3.0), ValueError, "stripes must be a positive number of stripe periods across the bounding-box diagonal, not -3.0"),
    "NaN": (dict(stripes=float("nan")), ValueError, "stripes must be a positive number of stripe periods across the bounding-box diagonal, not nan"),
    "text": (dict(stripes="40"), TypeError, "stripes must be a number, not str"),
    "with a frequency": (dict(stripes=40, frequency=100.0), ValueError, "give frequency or stripes, not both"),
}


@pytest.mark.parametrize("case", STRIPES_REFUSED, ids=list(STRIPES_REFUSED))
def test_bad_stripe_counts_are_refused(grid_obj, case):
    kwargs, error, message = STRIPES_REFUSED[case]
    mesh = lineweave.Mesh.read(grid_obj, quiet=True)
    mesh.smoothest_field(quiet=True)
    with pytest.raises(error) as raised:
        mesh.stripes(quiet=True, **kwargs)
    assert str(raised.value) == message


def parse_curves_obj(path):
    """(points, coordinate) per "l" line of a curve file, in file order."""
    points, curves, coordinate = [], [], None
    for line in pathlib.Path(path).read_text().splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "v":
            points.append([float(w) for w in words[1:4]])
        elif words[0] == "g":
            coordinate = int(words[1].split("_")[0].removeprefix("coordinate"))
            edges = words[1].endswith("_edges")
        elif words[0] == "l":
            curves.append((np.array([points[int(i) - 1] for i in words[1:]]), coordinate, edges))
    return curves


@pytest.fixture(scope="module")
def batch_drawings(sphere_obj, batch_tool, tmp_path_factory):
    """The batch tool's files for the sphere at 25 stripes, two coordinates, band edges."""
    folder = tmp_path_factory.mktemp("drawings")
    view = folder / "view.txt"
    view.write_text("0.9 0.3 0.2 0.1\n0.05\n-0.02\n1.3\n640\n480\n0\n")
    files = {k: folder / f"batch.{k}" for k in ("obj", "curves.obj", "svg", "png")}
    subprocess.run(
        [str(batch_tool), str(sphere_obj), str(files["obj"]), "--stripes", "25", "--coordinates", "2",
         "--curves", str(files["curves.obj"]), "--band-edges", "--svg", str(files["svg"]), "--paper", "A4",
         "--margin", "15", "--line-width", "0.5", "--render", str(files["png"]), "--size", "320x240",
         "--view", str(view)],
        check=True, capture_output=True, cwd=pathlib.Path(__file__).resolve().parents[2],
    )
    mesh = lineweave.Mesh.read(sphere_obj, quiet=True)
    mesh.smoothest_field(quiet=True)
    mesh.stripes(stripes=25, coordinates=2, quiet=True)
    return mesh, files, view


def test_stripes_n_writes_what_the_batch_tool_writes(batch_drawings, tmp_path):
    mesh, files, _ = batch_drawings
    mesh.write(tmp_path / "python.obj", quiet=True)
    assert (tmp_path / "python.obj").read_bytes() == files["obj"].read_bytes()


def test_curves_are_the_batch_tools_curves(batch_drawings):
    mesh, files, _ = batch_drawings
    written = parse_curves_obj(files["curves.obj"])
    got = [(p, k, False) for p, k in mesh.curves()] + [(p, k, True) for p, k in mesh.curves(band_edges=True)]
    # The file lists each coordinate's centre lines, then its band edges.
    got.sort(key=lambda c: (c[1], c[2]))
    assert len(got) == len(written) > 0
    assert {k for _, k, _ in got} == {0, 1}
    for n, ((p, k, e), (q, kk, ee)) in enumerate(zip(got, written)):
        assert (k, e) == (kk, ee), n
        assert p.shape == q.shape and p.dtype == np.float64, n
        np.testing.assert_allclose(p, q, rtol=1e-5, atol=1e-6, err_msg=str(n))


def test_svg_and_render_write_the_batch_tools_files(batch_drawings, sphere_obj, tmp_path, monkeypatch, repo):
    _, files, view = batch_drawings
    monkeypatch.chdir(repo)
    # A mesh not written yet: writing glues two coordinates in place, and the batch tool
    # draws before it writes.
    mesh = lineweave.Mesh.read(sphere_obj, quiet=True)
    mesh.smoothest_field(quiet=True)
    mesh.stripes(stripes=25, coordinates=2, quiet=True)
    # --size is the window of both the drawing and the picture.
    mesh.svg(tmp_path / "python.svg", view=view, size=(320, 240), paper="A4", margin=15, line_width=0.5,
             band_edges=True)
    assert (tmp_path / "python.svg").read_bytes() == files["svg"].read_bytes()
    mesh.render(str(tmp_path / "python.png"), view=view, size=(320, 240))
    assert (tmp_path / "python.png").read_bytes() == files["png"].read_bytes()


def test_drawing_calls_refuse_with_the_reason(grid_obj, tmp_path):
    mesh = lineweave.Mesh.read(grid_obj, quiet=True)
    nowhere = tmp_path / "no folder" / "x.svg"
    missing_view = tmp_path / "missing.txt"
    unstriped = tmp_path / "d.svg"
    refusals = {
        "curves before stripes": (lambda: mesh.curves(), ValueError, "no stripes have been computed: call stripes() first"),
        "svg before stripes": (lambda: mesh.svg(unstriped), OSError, f"Error writing to drawing file {unstriped}: no stripes have been computed, so nothing was written"),
        "render before stripes": (lambda: mesh.render(tmp_path / "p.png"), OSError, f"Error writing to picture file {tmp_path / 'p.png'}: no stripes have been computed, so nothing was written"),
        "a view that is not there": (lambda: mesh.svg(unstriped, view=missing_view), OSError, f"Error reading view state file {missing_view}"),
        "size of one number": (lambda: mesh.svg(unstriped, size=640), ValueError, "size must be (width, height) in pixels, 1 to 16384 each"),
        "size too large": (lambda: mesh.render(tmp_path / "p.png", size=(20000, 10)), ValueError, "size must be (width, height) in pixels, 1 to 16384 each, not (20000, 10)"),
        "unknown paper": (lambda: mesh.svg(unstriped, paper="B7"), ValueError, None),
        "margin without paper": (lambda: mesh.svg(unstriped, margin=5), ValueError, "margin needs paper"),
        "line width 0": (lambda: mesh.svg(unstriped, line_width=0), ValueError, "line_width must be a positive number, not 0.0"),
    }
    for name, (call, error, message) in refusals.items():
        with pytest.raises(error) as raised:
            call()
        assert message is None or str(raised.value) == message, name
    assert not unstriped.exists()
    mesh.smoothest_field(quiet=True)
    mesh.stripes(quiet=True)
    with pytest.raises(OSError, match="Error writing to drawing file .*no folder"):
        mesh.svg(nowhere)
    # The renderer, a library of its own, reports into the same call's records as the module.
    with pytest.raises(OSError) as raised:
        mesh.render(tmp_path / "p.jpg")
    assert str(raised.value) == (f"could not write picture {tmp_path / 'p.jpg'}: .jpg is not a picture "
                                 "format this program writes (PNG only: name the file .png)")
    assert not (tmp_path / "p.jpg").exists()


def test_importing_loads_no_opengl_and_the_first_picture_does(build_dir, grid_obj, tmp_path):
    script = """
import sys
sys.path.insert(0, sys.argv[1])
import lineweave
def gl():
    return sorted({l.split('/')[-1] for l in open('/proc/self/maps') if 'libEGL' in l or 'libOpenGL' in l})
print(gl())
mesh = lineweave.Mesh.read(sys.argv[2], quiet=True)
mesh.smoothest_field(quiet=True)
mesh.stripes(quiet=True)
mesh.render(sys.argv[3], size=(64, 48))
print(len(gl()) > 0)
"""
    run = subprocess.run([sys.executable, "-c", script, str(build_dir / "python"), str(grid_obj), str(tmp_path / "p.png")],
                         capture_output=True, text=True, check=True)
    assert run.stdout.splitlines() == ["[]", "True"]
    assert (tmp_path / "p.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


# ---------------------------------------------------------------------------
# Pickling

PICKLED_STATES = {
    "no field": lambda m: None,
    "smoothest field, no stripes": lambda m: m.smoothest_field(quiet=True),
    "smoothest field and two turned coordinates": lambda m: (m.smoothest_field(quiet=True), m.stripes(90.0, 2, 0.3, quiet=True)),
    "curvature field at 20 stripes": lambda m: (m.curvature_field(quiet=True), m.stripes(stripes=20, quiet=True)),
    "trivial field and stripes": lambda m: (m.trivial_field({3: 0.5, 100: -0.5}, quiet=True), m.stripes(quiet=True)),
    "converged": lambda m: (setattr(m, "converge", 1e-6), m.smoothest_field(quiet=True), m.stripes(quiet=True)),
}


@pytest.mark.parametrize("state", PICKLED_STATES, ids=list(PICKLED_STATES))
def test_a_pickled_mesh_comes_back_the_same(grid_obj, state, tmp_path):
    import pickle

    mesh = lineweave.Mesh.read(grid_obj, quiet=True)
    PICKLED_STATES[state](mesh)
    copy = pickle.loads(pickle.dumps(mesh))
    np.testing.assert_array_equal(copy.vertices, mesh.vertices)
    np.testing.assert_array_equal(copy.faces, mesh.faces)
    np.testing.assert_array_equal(copy.field, mesh.field)
    for a, b in zip(copy.singularities(), mesh.singularities()):
        np.testing.assert_array_equal(a, b)
    assert copy.converge == mesh.converge
    assert copy.iterations == mesh.iterations
    try:
        mesh.curves()
    except ValueError:  # no stripes yet: neither has any
        with pytest.raises(ValueError):
            copy.curves()
        if state == "no field":
            return
        for a, b in zip(copy.stripes(quiet=True), mesh.stripes(quiet=True)):
            np.testing.assert_array_equal(a, b)
    # The stripes as they were, without another call: the same file.
    mesh.write(tmp_path / "original.obj", quiet=True)
    copy.write(tmp_path / "copy.obj", quiet=True)
    assert (tmp_path / "copy.obj").read_bytes() == (tmp_path / "original.obj").read_bytes()


def test_loading_a_saved_mesh_repeats_no_warning_and_deepcopy_is_a_copy():
    import copy
    import pickle
    import warnings

    V = np.vstack([SQUARE, [[5.0, 5.0, 5.0]]])  # vertex 4 is isolated
    with pytest.warns(lineweave.LineweaveWarning):
        mesh = lineweave.Mesh.from_arrays(V, TWO_TRIANGLES, quiet=True)
    mesh.smoothest_field(quiet=True)
    with warnings.catch_warnings():
        warnings.simplefilter("error", lineweave.LineweaveWarning)
        loaded = pickle.loads(pickle.dumps(mesh))
        copied = copy.deepcopy(mesh)
    for other in (loaded, copied):
        assert other is not mesh
        np.testing.assert_array_equal(other.vertices, V)
        np.testing.assert_array_equal(other.field, mesh.field)
    # A copy is a mesh of its own: computing on it leaves the original alone.
    field = mesh.field
    copied.curvature_field(quiet=True)
    np.testing.assert_array_equal(mesh.field, field)


def test_a_saved_state_that_does_not_fit_is_refused():
    import pickle

    mesh = lineweave.Mesh.from_arrays(*bumpy_grid(3), quiet=True)
    state = mesh.__getstate__()
    broken = dict(state, field=state["field"][:-1])
    with pytest.raises(ValueError, match="the saved mesh does not fit together"):
        lineweave.Mesh.__new__(lineweave.Mesh).__setstate__(broken)
    with pytest.raises(ValueError, match="not a saved lineweave.Mesh of this version"):
        lineweave.Mesh.__new__(lineweave.Mesh).__setstate__(dict(state, version=99))
    assert pickle.loads(pickle.dumps(mesh)).faces.shape == mesh.faces.shape


def test_a_coarse_mesh_warns_and_refine_splits_it_keeping_the_surface(sphere_obj):
    mesh = lineweave.Mesh.read(sphere_obj, quiet=True)
    V0, F0 = mesh.vertices, mesh.faces
    mesh.smoothest_field(quiet=True)
    with pytest.warns(lineweave.LineweaveWarning, match="the mesh is too coarse for this frequency: .*; use refine"):
        mesh.stripes(frequency=400.0, quiet=True)
    before = mesh.resolution()
    assert before["too_coarse"]
    assert before["summary"].startswith(f"{before['edges_per_period']:.1f} edges per period")

    report = mesh.refine(frequency=400.0, quiet=True)
    assert report["faces_before"] == len(F0)
    assert report["faces_after"] == len(mesh.faces) > len(F0)
    assert report["faces_after"] <= 4 * len(F0)
    assert report["resolved"] or report["budget_reached"]
    assert report["summary"].startswith("refined " + f"{len(F0):,}".replace(",", " ") + " -> ")
    # The old vertices stay where they were; the stripes come for the refined faces.
    assert np.array_equal(mesh.vertices[: len(V0)], V0)
    corners, windings = mesh.stripes(frequency=400.0, quiet=True)
    assert corners.shape == (len(mesh.faces), 3, 1) and windings.shape == (len(mesh.faces), 1)
    assert mesh.resolution()["edges_per_period_at_zeros"] > before["edges_per_period_at_zeros"]

    with pytest.raises(ValueError, match="no field yet"):
        lineweave.Mesh.read(sphere_obj, quiet=True).refine()
