"""Builds the Python package tonvert for the Python that runs it, from the
same sources as the C++ library: the version and the source lists are read
from CMakeLists.txt, so they are stated once. pybind11's headers come from
this Python's pybind11 package when it has one (pyproject.toml asks for it in
an isolated build), else from Debian's (/usr/include/pybind11); pybind11 is
never imported."""
import importlib.util
import os
import re

from setuptools import Extension, setup

with open("CMakeLists.txt", encoding="utf-8") as cmake_file:
    CMAKE = cmake_file.read()
VERSION = re.search(r"^project\(tonvert VERSION ([0-9.]+)", CMAKE, re.M).group(1)


def sources(library):
    """The sources of a library target of CMakeLists.txt."""
    return re.search(r"^add_library\(%s STATIC\n(.*?)\)" % library, CMAKE, re.M | re.S)[1].split()


def pybind11_headers():
    """The folder holding pybind11/pybind11.h."""
    found = importlib.util.find_spec("pybind11")
    places = [os.path.join(place, "include") for place in
              (found.submodule_search_locations or [])] if found else []
    for place in places + ["/usr/include"]:
        if os.path.isfile(os.path.join(place, "pybind11", "pybind11.h")):
            return place
    raise SystemExit("pybind11's headers are missing: pip install pybind11, "
                     "or apt install pybind11-dev")


setup(
    version=VERSION,
    options={"build": {"build_base": "build/setuptools"}},
    packages=["tonvert"],
    package_dir={"tonvert": "python/tonvert"},
    package_data={"tonvert": ["py.typed", "_tonvert.pyi"]},
    ext_modules=[Extension(
        "tonvert._tonvert",
        sources=sources("tonvert_core") + sources("tonvert_cli") + ["python/tonvert_module.cc"],
        include_dirs=["include", "src", pybind11_headers()],
        define_macros=[("TONVERT_VERSION", '"%s"' % VERSION)],
        # Without debug information and symbols, as in the Debian package: the
        # Python's own flags hold -g, which made the module 8.6 MB.
        extra_compile_args=["-std=c++20", "-fvisibility=hidden", "-g0"],
        extra_link_args=["-s"],
        language="c++",
    )],
)
