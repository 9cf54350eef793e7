"""The compiled module of the package `nerola` is built by CMake with the release
preset, as `make python` builds it; this packs it with the Python package
and the model libraries (plant, boundaries, calculated variables) it loads
from its own lib/ folder."""

import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
BUILD = ROOT / "build" / "release"
# setuptools' own intermediate files, beside the CMake build folders rather
# than in the source tree.
SETUPTOOLS_BUILD = ROOT / "build" / "setuptools"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (BUILD / "build.ninja").exists():
            subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "nerola_python"],
                       cwd=ROOT, check=True)
        module = Path(self.get_ext_fullpath(ext.name))
        module.parent.mkdir(parents=True, exist_ok=True)
        built = sorted((BUILD / "python" / "nerola").glob("_core*.so"))
        if not built:
            raise RuntimeError(f"the build left no module in {BUILD / 'python' / 'nerola'}")
        shutil.copyfile(built[0], module)
        libraries = module.parent / "lib"
        libraries.mkdir(exist_ok=True)
        for library in (BUILD / "lib").glob("*.so"):
            shutil.copyfile(library, libraries / library.name)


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
