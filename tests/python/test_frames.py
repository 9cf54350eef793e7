"""The plant as pandas and numpy users expect it: a mapping of names, design
names and initial values, descriptions on a base, the series read back and
given with any time index, the plant written out as TOML that runs the same,
the summary as one flat frame, units beside the tables."""

import subprocess

import numpy as np
import pandas as pd
import pytest

import nerola

from conftest import ROOT

SERIES = ROOT / "examples" / "dry-weather-14d.csv"


def test_a_plant_is_a_mapping_of_its_names():
    plant = nerola.Plant.default()
    names = plant.keys()
    assert names[:2] == list(plant)[:2] and len(plant) == len(names)
    assert "mu_H" in names and "OxygenController.SetPoint" in names
    # Read, though not listed: design names and initial values.
    for name in ("mu_H", "Temperature", "AeratedTank.Volume", "initial.AeratedTank.V"):
        assert name in plant
    assert "AeratedTank.Kinetics.mu_H" not in plant and "mu_HH" not in plant and 3 not in plant
    assert plant.get("mu_HH") is None and plant.get("mu_HH", 1.5) == 1.5
    assert plant.get("mu_H") == 6
    assert dict(plant.items())["K_A"] == 4


def test_design_names_and_initial_values_read_and_set():
    plant = nerola.Plant.default()
    assert plant["Temperature"] == 15
    assert plant["AeratedTank.Volume"] == plant["initial.AeratedTank.V"] == 80
    plant["Temperature"] = 12
    assert [plant[f"{t}.T_Kernel"] for t in ("AnaerobicTank", "AnoxicTank", "AeratedTank")] == [12] * 3
    # One member set apart: the others keep the design name's value.
    plant["AnoxicTank.T_Kernel"] = 10
    assert plant["AeratedTank.T_Kernel"] == 12
    with pytest.raises(KeyError, match="its members differ"):
        plant["Temperature"]
    plant["AeratedTank.Volume"] = 90
    assert plant["initial.AeratedTank.V"] == 90
    plant["initial.AnoxicTank.S_NH"] = 3
    assert plant["initial.AnoxicTank.S_NH"] == 3
    with pytest.raises(ValueError, match="at or below 'V_Min_Aerated'"):
        plant["AeratedTank.Volume"] = 70
    assert plant["AeratedTank.Volume"] == 90


def test_a_misspelt_name_suggests_the_name_it_starts():
    with pytest.raises(KeyError, match=r"did you mean 'AeratedTank.Volume'"):
        nerola.Plant.default()["AeratedTank.Vol"] = 85


def test_a_description_on_a_base_runs_as_the_default_edited(tmp_path):
    short = nerola.Plant.from_string('base = "default"\n[inputs]\nTemperature = 11\n')
    full = nerola.Plant.default()
    full["Temperature"] = 11
    a = short.run(experiment="dynamic", days=0.5).dynamic
    b = full.run(experiment="dynamic", days=0.5).dynamic
    pd.testing.assert_frame_equal(a, b, check_exact=True)
    # Set from Python where the short text has no section yet.
    short["mu_H"] = 5
    assert short["mu_H"] == 5 and short["AeratedTank.T_Kernel"] == 11


def test_the_series_reads_back_as_the_file_has_it():
    series = nerola.Plant.default().series
    expected = pd.read_csv(SERIES, index_col=0, float_precision="round_trip")
    assert series.index.name == "time"
    np.testing.assert_array_equal(series.index.to_numpy(), expected.index.to_numpy())
    np.testing.assert_array_equal(series.to_numpy(), expected.to_numpy())
    assert [c.split(" [")[0] for c in expected.columns] == list(series.columns)
    assert series.attrs["units"]["Municipality_1.Inflow(H2O)"] == "m3/d"
    plant = nerola.Plant.default()
    plant.set_series(None)
    assert plant.series is None


def days_index(kind, days):
    if kind == "float":
        return pd.Index(days)
    if kind == "timedelta":
        return pd.to_timedelta(days, unit="D")
    return pd.Timestamp("2024-03-01 06:00") + pd.to_timedelta(days, unit="D")


