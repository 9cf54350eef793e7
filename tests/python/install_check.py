"""`pip install --no-build-isolation .` into a fresh virtual environment (with
the system's packages: numpy, pandas, setuptools), then the README's example
with that environment's interpreter, away from the source and build trees:
the installed package must carry its module and the libraries it runs."""

import subprocess
import sys
import tempfile
import venv
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

EXAMPLE = """
import nerola
result = nerola.Plant.default().run(days=1)
print(result.complete, result.dynamic["Permeate_1.C(S_NH)"].iloc[-1] > 0)
"""


def main():
    with tempfile.TemporaryDirectory(prefix="nerola-install-") as scratch:
        env_dir = Path(scratch) / "env"
        venv.create(env_dir, system_site_packages=True, with_pip=True)
        python = env_dir / "bin" / "python"
        subprocess.run([python, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                        "--no-cache-dir", str(ROOT)], check=True)
        done = subprocess.run([python, "-c", EXAMPLE], cwd=scratch, capture_output=True,
                              text=True)
        print(done.stdout, done.stderr, sep="")
        if done.returncode != 0 or done.stdout.split() != ["True", "True"]:
            sys.exit("the installed package did not run the example")
        location = subprocess.run([python, "-c", "import nerola; print(nerola.__file__)"],
                                  cwd=scratch, capture_output=True, text=True, check=True)
        if not location.stdout.startswith(str(env_dir)):
            sys.exit(f"imported from {location.stdout.strip()}, not from the environment")


if __name__ == "__main__":
    main()
