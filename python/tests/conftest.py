"""Finds the lineweave module and the batch tool in the build folder.

The build folder is $LINEWEAVE_BUILD_DIR, by default build/ at the top of the
repository (where scripts/test.sh builds). Run with Debian's interpreter, for
which the module is built: /usr/bin/python3 -m pytest python/tests
"""

import os
import pathlib
import sys

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("LINEWEAVE_BUILD_DIR", REPO / "build")).resolve()
sys.path.insert(0, str(BUILD / "python"))


@pytest.fixture(scope="session")
def repo():
    return REPO


@pytest.fixture(scope="session")
def build_dir():
    return BUILD


@pytest.fixture(scope="session")
def batch_tool():
    tool = BUILD / "lineweave-batch"
    assert tool.is_file(), f"{tool} is missing: build the project first"
    return tool
