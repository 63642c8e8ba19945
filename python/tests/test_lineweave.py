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
    "V of integers": (SQUARE.astype(np.int64), TWO_TRIANGLES, "V must hold float64 values, not int64"),
    "V of float32": (SQUARE.astype(np.float32), TWO_TRIANGLES, "V must hold float64 values, not float32"),
    "F of floats": (SQUARE, TWO_TRIANGLES.astype(float), "F must hold integers, not float64"),
    "no faces": (SQUARE, np.zeros((0, 3), dtype=np.int64), "the mesh holds no faces."),
    "index too large": (SQUARE, np.array([[0, 1, 2], [0, 2, 4]]), "face 1 refers to vertex 4, but there are 4 vertices."),
    "negative index": (SQUARE, np.array([[0, 1, -1]]), "face 0 refers to vertex -1, but there are 4 vertices."),
    "NaN coordinate": (np.where(SQUARE == 1, np.nan, SQUARE), TWO_TRIANGLES, "vertex 1 has a coordinate that is not finite."),
    "infinite coordinate": (np.where(SQUARE == 1, -np.inf, SQUARE), TWO_TRIANGLES, "vertex 1 has a coordinate that is not finite."),
    "vertex used twice": (SQUARE, np.array([[0, 1, 2], [3, 2, 3]]), "face 1 uses vertex 3 more than once."),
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
        (lambda: mesh.trivial_field({4.0: 0.5}), TypeError, "face numbers must be integers, not float"),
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
    installed = list(tmp_path.rglob("lineweave*.so"))
    assert len(installed) == 1
    folder = installed[0].parent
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
