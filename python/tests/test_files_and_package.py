"""Files written by extension, the PLY file's contents, the version, and the import
without NumPy."""

import math
import pathlib
import re
import subprocess
import sys
import warnings

import numpy as np
import pytest

import lineweave

MESH_REFUSAL = " is not a mesh format this program writes (.obj, .ply, .off or .stl)"


@pytest.fixture()
def striped(repo):
    """The regression sphere (1280 triangles, closed) with two stripe coordinates."""
    mesh = lineweave.Mesh.read(repo / "tests" / "data" / "regression_input.obj", quiet=True)
    mesh.smoothest_field(quiet=True)
    corners, _ = mesh.stripes(coordinates=2, quiet=True)
    return mesh, corners


def read_ply(path):
    """The header lines and the vertex and face records of a PLY file of this program,
    decoded with NumPy from the layout its header declares."""
    data = pathlib.Path(path).read_bytes()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode().splitlines()
    counts = {words[1]: int(words[2]) for words in map(str.split, header) if words[0] == "element"}
    vertex = np.dtype([("x", "<f8"), ("y", "<f8"), ("z", "<f8")])
    face = np.dtype([("n", "u1"), ("vertex_indices", "<i4", 3), ("m", "u1"), ("texcoord", "<f4", 6)])
    vertices = np.frombuffer(data, vertex, counts["vertex"], end)
    faces = np.frombuffer(data, face, counts["face"], end + vertices.nbytes)
    assert end + vertices.nbytes + faces.nbytes == len(data)
    assert (faces["n"] == 3).all() and (faces["m"] == 6).all()
    return header, vertices, faces


# ---------------------------------------------------------------------------
# Writing by extension

WRITES = {
    # name: (what the file starts with, or the ValueError's reason; warns that the file
    # holds no stripe coordinates)
    "p.ply": (b"ply\nformat binary_little_endian 1.0\n", False),
    "p.PLY": (b"ply\nformat binary_little_endian 1.0\n", False),
    "p.off": (b"OFF\n642 1280 0\n", True),
    "p.stl": (b"binary STL written by Lineweave", True),
    "p.obj": (b"v -0.525731 0.850651 0\n", False),
    "p": (b"v -0.525731 0.850651 0\n", False),
    "p.gltf": (".gltf" + MESH_REFUSAL, False),
    "p.obj.txt": (".txt" + MESH_REFUSAL, False),
    "p.png": (".png" + MESH_REFUSAL, False),
}


@pytest.mark.parametrize("name", list(WRITES))
def test_write_uses_the_format_of_the_extension_or_refuses_it(striped, tmp_path, name):
    mesh, _ = striped
    expected, warns = WRITES[name]
    path = tmp_path / name
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if isinstance(expected, str):
            with pytest.raises(ValueError) as refused:
                mesh.write(path)
            assert str(refused.value) == f"cannot write {path}: {expected}"
            assert not path.exists()
            return
        mesh.write(path)
    said = [str(w.message) for w in caught if issubclass(w.category, lineweave.LineweaveWarning)]
    fmt = name.rsplit(".", 1)[-1].upper()
    assert said == ([f"{path} holds no stripe coordinates: {fmt} has no place for them "
                     f"(.obj and .ply keep them)"] if warns else [])
    assert path.read_bytes().startswith(expected)
    back = lineweave.Mesh.read(path, quiet=True)
    assert back.faces.shape == mesh.faces.shape


def test_obj_is_the_same_file_with_or_without_its_extension(striped, tmp_path):
    mesh, _ = striped
    mesh.write(tmp_path / "a.obj")
    mesh.write(tmp_path / "a")
    mesh.write(tmp_path / "a.OBJ")
    text = (tmp_path / "a.obj").read_bytes()
    assert (tmp_path / "a").read_bytes() == text == (tmp_path / "a.OBJ").read_bytes()


def test_a_ply_file_holds_the_exact_mesh_and_the_stripe_coordinates_of_each_corner(striped, tmp_path):
    mesh, corners = striped
    path = tmp_path / "striped.ply"
    mesh.write(path)
    header, vertices, faces = read_ply(path)
    assert "property list uchar float texcoord" in header
    # Positions as doubles, exactly; corners in the order of mesh.faces.
    assert np.array_equal(np.column_stack([vertices["x"], vertices["y"], vertices["z"]]), mesh.vertices)
    assert np.array_equal(faces["vertex_indices"], mesh.faces)
    # texcoord: u, v per corner, the stripe coordinates as the OBJ file's vt = c / 2 pi + 0.5.
    expected = (corners / (2 * math.pi) + 0.5).reshape(len(corners), 6)
    np.testing.assert_allclose(faces["texcoord"], expected, rtol=1e-6, atol=1e-6)
    assert np.ptp(expected) > 1.0  # the stripes were computed: not all 0.5

    # Read back through the project's reader: the same triangles, the positions in single
    # precision (as the PLY reader holds every file's positions).
    back = lineweave.Mesh.read(path, quiet=True)
    assert np.array_equal(back.faces, mesh.faces)
    assert np.array_equal(back.vertices, mesh.vertices.astype(np.float32).astype(np.float64))


def test_a_ply_file_of_arrays_keeps_their_doubles(tmp_path):
    # Coordinates that single precision cannot hold.
    V = np.array([[0.1, 0, 0], [1, 0.3, 0], [0, 1, 1 / 3], [1 / 7, 1 / 9, 1]])
    F = np.array([[0, 1, 2], [0, 2, 3], [0, 3, 1], [1, 3, 2]])
    mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
    mesh.write(tmp_path / "t.ply")
    _, vertices, faces = read_ply(tmp_path / "t.ply")
    assert np.array_equal(np.column_stack([vertices["x"], vertices["y"], vertices["z"]]), V)
    assert np.array_equal(faces["vertex_indices"], F)
    # No stripes yet: every corner at the middle, as the OBJ file's vt lines are.
    assert (faces["texcoord"] == 0.5).all()


# ---------------------------------------------------------------------------
# The version and NumPy


def test_the_version_is_the_one_of_the_version_file_for_python_and_cmake(repo, build_dir):
    version = (repo / "VERSION").read_text().strip()
    assert re.fullmatch(r"\d+\.\d+\.\d+", version)
    assert lineweave.__version__ == version
    cache = (build_dir / "CMakeCache.txt").read_text()
    assert f"CMAKE_PROJECT_VERSION:STATIC={version}\n" in cache


def test_without_numpy_the_import_fails_with_the_reason(build_dir, tmp_path):
    # numpy set to None in sys.modules: `import numpy` fails as it does where NumPy is
    # not installed.
    probe = subprocess.run(
        [sys.executable, "-c",
         f"import sys; sys.modules['numpy'] = None; sys.path.insert(0, {str(build_dir / 'python')!r}); "
         "import lineweave"],
        capture_output=True, text=True, cwd=tmp_path)
    assert probe.returncode == 1
    last = probe.stderr.strip().splitlines()[-1]
    assert last.startswith(f"ImportError: lineweave needs NumPy, which {sys.executable} cannot import "
                           "(import of numpy halted; None in sys.modules): use an interpreter that has it")
    assert "initialization failed" not in probe.stderr