@pytest.mark.parametrize("kind", ["float", "timedelta", "datetime"])
def test_set_series_takes_any_time_index(kind):
    days = np.array([0, 0.25, 0.5, 1.0])
    frame = pd.DataFrame({"Municipality_1.Inflow(H2O)": [400.0, 500, 450, 420]},
                         index=days_index(kind, days))
    plant = nerola.Plant.default()
    plant.set_series(frame)
    np.testing.assert_array_equal(plant.series.index.to_numpy(), days)
    np.testing.assert_array_equal(plant.series["Municipality_1.Inflow(H2O)"], frame.iloc[:, 0])


def test_set_series_takes_a_time_column_and_checks_as_the_file_reader():
    frame = pd.read_csv(SERIES, float_precision="round_trip")  # no index_col: a column "time [d]"
    plant = nerola.Plant.default()
    plant.set_series(frame)
    pd.testing.assert_frame_equal(plant.series, nerola.Plant.default().series, check_exact=True)
    with pytest.raises(nerola.DescriptionError, match="does not increase"):
        plant.set_series(pd.DataFrame({"AeratedTank.J1": [0.4, 0.4]}, index=[1.0, 0.5]))
    with pytest.raises(TypeError, match="must be the time"):
        plant.set_series(pd.DataFrame({"AeratedTank.J1": [0.4]}, index=["monday"]))


def run_files(nerola_exe, description, out):
    subprocess.run([nerola_exe, "run", str(description), "--quiet", "--out", str(out)], check=True)
    return read_results(out)


def read_results(out):
    files = {name: (out / name).read_bytes() for name in ("steady.csv", "dynamic.csv")}
    # Run-to-run: the wall-clock times; the description's name differs too.
    files["summary.json"] = [line for line in (out / "summary.json").read_text().splitlines()
                             if '"wall_seconds"' not in line and '"description": ' not in line]
    return files


@pytest.mark.parametrize("make", ["default", "edited", "on a base", "own series"])
def test_to_toml_runs_to_the_same_results(nerola_exe, tmp_path, make):
    plant = (nerola.Plant.from_string('base = "default"\n[inputs]\nWasteFlow = 5.5\n')
             if make == "on a base" else nerola.Plant.default())
    if make == "edited":
        plant["Temperature"] = 13
        plant["AeratedTank.Volume"] = 85
    if make == "own series":
        series = plant.series.iloc[::3]
        plant.set_series(series * 1.1)
    result = plant.run()
    result.write(tmp_path / "python")
    (tmp_path / "written").mkdir()
    plant.to_toml(tmp_path / "written" / "plant.toml")
    assert read_results(tmp_path / "python") == run_files(
        nerola_exe, tmp_path / "written" / "plant.toml", tmp_path / "cli")
    # The file reads back as the plant it was written from.
    again = nerola.Plant.from_file(tmp_path / "written" / "plant.toml")
    assert again.items() == plant.items()


def test_the_summary_is_one_flat_frame_with_units(default_result):
    frame = default_result.summary_frame
    assert list(frame.columns) == ["quantity", "experiment", "value", "unit", "label", "limit"]
    assert set(frame.experiment) == {"steady", "dynamic"}
    row = frame[(frame.quantity == "Permeate_1.COD") & (frame.experiment == "dynamic")].iloc[0]
    entry = default_result.summary["experiments"]["dynamic"]["averages"]["Permeate_1.COD"]
    assert row.value == entry["value"] and row.unit == entry["unit"] == "g COD/m3"
    assert row.label == "Effluent COD" and row.limit > 0
    wide = frame.pivot(index="quantity", columns="experiment", values="value")
    assert wide.loc["Permeate_1.COD", "dynamic"] == row.value
    # Units beside the table survive what the frame's attrs do not.
    units = default_result.units("dynamic")
    doubled = default_result.dynamic * 2
    assert units["Permeate_1.COD"] == default_result.dynamic.attrs["units"]["Permeate_1.COD"]
    assert units["time"] == "d" and not doubled.attrs
    assert set(doubled.columns) <= set(units.index)


def test_symbols_describe_themselves_and_list_the_design_names():
    table = nerola.symbols()
    assert "description" in table.columns
    inflow = table.set_index("name").loc["Municipality_1.Inflow(H2O)"]
    assert "flow" in inflow.description
    design = table[table.array == "design"].set_index("name")
    assert "AeratedTank.T_Kernel" in design.loc["Temperature", "description"]
    assert design.loc["Temperature", "valid_range"] == "[0, 50]"
    assert design.loc["WasteFlow", "unit"] == "m3/d"
