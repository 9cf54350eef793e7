"""nerola.compare against `nerola compare`: the default run and one at
12 degC give the same table from Python as from the command."""

import json
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import nerola

ROOT = Path(__file__).resolve().parents[2]
TEMPERATURES = ["AnaerobicTank.T_Kernel", "AnoxicTank.T_Kernel", "AeratedTank.T_Kernel"]


@pytest.fixture(scope="module")
def cold_out(nerola_exe, default_text, tmp_path_factory):
    folder = tmp_path_factory.mktemp("cold")
    text = default_text
    for name in TEMPERATURES:
        text = re.sub(rf'"{re.escape(name)}" = 15\b', f'"{name}" = 12', text)
    (folder / "plant.toml").write_text(text)
    shutil.copy(ROOT / "examples" / "dry-weather-14d.csv", folder)
    out = folder / "cold12"
    subprocess.run([nerola_exe, "run", str(folder / "plant.toml"), "--quiet", "--out", str(out)],
                   check=True)
    return out


def test_compare_equals_the_commands_table(nerola_exe, cli_out, cold_out, tmp_path):
    page = tmp_path / "compare.html"
    printed = subprocess.run([nerola_exe, "compare", str(cli_out), str(cold_out), "--out", str(page)],
                             check=True, capture_output=True, text=True).stdout
    data = json.loads(re.search(r'<script type="application/json" id="report-data">(.*?)</script>',
                                page.read_text(), re.S).group(1))
    table = data["table"]
    frame = nerola.compare(cli_out, cold_out)
    assert list(frame.columns[1:3]) == table["runs"] == ["out", "cold12"]
    assert [f"{s}/{n}" for s, n in frame.index] == [f"{r['section']}/{r['name']}" for r in table["rows"]]
    expected = np.array([[np.nan if v is None else v for v in r["values"]] for r in table["rows"]])
    np.testing.assert_array_equal(frame.iloc[:, 1:3].to_numpy(dtype=float), expected)
    # The differing inputs come first: the three temperatures.
    assert list(frame.loc["inputs"].index) == sorted(TEMPERATURES)
    assert frame.loc[("inputs", "AeratedTank.T_Kernel"), "% cold12"] == pytest.approx(-20)
    for name in ["EQI", "OCI", "SludgeProductionTSS"]:
        assert name in printed
    assert "NH4-N.p95" in printed


def test_compare_takes_results(default_result):
    frame = nerola.compare(default_result, default_result, labels=["a", "b"])
    assert frame.attrs["experiment"] == "dynamic"
    assert "inputs" not in frame.index.get_level_values("section")
    assert (frame.loc["indices", "diff b"] == 0).all()
    with pytest.raises(ValueError):
        nerola.compare(default_result)
