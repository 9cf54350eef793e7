"""The example scripts run as a user would run them."""

import os
import subprocess
import sys
from pathlib import Path

import nerola
from conftest import ROOT

# The example imports the module these tests import, wherever they run from.
MODULE_PATH = str(Path(nerola.__file__).resolve().parent.parent)


def test_oxygen_sweep_saves_its_figure(tmp_path):
    figure = tmp_path / "sweep.png"
    done = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "oxygen_sweep.py"), "--out", str(figure),
         "--points", "3"],
        capture_output=True, text=True, env={**os.environ, "PYTHONPATH": MODULE_PATH}, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert figure.read_bytes().startswith(b"\x89PNG")
    assert done.stdout.count("set point") == 3
