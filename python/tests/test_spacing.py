"""Spacing that varies over the surface: per-vertex frequencies from Python, the batch
tool's --frequency-map and --density curvature, and their refusals."""

import math
import pickle
import subprocess

import numpy as np
import pytest

import lineweave


def plane(n=40):
    """The square [-1, 1]^2 in the plane z = 0, n x n quads split in two."""
    x, y = np.meshgrid(np.linspace(-1, 1, n + 1), np.linspace(-1, 1, n + 1))
    V = np.column_stack([x.ravel(), y.ravel(), np.zeros(x.size)])
    i, j = np.meshgrid(np.arange(n), np.arange(n))
    a = (j * (n + 1) + i).ravel()
    F = np.concatenate([np.column_stack([a, a + 1, a + n + 2]), np.column_stack([a, a + n + 2, a + n + 1])])
    return V, F


def trough(n=48, radius=0.5):
    """A strip 2 wide in y: flat (z = 0) for x from -pi/2 to 0, then a quarter turn of a
    cylinder of the given radius round the y axis: bent only where x > 0."""
    s = np.linspace(-math.pi / 2, math.pi * radius / 2, 2 * n + 1)  # arc length across
    y = np.linspace(-1, 1, n + 1)
    S, Y = np.meshgrid(s, y)
    t = np.clip(S, 0, None) / radius
    X = np.where(S < 0, S, radius * np.sin(t))
    Z = np.where(S < 0, 0.0, radius * (1 - np.cos(t)))
    V = np.column_stack([X.ravel(), Y.ravel(), Z.ravel()])
    m = 2 * n
    i, j = np.meshgrid(np.arange(m), np.arange(n))
    a = (j * (m + 1) + i).ravel()
    F = np.concatenate([np.column_stack([a, a + 1, a + m + 2]), np.column_stack([a, a + m + 2, a + m + 1])])
    return V, F, S.ravel()


def obj_file(path, V, F):
    path.write_text("".join(f"v {x!r} {y!r} {z!r}\n" for x, y, z in V.tolist())
                    + "".join(f"f {a + 1} {b + 1} {c + 1}\n" for a, b, c in F.tolist()))
    return path


def coordinate_gradients(V, F, corners, windings):
    """|grad u| per face from the per-corner stripe coordinates (radians per unit length),
    and which faces have no winding (the others hold a zero of the pattern)."""
    P = V[F]
    u = corners[:, :, 0]
    e1, e2 = P[:, 1] - P[:, 0], P[:, 2] - P[:, 0]
    # The gradient in the face's plane: solve the 2 x 2 Gram system.
    g11, g12, g22 = (e1 * e1).sum(1), (e1 * e2).sum(1), (e2 * e2).sum(1)
    d1, d2 = u[:, 1] - u[:, 0], u[:, 2] - u[:, 0]
    det = g11 * g22 - g12 * g12
    a = (g22 * d1 - g12 * d2) / det
    b = (g11 * d2 - g12 * d1) / det
    grad = a[:, None] * e1 + b[:, None] * e2
    return np.linalg.norm(grad, axis=1), windings[:, 0] == 0


def spacing_sides(V, F, frequency, f=12.0, margin=0.2):
    """Median |grad u| over the faces with x < -margin and over those with x > margin."""
    mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
    mesh.smoothest_field(quiet=True)
    corners, windings = mesh.stripes(frequency=frequency, quiet=True)
    grad, regular = coordinate_gradients(V, F, corners, windings)
    x = V[F][:, :, 0].mean(1)
    return np.median(grad[regular & (x < -margin)]), np.median(grad[regular & (x > margin)])


def test_a_frequency_that_doubles_over_half_a_plane_halves_the_spacing_there():
    V, F = plane()
    f = 12.0
    left, right = spacing_sides(V, F, np.where(V[:, 0] > 0, 2 * f, f))
    # The coordinate grows by 2 pi per period: |grad u| is 2 pi / spacing = the frequency.
    assert left == pytest.approx(f, rel=0.05)
    assert right == pytest.approx(2 * f, rel=0.05)
    assert right / left == pytest.approx(2, rel=0.05)


def test_one_frequency_for_every_vertex_is_the_single_frequency_bit_for_bit():
    V, F = plane(12)
    mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
    mesh.smoothest_field(quiet=True)
    single = mesh.stripes(frequency=4.5, quiet=True)
    for values in (np.full(len(V), 4.5), [4.5] * len(V), np.full(len(V), 4.5, dtype=np.float32)):
        per_vertex = mesh.stripes(frequency=values, quiet=True)
        assert per_vertex[0].tobytes() == single[0].tobytes()
        assert per_vertex[1].tobytes() == single[1].tobytes()
    # Integers are numbers too.
    assert mesh.stripes(frequency=np.full(len(V), 9), quiet=True)[0].tobytes() == \
        mesh.stripes(frequency=9.0, quiet=True)[0].tobytes()


