"""The lineweave module against the batch tool, and its errors, warnings and threads."""

import math
import os
import pathlib
import shutil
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
        (lambda: mesh.stripes(frequency=0.0), ValueError, "frequency must be a positive number, not 0.0"),
        (lambda: mesh.stripes(frequency=float("inf")), ValueError, "frequency must be a positive number, not inf"),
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
