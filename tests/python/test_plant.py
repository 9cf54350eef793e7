"""Plants from Python: reading descriptions, setting values through the
description reader's checks, series from data frames, the symbol table."""

import math

import numpy as np
import pandas as pd
import pytest

import nerola

from conftest import ROOT


def write_default_series(folder):
    (folder / "dry-weather-14d.csv").write_bytes(
        (ROOT / "examples" / "dry-weather-14d.csv").read_bytes())


def short_run(plant):
    return plant.run(experiment="dynamic", days=0.5).dynamic


@pytest.mark.parametrize("replace, by, words", [
    ("mu_H = 6 ", "mu_HH = 6 ", "unknown parameter 'mu_HH' (did you mean 'mu_H'?)"),
    ("mu_H = 6 ", "mu_H = [6]", "'mu_H' must be a number, not a list"),
    ("[steady]", "[steady", ""),
    ("days = 14 ", "days = -1 ", "'dynamic.days' = -1: must be >= 1e-06 d"),
])
def test_description_errors_carry_their_position(default_text, tmp_path, replace, by, words):
    assert replace in default_text
    # The line of the edit in the file, counted from 1.
    line = default_text[:default_text.index(replace)].count("\n") + 1
    path = tmp_path / "plant.toml"
    path.write_text(default_text.replace(replace, by, 1))
    write_default_series(tmp_path)
    with pytest.raises(nerola.DescriptionError) as error:
        nerola.Plant.from_file(path)
    assert error.value.file == str(path)
    assert error.value.line == line
    assert error.value.column > 0
    assert words in str(error.value)


def test_every_problem_of_a_description_is_listed(default_text):
    text = default_text.replace("mu_H = 6 ", "mu_HH = 6 ").replace("b_H = 0.4 ", "b_H = 'x' ")
    with pytest.raises(nerola.DescriptionError) as error:
        nerola.Plant.from_string(text, name="mine.toml")
    messages = [p[3] for p in error.value.problems]
    assert all(p[0] == "mine.toml" for p in error.value.problems)
    assert any("unknown parameter 'mu_HH'" in m for m in messages)
    assert any("'b_H' must be a number" in m for m in messages)
    assert any("missing parameter 'mu_H'" in m for m in messages)


def test_a_missing_file_is_a_description_error(tmp_path):
    with pytest.raises(nerola.DescriptionError, match="cannot open"):
        nerola.Plant.from_file(tmp_path / "none.toml")


def test_from_file_reads_the_series_beside_it(default_text, tmp_path):
    (tmp_path / "plant.toml").write_text(default_text)
    write_default_series(tmp_path)
    plant = nerola.Plant.from_file(tmp_path / "plant.toml")
    assert plant.name == str(tmp_path / "plant.toml")
    assert short_run(plant).equals(short_run(nerola.Plant.default()))


@pytest.mark.parametrize("name", ["mu_H", "AnaerobicTank.Vol", "OxygenController.SetPoint",
                                  "Municipality_1.Inflow(H2O)"])
def test_values_read_as_the_description_gives_them(name):
    assert nerola.Plant.default()[name] == {
        "mu_H": 6, "AnaerobicTank.Vol": 40, "OxygenController.SetPoint": 2,
        "Municipality_1.Inflow(H2O)": 450}[name]


@pytest.mark.parametrize("name, value, error, words", [
    ("mu_HH", 6, KeyError, "unknown parameter 'mu_HH' (did you mean 'mu_H'?)"),
    ("OxygenController.SetPiont", 2, KeyError, "(did you mean 'OxygenController.SetPoint'?)"),
    ("AnaerobicTank.Kinetics.mu_H", 6, KeyError, "set 'mu_H' instead"),
    ("AeratedTank.C(X_H)", 1, KeyError, "is computed by the plant; it cannot be set"),
    ("AnaerobicTank.Vol", 0, ValueError, "'AnaerobicTank.Vol' = 0: must be > 0 m3"),
    ("Y_H", -0.1, ValueError, "'Y_H' = -0.1: must be in (0, 1)"),
    ("mu_H", math.nan, ValueError, "'mu_H' is not a finite number"),
    ("Municipality_1.Inflow(S_NH)", -1, ValueError, "= -1: must be >= 0 g/m3"),
    ("OxygenController.IntegralTime", 0, ValueError, "'OxygenController.IntegralTime' = 0: must be > 0 d"),
])
def test_bad_values_are_rejected_with_the_readers_words(name, value, error, words):
    plant = nerola.Plant.default()
    with pytest.raises(error) as raised:
        plant[name] = value
    assert words in str(raised.value)
    # The message is the reader's, without positions in a text the user never saw.
    assert not str(raised.value).startswith("default:")
    assert plant["mu_H"] == 6 and plant["AnaerobicTank.Vol"] == 40


