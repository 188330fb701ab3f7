"""Builds the zub module with the system's setuptools and pybind11:

    /usr/bin/python3 -m pip install ./python --no-build-isolation

The extension is compiled from this repository's sources: the format library
(src/zub/), the host's file layer (src/host/ with its POSIX half), the
extraction layer (src/extract/), the terminal layer the host layer links,
and python/src/ for the binding."""
import glob
import os
import re
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(os.path.dirname(HERE), "src")
if not os.path.isdir(os.path.join(SRC, "zub")):
    sys.exit("setup.py: the repository's src/ folder is not beside python/ (build from a checkout)")
if os.name != "posix":
    sys.exit("setup.py: the module is built for POSIX hosts")


def project_version():
    """The release's version, kept in one place: the CMake project's."""
    with open(os.path.join(os.path.dirname(HERE), "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(unzub VERSION ([0-9.]+)", f.read(), re.MULTILINE)
    if not found:
        sys.exit("setup.py: no project version in CMakeLists.txt")
    return found.group(1)


# Compiles that run at once: ZUB_BUILD_JOBS, 2 when it is not set.
ParallelCompile("ZUB_BUILD_JOBS", default=2).install()


def sources(*folders):
    found = []
    for folder in folders:
        found += sorted(glob.glob(os.path.join(folder, "*.cpp")))
    return found


extension = Pybind11Extension(
    "zub._zub",
    sources(os.path.join(HERE, "src"), os.path.join(SRC, "zub"), os.path.join(SRC, "term"),
            os.path.join(SRC, "host"), os.path.join(SRC, "host", "posix"), os.path.join(SRC, "extract")),
    include_dirs=[os.path.join(SRC, "zub", "include"), os.path.join(SRC, "term", "include"),
                  os.path.join(SRC, "host", "include"), os.path.join(SRC, "host"),
                  os.path.join(SRC, "extract", "include")],
    define_macros=[("_FILE_OFFSET_BITS", "64"), ("_TIME_BITS", "64"), ("ZUB_VERSION", f'"{project_version()}"')],
    cxx_std=20,
)

setup(
    name="zub",
    version=project_version(),
    description="ZUB archives, read the way zipfile and tarfile read theirs",
    packages=["zub"],
    package_data={"zub": ["__init__.pyi", "py.typed"]},
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    zip_safe=False,
    python_requires=">=3.9",
)
