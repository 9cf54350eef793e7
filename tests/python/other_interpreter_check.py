"""The module from an interpreter other than the one it was tested with: a
virtual environment of a second Python of the same version (a version
manager's, or another on PATH), first without numpy and pandas, where the
import must say what to install, then with the numpy and pandas of the
testing interpreter's site folder added to it, where the README's example
must run. Skipped, with the reason, when the machine has no second
interpreter of this version (the compiled module and numpy's binaries are
for one version)."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy

# CTest's code for a skipped test (SKIP_RETURN_CODE).
SKIPPED = 77

EXAMPLE = """
import nerola
result = nerola.Plant.default().run(days=1)
print(result.complete, result.dynamic["Permeate_1.C(S_NH)"].iloc[-1] > 0)
"""


def version_of(python):
    done = subprocess.run([python, "-c", "import sys; print(*sys.version_info[:2])"],
                          capture_output=True, text=True)
    return tuple(int(p) for p in done.stdout.split()) if done.returncode == 0 else None


def second_interpreter():
    """Another interpreter of this one's version, or None."""
    this = Path(sys.executable).resolve()
    pyenv_root = os.environ.get("PYENV_ROOT", str(Path.home() / ".pyenv"))
    candidates = sorted(glob.glob(os.path.join(pyenv_root, "versions", "*", "bin", "python3")))
    candidates += [shutil.which(name) for name in ("python3", f"python{sys.version_info[0]}."
                                                    f"{sys.version_info[1]}")]
    for candidate in candidates:
        if not candidate or Path(candidate).resolve() == this:
            continue
        if version_of(candidate) == tuple(sys.version_info[:2]):
            return candidate
    return None


def run_example(python, module_path, cwd):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env["PYTHONPATH"] = module_path
    return subprocess.run([python, "-c", EXAMPLE], cwd=cwd, capture_output=True, text=True,
                          env=env)


def main():
    other = second_interpreter()
    if other is None:
        print(f"skipped: no second Python {sys.version_info[0]}.{sys.version_info[1]} "
              f"beside {sys.executable} on this machine")
        sys.exit(SKIPPED)
    module_path = os.environ["NEROLA_MODULE_PATH"]
    with tempfile.TemporaryDirectory(prefix="nerola-interpreter-") as scratch:
        env_dir = Path(scratch) / "env"
        subprocess.run([other, "-m", "venv", "--without-pip", str(env_dir)], check=True)
        python = str(env_dir / "bin" / "python")
        bare = run_example(python, module_path, scratch)
        if bare.returncode == 0:
            # The interpreter has numpy and pandas of its own: the example ran.
            print(f"{other} has numpy and pandas already")
        elif "nerola needs numpy and pandas in the interpreter" not in bare.stderr:
            sys.exit(f"without numpy and pandas the import said:\n{bare.stderr}")
        purelib = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_paths()"
                                  "['purelib'])"], capture_output=True, text=True, check=True)
        site = Path(numpy.__file__).resolve().parent.parent
        (Path(purelib.stdout.strip()) / "testing-site.pth").write_text(f"{site}\n")
        done = run_example(python, module_path, scratch)
        print(done.stdout, done.stderr, sep="")
        if done.returncode != 0 or done.stdout.split() != ["True", "True"]:
            sys.exit(f"{other} did not run the example")
        print(f"ran from {other} with the numpy and pandas of {site}")


if __name__ == "__main__":
    main()
