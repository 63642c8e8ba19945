"""The build step behind pyproject.toml: the lineweave extension is the CMake target
lineweave_python, built by the project's CMake build and copied where setuptools puts
extensions.

The CMake build folder is build/python-package in the checkout (kept, so a second
install only rebuilds what changed), configured without the viewer; LINEWEAVE_CMAKE_BUILD_DIR
names another one, for example an already configured build/ (then only the module target
is built in it, with its own settings). CMAKE_BUILD_PARALLEL_LEVEL sets the number of
parallel jobs (default: all cores).
"""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = pathlib.Path(
            os.environ.get("LINEWEAVE_CMAKE_BUILD_DIR", ROOT / "build" / "python-package")
        ).resolve()
        # The interpreter behind a virtual environment: the module is built against its
        # headers, and the cached choice stays valid when the environment is deleted.
        python = os.path.realpath(sys.executable)
        if not (build_dir / "CMakeCache.txt").exists():
            self._run(
                "cmake", "-S", str(ROOT), "-B", str(build_dir),
                "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DLINEWEAVE_VIEWER=OFF",
                "-DLINEWEAVE_PYTHON=ON", f"-DPython_EXECUTABLE={python}",
                "-DLINEWEAVE_PYTHON_REQUIRED=ON",
            )
        else:
            self._run("cmake", "-S", str(ROOT), "-B", str(build_dir),
                      "-DLINEWEAVE_PYTHON_REQUIRED=ON")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        self._run("cmake", "--build", str(build_dir), "--target", "lineweave_python",
                  "-j", jobs)
        built = sorted((build_dir / "python").glob("lineweave*.so"))
        if len(built) != 1:
            sys.exit(f"error: expected one lineweave*.so in {build_dir / 'python'}, found "
                     f"{[p.name for p in built] or 'none'}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)

    @staticmethod
    def _run(*command):
        print("+", " ".join(command), flush=True)
        subprocess.run(command, check=True)


# setuptools' own intermediate files go under build/ with the CMake folders, not into
# the top of the checkout.
(ROOT / "build" / "setuptools").mkdir(parents=True, exist_ok=True)

setup(
    ext_modules=[Extension("lineweave", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "build": {"build_base": str(ROOT / "build" / "setuptools")},
        "egg_info": {"egg_base": str(ROOT / "build" / "setuptools")},
    },
)