def test_a_number_after_a_map_goes_back_to_the_single_frequency():
    V, F = plane(12)
    mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
    mesh.smoothest_field(quiet=True)
    single = mesh.stripes(frequency=4.5, quiet=True)[0]
    mesh.stripes(frequency=np.where(V[:, 0] > 0, 9.0, 4.5), quiet=True)
    assert mesh.stripes(frequency=4.5, quiet=True)[0].tobytes() == single.tobytes()


@pytest.mark.parametrize("values, error, message", [
    (lambda n: np.full(n - 1, 2.5), ValueError, "frequency must hold one number per vertex"),
    (lambda n: np.full((n, 1), 5.0), ValueError, "frequency must be one-dimensional"),
    (lambda n: np.r_[np.full(n - 1, 2.5), -7.25], ValueError, "frequency: the frequency of vertex"),
    (lambda n: np.r_[7.25, np.zeros(n - 1)], ValueError, "frequency: the frequency of vertex 1 "),
    (lambda n: np.r_[np.full(n - 1, 2.5), np.nan], ValueError, "frequency: the frequency of vertex"),
    (lambda n: np.r_[np.inf, np.full(n - 1, 2.5)], ValueError, "frequency: the frequency of vertex 0 "),
    (lambda n: np.r_[7.25e300, np.full(n - 1, 2.5)], ValueError, "frequency: the frequency of vertex 0 is above"),
    (lambda n: ["7.25"] * n, TypeError, "frequency must hold integers or real numbers"),
    (lambda n: np.full(n, True), TypeError, "frequency must hold integers or real numbers"),
    (lambda n: np.full(n, 7.25 + 1j), TypeError, "frequency must hold integers or real numbers"),
])
def test_bad_frequency_maps_are_refused_with_a_reason_and_change_nothing(values, error, message):
    V, F = plane(6)
    mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
    mesh.smoothest_field(quiet=True)
    before = mesh.stripes(frequency=2.5, quiet=True)[0]
    with pytest.raises(error) as raised:
        mesh.stripes(frequency=values(len(V)), quiet=True)
    assert str(raised.value).startswith(message)
    assert "7.25" not in str(raised.value)  # the data is not repeated back
    assert mesh.stripes(frequency=2.5, quiet=True)[0].tobytes() == before.tobytes()


def test_a_mesh_with_a_frequency_map_pickles_with_it(tmp_path):
    V, F = plane(12)
    mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
    mesh.smoothest_field(quiet=True)
    mesh.stripes(frequency=np.where(V[:, 0] > 0, 9.0, 4.5), quiet=True)
    copy = pickle.loads(pickle.dumps(mesh))
    mesh.write(str(tmp_path / "mesh.obj"), quiet=True)
    copy.write(str(tmp_path / "copy.obj"), quiet=True)
    assert (tmp_path / "copy.obj").read_bytes() == (tmp_path / "mesh.obj").read_bytes()


def test_the_batch_tools_frequency_map_writes_the_file_python_writes(batch_tool, tmp_path):
    V, F = plane(16)
    source = obj_file(tmp_path / "plane.obj", V, F)
    frequencies = np.where(V[:, 0] > 0, 8.0, 4.0) + V[:, 1]
    (tmp_path / "map.txt").write_text("# one per vertex\n" + "".join(f"{f!r}\n" for f in frequencies))
    subprocess.run([str(batch_tool), str(source), str(tmp_path / "batch.obj"), "-q", "--curves",
                    str(tmp_path / "batch-curves.obj"), "--frequency-map", str(tmp_path / "map.txt")],
                   check=True, capture_output=True)
    mesh = lineweave.Mesh.read(str(source), quiet=True)
    mesh.smoothest_field(quiet=True)
    mesh.stripes(frequency=frequencies, quiet=True)
    mesh.write(str(tmp_path / "python.obj"), quiet=True)
    assert (tmp_path / "python.obj").read_bytes() == (tmp_path / "batch.obj").read_bytes()
    # Without the map the mesh and the curves come out otherwise: they follow the map.
    subprocess.run([str(batch_tool), str(source), str(tmp_path / "plain.obj"), "-q", "--curves",
                    str(tmp_path / "plain-curves.obj")], check=True, capture_output=True)
    assert (tmp_path / "plain.obj").read_bytes() != (tmp_path / "batch.obj").read_bytes()
    assert (tmp_path / "plain-curves.obj").read_bytes() != (tmp_path / "batch-curves.obj").read_bytes()


