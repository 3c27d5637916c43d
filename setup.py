"""Builds the `magmarin` Python package: the extension magmarin._core is the CMake target
magmarin_python (python/CMakeLists.txt), built here in a tree of its own; the pure-Python files come
from python/magmarin. Options by environment:

  MAGMARIN_CMAKE_BUILD_DIR  an existing configured CMake tree to build the target in (no configure)
  MAGMARIN_BUILD_JOBS       parallel compile jobs (default: the machine's cores)
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
(ROOT / "build-python").mkdir(exist_ok=True)


def version():
    """The program's version, as `magmarin --version` prints it."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(Magmarin VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        given = os.environ.get("MAGMARIN_CMAKE_BUILD_DIR")
        tree = Path(given).resolve() if given else Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("MAGMARIN_BUILD_JOBS") or str(os.cpu_count() or 1)
        if not given:
            args = ["-DCMAKE_BUILD_TYPE=Release", f"-DMAGMARIN_PYTHON={sys.executable}", "-DMAGMARIN_BUILD_TESTS=OFF",
                    "-DMAGMARIN_BUILD_BENCH=OFF", "-DMAGMARIN_BUILD_GUI=OFF"]
            if shutil.which("ninja"):
                args += ["-G", "Ninja"]
            if shutil.which("ccache"):
                args.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
            subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(tree), *args])
        subprocess.check_call(["cmake", "--build", str(tree), "--target", "magmarin_python", "-j", jobs])
        built = sorted((tree / "python" / "magmarin").glob("_core*.so"))
        if not built:
            raise RuntimeError(f"the build tree {tree} made no magmarin._core (are python3-dev and pybind11-dev installed?)")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[0], target)
        # The shipped data (data/experiments, data/dsets) the build tree copied beside the module:
        # the wheel carries it in magmarin/data, where the package looks first.
        data = tree / "python" / "magmarin" / "data"
        if data.is_dir() and not self.inplace:
            shutil.copytree(data, target.parent / "data", dirs_exist_ok=True)


setup(
    version=version(),
    packages=["magmarin"],
    package_dir={"": "python"},
    ext_modules=[CMakeExtension("magmarin._core")],
    cmdclass={"build_ext": CMakeBuild},
    # Not build/: the command line's own tree (scripts/run.sh) lives there.
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
    zip_safe=False,
)
