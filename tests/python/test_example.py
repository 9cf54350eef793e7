"""The examples, the script and the notebook, run as a user would run them."""

import json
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


def test_ammonia_aeration_rule_runs(tmp_path):
    done = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "ammonia_aeration.py"), "--days", "1"],
        capture_output=True, text=True, env={**os.environ, "PYTHONPATH": MODULE_PATH}, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "fixed set point" in done.stdout and "ammonium rule" in done.stdout


def test_oxygen_sweep_notebook_runs(tmp_path):
    # The notebook's code cells in order, as a kernel would run them.
    notebook = json.loads((ROOT / "examples" / "oxygen_sweep.ipynb").read_text())
    code = "\n\n".join("".join(cell["source"]) for cell in notebook["cells"]
                       if cell["cell_type"] == "code")
    code = code.replace("np.linspace(0.5, 3.0, 11)", "np.linspace(0.5, 3.0, 2)")
    assert "np.linspace(0.5, 3.0, 2)" in code
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": MODULE_PATH, "MPLBACKEND": "Agg"},
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "oxygen_sweep.png").read_bytes().startswith(b"\x89PNG")
