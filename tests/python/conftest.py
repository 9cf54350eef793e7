"""What the Python module's tests share: the `nerola` program they compare
with, and the default plant's run from both, made once per session."""

import os
import subprocess
from pathlib import Path

import pytest

import nerola

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def nerola_exe():
    exe = os.environ.get("NEROLA_EXE")
    if not exe:
        pytest.fail("NEROLA_EXE must name the nerola program (CTest sets it)")
    return exe


@pytest.fixture(scope="session")
def cli_out(nerola_exe, tmp_path_factory):
    """The folder `nerola run --out` filled for the default plant."""
    out = tmp_path_factory.mktemp("cli") / "out"
    subprocess.run([nerola_exe, "run", "--quiet", "--out", str(out)], check=True)
    return out


@pytest.fixture(scope="session")
def default_result():
    return nerola.Plant.default().run()


@pytest.fixture(scope="session")
def default_text():
    return (ROOT / "examples" / "nerola3.toml").read_text()