@pytest.mark.parametrize("text, extra, message", [
    ("5\n" * 8, [], "map.txt: holds 8 frequencies for a mesh of 9 vertices"),
    ("5\n" * 10, [], "map.txt: holds 10 frequencies for a mesh of 9 vertices"),
    ("5\n5\n\n5 6\n" + "5\n" * 6, [], "map.txt:4: a line must hold one number"),
    ("5\n# note\nfive\n" + "5\n" * 7, [], "map.txt:3: a line must hold one number"),
    ("5\n" * 4 + "-5\n" + "5\n" * 4, [], "map.txt:5: the frequency must be positive and finite"),
    ("0\n" + "5\n" * 8, [], "map.txt:1: the frequency must be positive and finite"),
    ("nan\n" + "5\n" * 8, [], "map.txt:1: "),
    ("1e300\n" + "5\n" * 8, [], "map.txt: the frequency of vertex 0 is above"),
    ("5\n" * 9, ["--frequency", "3"], "--frequency-map and --frequency cannot be used together"),
    ("5\n" * 9, ["--stripes", "3"], "--frequency-map and --stripes cannot be used together"),
    ("5\n" * 9, ["--refine"], "--frequency-map and --refine cannot be used together"),
    ("5\n" * 9, ["--density", "curvature"], "--frequency-map and --density cannot be used together"),
])
def test_the_batch_tool_refuses_bad_frequency_maps_naming_file_and_line(batch_tool, tmp_path, text, extra, message):
    V, F = plane(2)
    source = obj_file(tmp_path / "plane.obj", V, F)
    (tmp_path / "map.txt").write_text(text)
    target = tmp_path / "out.obj"
    run = subprocess.run([str(batch_tool), str(source), str(target), "-q", "--frequency-map",
                          str(tmp_path / "map.txt")] + extra, capture_output=True, text=True)
    assert run.returncode != 0
    assert message in run.stderr
    assert not target.exists()


@pytest.mark.parametrize("value, message", [
    ("bending", "--density must be 'curvature' or 'curvature=RATIO', not 'bending'"),
    ("curvature=0.5", "--density curvature=RATIO needs a finite RATIO of 1 or more"),
    ("curvature=inf", "--density curvature=RATIO needs a finite RATIO of 1 or more"),
    ("curvature=", "--density curvature=RATIO needs a finite RATIO of 1 or more"),
])
def test_the_batch_tool_refuses_bad_densities(batch_tool, tmp_path, value, message):
    V, F = plane(2)
    source = obj_file(tmp_path / "plane.obj", V, F)
    run = subprocess.run([str(batch_tool), str(source), str(tmp_path / "out.obj"), "-q", "--density", value],
                         capture_output=True, text=True)
    assert run.returncode != 0
    assert message in run.stderr


def read_obj_coordinates(path):
    """Per-face corner stripe coordinates (radians) and windings 0 from a written OBJ."""
    vt, faces = [], []
    for line in path.read_text().splitlines():
        w = line.split()
        if w and w[0] == "vt":
            vt.append(float(w[1]))
        elif w and w[0] == "f":
            faces.append([(int(c.split("/")[0]) - 1, int(c.split("/")[1]) - 1) for c in w[1:]])
    F = np.array([[v for v, _ in f] for f in faces])
    T = np.array([[t for _, t in f] for f in faces])
    u = (np.array(vt)[T] - 0.5) * 2 * math.pi
    return F, u[:, :, None]


@pytest.mark.parametrize("ratio", [2.0, 3.0])
def test_density_curvature_makes_the_bent_part_denser_by_its_ratio(batch_tool, tmp_path, ratio):
    V, F, s = trough()
    source = obj_file(tmp_path / "trough.obj", V, F)
    target = tmp_path / "out.obj"
    f = 8.0
    subprocess.run([str(batch_tool), str(source), str(target), "-q", "--frequency", str(f),
                    "--density", f"curvature={ratio:g}"], check=True, capture_output=True)
    written, corners = read_obj_coordinates(target)
    grad, _ = coordinate_gradients(V, written, corners, np.zeros((len(written), 1)))
    across = s[written].mean(1)
    flat = np.median(grad[across < -0.3])
    bent = np.median(grad[across > 0.3])
    assert flat == pytest.approx(f, rel=0.05)
    assert bent / flat == pytest.approx(ratio, rel=0.05)
