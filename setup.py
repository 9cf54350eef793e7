"""The compiled module of the package `nerola` is built by CMake with the release
preset for the interpreter that runs this, as `make python PYTHON=...` builds
it; this packs it with the Python package and the model libraries (plant,
boundaries, calculated variables) it loads from its own lib/ folder."""

import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# Debian's interpreter shares the release build; another (a venv of a
# version manager's Python) gets a build folder of its own, as with `make
# python`. A venv's interpreter is told by the interpreter it was made from.
_DEBIAN_PYTHON = Path("/usr/bin/python3")
_BASE_PYTHON = Path(getattr(sys, "_base_executable", sys.executable)).resolve()
_FOR_DEBIAN = _DEBIAN_PYTHON.exists() and _BASE_PYTHON == _DEBIAN_PYTHON.resolve()
BUILD = ROOT / "build" / ("release" if _FOR_DEBIAN else f"python-{sys.implementation.cache_tag}")
# setuptools' own intermediate files, beside the CMake build folders rather
# than in the source tree.
SETUPTOOLS_BUILD = ROOT / "build" / "setuptools"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (BUILD / "build.ninja").exists():
            configure = ["cmake", "--preset", "release"]
            if not _FOR_DEBIAN:
                configure += ["-B", str(BUILD), f"-DPython_EXECUTABLE={sys.executable}",
                              "-DNEROLA_BUILD_BENCH=OFF"]
            subprocess.run(configure, cwd=ROOT, check=True)
        subprocess.run(["cmake", "--build", str(BUILD), "--target", "nerola_python"], cwd=ROOT,
                       check=True)
        module = Path(self.get_ext_fullpath(ext.name))
        module.parent.mkdir(parents=True, exist_ok=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = sorted((BUILD / "python" / "nerola").glob(f"_core{suffix}"))
        if not built:
            raise RuntimeError(f"the build left no module in {BUILD / 'python' / 'nerola'}")
        shutil.copyfile(built[0], module)
        libraries = module.parent / "lib"
        libraries.mkdir(exist_ok=True)
        for library in (BUILD / "lib").glob("*.so"):
            shutil.copyfile(library, libraries / library.name)
        # Studies run in the program (built with the module), never in a
        # fork of the interpreter.
        program = module.parent / "bin" / "nerola"
        program.parent.mkdir(exist_ok=True)
        shutil.copy2(BUILD / "bin" / "nerola", program)


SETUPTOOLS_BUILD.mkdir(parents=True, exist_ok=True)
setup(
    packages=["nerola"],
    package_dir={"nerola": "host/python/nerola"},
    ext_modules=[Extension("nerola._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "build": {"build_base": str(SETUPTOOLS_BUILD.relative_to(ROOT))},
        "egg_info": {"egg_base": str(SETUPTOOLS_BUILD.relative_to(ROOT))},
    },
)
