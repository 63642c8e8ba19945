"""The Python module's overhead over the C++ pipeline, measured in one process.

    /usr/bin/python3 bench/bench_python.py [MESH.obj] [--repeats N] [--coordinates 1|2]

On the mesh (by default the bundled examples/example.obj, 81 920 triangles) it alternates
    python: mesh.smoothest_field(); mesh.stripes(coordinates=k)   wall time seen from Python
    C++:    the same field and stripes as lineweave-batch computes them (Session::
            processSmoothest), timed inside the library (Mesh._process_seconds)
after one warm-up of each, in pairs that take turns going first, and prints the medians, the
ratio of the medians, the median of the pairs' ratios and the ratio of the minima (on a busy
machine the last two are the steadier figures). The Python side also returns the arrays
(per-corner coordinates as written, glued for k = 2, and winding numbers).
The module comes from $LINEWEAVE_BUILD_DIR/python (default build/python).
"""

import argparse
import os
import pathlib
import statistics
import sys
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(pathlib.Path(os.environ.get("LINEWEAVE_BUILD_DIR", REPO / "build")) / "python"))
import lineweave  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mesh", nargs="?", default=str(REPO / "examples" / "example.obj"))
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--coordinates", type=int, default=1)
    args = parser.parse_args()

    mesh = lineweave.Mesh.read(args.mesh)
    k = args.coordinates

    def python_call():
        start = time.perf_counter()
        mesh.smoothest_field(quiet=True)
        mesh.stripes(coordinates=k, quiet=True)
        return time.perf_counter() - start

    python_call()
    mesh._process_seconds(k)
    python_times, cpp_times = [], []
    for i in range(args.repeats):
        # Pairs run back to back, in turns first, so that a change of the machine's load
        # shows in both sides of a pair alike.
        if i % 2 == 0:
            python_times.append(python_call())
            cpp_times.append(mesh._process_seconds(k))
        else:
            cpp_times.append(mesh._process_seconds(k))
            python_times.append(python_call())

    p, c = statistics.median(python_times), statistics.median(cpp_times)
    pairs = statistics.median(a / b for a, b in zip(python_times, cpp_times))
    print(f"{mesh}, {k} coordinate(s), {args.repeats} repeats, {len(os.sched_getaffinity(0))} cores, "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"python  median {p:.4f} s  (min {min(python_times):.4f}, max {max(python_times):.4f})")
    print(f"C++     median {c:.4f} s  (min {min(cpp_times):.4f}, max {max(cpp_times):.4f})")
    print(f"overhead of the Python call: {100 * (p / c - 1):+.2f} % (ratio of the medians), "
          f"{100 * (pairs - 1):+.2f} % (median of the pairs' ratios), "
          f"{100 * (min(python_times) / min(cpp_times) - 1):+.2f} % (ratio of the minima)")


if __name__ == "__main__":
    main()
