"""What the package needs of the interpreter that imports it, said in words
before a bare ModuleNotFoundError would: numpy and pandas, and a compiled
module built for this interpreter's version."""

import importlib.util
import sys
from pathlib import Path

_NEEDED = ("numpy", "pandas")


def _this_interpreter():
    version = ".".join(str(part) for part in sys.version_info[:3])
    return f"{sys.executable} (Python {version})"


def check_interpreter():
    missing = [name for name in _NEEDED if importlib.util.find_spec(name) is None]
    if missing:
        names = " and ".join(missing)
        debian = " ".join(f"python3-{name}" for name in missing)
        how = f"{sys.executable} -m pip install {' '.join(missing)}"
        if sys.prefix == "/usr":  # Debian's own interpreter: its packages
            how = f"apt-get install {debian}"
        raise ImportError(
            f"nerola needs {names} in the interpreter {_this_interpreter()}: install "
            f"{'them' if len(missing) > 1 else 'it'} into it ({how})",
            name=missing[0])
    here = Path(__file__).resolve().parent
    if importlib.util.find_spec("nerola._core") is None:
        built = sorted(path.name for path in here.glob("_core*"))
        for_what = (f"is built for another interpreter ({', '.join(built)})" if built
                    else "is not built")
        raise ImportError(
            f"nerola's compiled module {for_what}, not for {_this_interpreter()}: build it "
            f"for this one with `make python PYTHON={sys.executable}` (in the source tree; "
            f"then PYTHONPATH as it prints) or install the package with "
            f"`{sys.executable} -m pip install --no-build-isolation .`",
            name="nerola._core")