@pytest.mark.parametrize("name", ["mu_HH", "AeratedTank.C(X_H)"])
def test_reading_a_name_without_a_value_raises_key_error(name):
    with pytest.raises(KeyError):
        nerola.Plant.default()[name]


@pytest.mark.parametrize("written, edited, name, value", [
    ("mu_H = 6 ", "mu_H = 5 ", "mu_H", 5),
    # A dotted key is a sub-table in TOML: the value set replaces it.
    ('"AnaerobicTank.Vol" = 40', "AnaerobicTank.Vol = 35", "AnaerobicTank.Vol", 35),
    ('"OxygenController.SetPoint" = 2', '"OxygenController.SetPoint" = 1.5',
     "OxygenController.SetPoint", 1.5),
])
def test_a_value_set_gives_the_plant_of_the_edited_file(default_text, written, edited, name,
                                                        value):
    assert written in default_text
    from_file = nerola.Plant.from_string(default_text.replace(written, edited, 1),
                                         base_dir=ROOT / "examples")
    plant = nerola.Plant.from_string(
        default_text.replace(written, edited.split(" =")[0] + " = 1", 1),
        base_dir=ROOT / "examples")
    plant[name] = value
    plant[name] = value  # set twice: still one value
    assert plant[name] == value
    assert short_run(plant).equals(short_run(from_file))


def test_a_copy_is_independent():
    plant = nerola.Plant.default()
    copy = plant.copy()
    copy["OxygenController.SetPoint"] = 1.5
    assert plant["OxygenController.SetPoint"] == 2
    assert copy["OxygenController.SetPoint"] == 1.5
    result = copy.run(experiment="dynamic", days=0.5).dynamic
    assert (result["OxygenController.SetPoint"] == 1.5).all()


def test_non_numbers_are_refused():
    with pytest.raises(TypeError):
        nerola.Plant.default()["mu_H"] = "6"
    with pytest.raises(TypeError):
        nerola.Plant.default()["mu_H"] = True


def read_default_series():
    # pandas reads floats exactly only when asked to.
    return pd.read_csv(ROOT / "examples" / "dry-weather-14d.csv", index_col=0,
                       float_precision="round_trip")


def test_a_series_from_a_frame_drives_the_run_like_its_file():
    plant = nerola.Plant.default()
    plant.set_series(read_default_series())
    assert short_run(plant).equals(short_run(nerola.Plant.default()))


def test_a_changed_series_reaches_the_run():
    series = read_default_series()
    series.iloc[:, 0] = 300.0  # the influent flow
    plant = nerola.Plant.default()
    plant.set_series(series)
    run = plant.run(experiment="dynamic", days=0.5, variables=["Municipality_1.Inflow(H2O)"])
    assert (run.dynamic["Municipality_1.Inflow(H2O)"] == 300).all()
    plant.set_series(None)
    run = plant.run(experiment="dynamic", days=0.5, variables=["Municipality_1.Inflow(H2O)"])
    assert (run.dynamic["Municipality_1.Inflow(H2O)"] == 450).all()


def with_empty_cell(series):
    series.iloc[2, 1] = np.nan  # row 2: line 4 of the series
    return series


def with_misspelt_column(series):
    return series.rename(columns={series.columns[0]: "Municipality_1.Inflow(H2OO)"})


@pytest.mark.parametrize("change, words", [
    (with_empty_cell, ":4:"),
    (with_misspelt_column, "(did you mean 'Municipality_1.Inflow(H2O)'?)"),
])
def test_a_bad_series_names_its_line_and_keeps_the_plant(change, words):
    series = change(read_default_series())
    plant = nerola.Plant.default()
    with pytest.raises(nerola.DescriptionError) as error:
        plant.set_series(series)
    assert words in str(error.value)
    assert short_run(plant).equals(short_run(nerola.Plant.default()))


def test_symbols_list_the_table():
    table = nerola.symbols()
    assert list(table.columns) == ["name", "array", "index", "unit", "filled_by", "plant_unit",
                                   "minimum", "maximum", "valid_range", "description"]
    f_x_i = table[table["name"] == "f_X_I"].iloc[0]
    assert (f_x_i["minimum"], f_x_i["maximum"], f_x_i["valid_range"]) == (0, 1, "[0, 1]")
    mu_h = table[table["name"] == "mu_H"].iloc[0]
    assert (mu_h["array"], mu_h["unit"], mu_h["plant_unit"]) == ("Params", "1/d", "Plant")
    assert table["name"].is_unique
    assert len(table[table["array"] == "States"]) > 0
