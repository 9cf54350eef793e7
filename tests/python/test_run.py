"""Runs from Python against `nerola run`: the same numbers, the same files,
partial results of a failed run, the run's own options."""

import csv
import json
import shutil
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from pathlib import Path

import nerola

ROOT = Path(__file__).resolve().parents[2]


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def without_wall_time(summary):
    """The summary without the only figure that differs from run to run."""
    summary = json.loads(json.dumps(summary))
    for experiment in summary["experiments"].values():
        experiment["stats"].pop("wall_seconds")
    return summary


@pytest.mark.parametrize("experiment", ["steady", "dynamic"])
def test_tables_equal_the_programs_csv_in_its_precision(default_result, cli_out, experiment):
    frame = getattr(default_result, experiment)
    header, rows = read_csv(cli_out / f"{experiment}.csv")
    units = frame.attrs["units"]
    assert header == ["time [d]"] + [f"{name} [{units[name]}]" for name in frame.columns]
    assert len(rows) == len(frame)
    # The program writes 10 significant digits: the frame, written the same
    # way, must give the same text cell for cell.
    for row, (time, values) in zip(rows, frame.iterrows()):
        assert row == ["%.10g" % time] + ["%.10g" % v for v in values]


def test_write_leaves_the_files_of_the_program(default_result, cli_out, tmp_path):
    default_result.write(tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in cli_out.iterdir())
    for name in ("steady.csv", "dynamic.csv"):
        assert (tmp_path / name).read_bytes() == (cli_out / name).read_bytes(), name
    mine = json.loads((tmp_path / "summary.json").read_text())
    theirs = json.loads((cli_out / "summary.json").read_text())
    assert without_wall_time(mine) == without_wall_time(theirs)
    assert mine == default_result.summary
    assert "<html" in (tmp_path / "report.html").read_text()


def test_write_replaces_an_earlier_runs_files(default_result, tmp_path):
    default_result.write(tmp_path)
    steady_only = nerola.Plant.default().run(experiment="steady")
    steady_only.write(tmp_path)
    assert not (tmp_path / "dynamic.csv").exists()
    assert json.loads((tmp_path / "summary.json").read_text())["experiments"].keys() == {"steady"}


def test_report_writes_one_page(default_result, tmp_path):
    default_result.report(tmp_path / "page.html")
    assert "<html" in (tmp_path / "page.html").read_text()
    assert [p.name for p in tmp_path.iterdir()] == ["page.html"]


def test_frames_carry_units_and_time_in_days(default_result):
    for frame in (default_result.steady, default_result.dynamic):
        units = frame.attrs["units"]
        assert units["time"] == "d"
        assert set(frame.columns) <= set(units)
        assert units["Permeate_1.COD"] == "g COD/m3"
        assert frame.index.name == "time"
        assert frame.index.is_monotonic_increasing
    assert default_result.dynamic.index[-1] == pytest.approx(14.0)
    assert default_result.complete
    assert default_result.summary["complete"] is True


def test_balances_are_a_frame_per_experiment(default_result):
    assert default_result.balances.keys() == {"steady", "dynamic"}
    balance = default_result.balances["dynamic"]
    assert list(balance.index) == ["water", "COD", "N", "P"]
    assert balance.loc["N", "unit"] == "kg N"
    summary_terms = default_result.summary["experiments"]["dynamic"]["balances"]["quantities"]
    assert balance.loc["P", "influent"] == summary_terms[3]["influent"]


def test_permit_and_indices_are_frames_of_the_summary(default_result):
    permit = default_result.permit["dynamic"]
    # The description's order, keyed as studies name them.
    assert list(permit.index[:3]) == ["COD.average", "COD.maximum", "BOD.average"]
    p95 = permit.loc["NH4-N.p95"]
    assert p95["percentile"] == 95 and p95["limit"] == 4 and bool(p95["met"])
    limits = default_result.summary["experiments"]["dynamic"]["permit"]["limits"]
    assert p95["value"] == limits["NH4-N.p95"]["value"]
    assert permit.attrs["window"] == {"start_day": 7, "end_day": 14}
    indices = default_result.indices["dynamic"]
    assert indices.loc["EQI", "unit"] == "kg PU/d"
    assert indices.loc["SludgeProductionTSS", "value"] == (
        default_result.summary["experiments"]["dynamic"]["indices"]["SludgeProductionTSS"]["value"])


def unprotected_plant():
    """The default plant without level control and protection."""
    examples = Path(__file__).resolve().parents[2] / "examples"
    text = (examples / "nerola3.toml").read_text()
    for section in ("[level_control]", "[protection]"):
        text = text.replace(section + "\nenabled = true", section + "\nenabled = false")
    return nerola.Plant.from_string(text, base_dir=examples)


def test_a_failed_run_returns_what_it_computed():
    # A permeate demand above the net inflow drains the aerated tank to its
    # minimum volume and, without protection, stops the Steady State; the
    # Dynamic cannot start.
    plant = unprotected_plant()
    plant["AeratedTank.J1"] = 0.5
    result = plant.run()
    assert not result.complete
    assert "minimum volume" in result.message
    assert "dynamic: not run" in result.message
    assert result.summary["complete"] is False
    assert result.summary["experiments"]["steady"]["complete"] is False
    assert len(result.steady) > 0
    assert result.steady.index[0] == 0
    assert result.dynamic is None


def test_a_controller_runs_from_python():
    # Ammonia-based aeration: the oxygen set point follows the aerated tank's
    # NH4-N, within its limits; the summary names the controller's state.
    examples = Path(__file__).resolve().parents[2] / "examples"
    text = (examples / "nerola3.toml").read_text() + """
[[controller]]
name = "ammonia"
kind = "pi"
measure = "AeratedTank.C(S_NH)"
output = "OxygenController.SetPoint"
set_point = 0.5
gain = -1
integral_time = 0.1
min_output = 0.5
max_output = 3
"""
    result = nerola.Plant.from_string(text, base_dir=examples).run(experiment="dynamic", days=1)
    assert result.complete, result.message
    states = result.summary["experiments"]["dynamic"]["final_control_states"]
    assert "ammonia.integral" in states


def test_run_options_choose_experiment_length_rows_and_columns():
    variables = ["Permeate_1.COD", "totalSRT"]
    result = nerola.Plant.default().run(experiment="dynamic", days=1, output_interval=0.25,
                                        variables=variables)
    assert result.steady is None
    assert list(result.dynamic.columns) == variables
    np.testing.assert_allclose(result.dynamic.index, [0, 0.25, 0.5, 0.75, 1.0])
    assert result.dynamic.attrs["units"]["totalSRT"] == "d"


@pytest.mark.parametrize("options, words", [
    ({"experiment": "wet"}, "experiment must be one of"),
    # The command line's rules and words for --days.
    ({"days": 0}, "'days' = 0: must be >= 1e-06 d (the length of a run)"),
    ({"days": 1e-200}, "'days' = 1e-200: must be >= 1e-06 d"),
    ({"days": float("nan")}, "'days' is not a finite number"),
    ({"output_interval": 0}, "'output.interval' = 0: must be > 0 d"),
    ({"variables": ["Permeate_1.CODD"]},
     "unknown output variable 'Permeate_1.CODD' (did you mean 'Permeate_1.COD'?)"),
])
def test_bad_run_options_raise_value_error(options, words):
    with pytest.raises(ValueError) as error:
        nerola.Plant.default().run(**options)
    assert words in str(error.value)


@pytest.mark.parametrize("options, words", [
    ({"days": "3"}, "'days' must be a number of days, not str '3'"),
    ({"days": True}, "'days' must be a number of days, not bool True"),
    ({"output_interval": "1"}, "'output_interval' must be a number of days, not str '1'"),
    ({"variables": [1]}, "an output variable must be a name (a string), not int 1"),
])
def test_run_options_of_another_type_raise_type_error(options, words):
    with pytest.raises(TypeError) as error:
        nerola.Plant.default().run(**options)
    assert words in str(error.value)


@pytest.mark.parametrize("shift, words", [
    (100, "series runs from day 100"),
    (-100, "series runs from day -100"),
])
def test_a_series_wholly_beside_the_run_is_refused_as_on_the_command_line(shift, words):
    plant = nerola.Plant.default()
    series = pd.read_csv(ROOT / "examples" / "dry-weather-14d.csv", index_col=0,
                         float_precision="round_trip")
    series.index = series.index + shift
    plant.set_series(series)
    with pytest.raises(nerola.DescriptionError) as error:
        plant.run(experiment="dynamic", days=1)
    assert words in str(error.value)


def test_runs_from_two_threads_take_turns():
    # One loaded plant library serves one run at a time: runs started
    # together must each give the answer they give alone.
    import threading

    alone = nerola.Plant.default().run(experiment="dynamic", days=0.5).dynamic
    results = [None, None]

    def run(i):
        results[i] = nerola.Plant.default().run(experiment="dynamic", days=0.5).dynamic

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for frame in results:
        assert frame.equals(alone)


def test_runs_of_a_session_reuse_the_records_of_its_first():
    # The libraries never free a record they make: a session that made new
    # ones for every run would grow by their size run after run.
    from nerola import _core

    plant = nerola.Plant.default()
    plant.run(days=0.5)
    made = _core._records_created()
    for experiment in ("steady", "dynamic", "both"):
        plant.run(experiment=experiment, days=0.5)
    plant.simulate(start="initial").run_until(0.25)
    assert _core._records_created() == made


def test_a_missing_plant_library_raises_load_error(tmp_path, monkeypatch):
    monkeypatch.setenv("NEROLA_LIB_DIR", str(tmp_path))
    with pytest.raises(nerola.LoadError):
        nerola.Plant.default().run(days=1)


# A Steady State that never settles and would run for minutes; Ctrl-C half a
# second in. Run in an interpreter of its own, which the signal reaches alone.
_INTERRUPTED_RUN = r"""
import os, signal, threading, time
import nerola

plant = nerola.Plant.from_string(open(os.environ["DESCRIPTION"]).read()
                                 .replace("tolerance = 1e-4 ", "tolerance = 1e-300 ")
                                 .replace("max_days = 400", "max_days = 1000000")
                                 .replace("interval = 0.041666666666666664", "interval = 10"),
                                 base_dir=os.path.dirname(os.environ["DESCRIPTION"]))
threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
try:
    plant.run(experiment="steady")
    print("ran to the end")
except KeyboardInterrupt:
    print("KeyboardInterrupt")
"""


def test_ctrl_c_stops_a_run_and_raises_keyboard_interrupt():
    import os
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-c", _INTERRUPTED_RUN], capture_output=True, text=True,
                          env={**os.environ, "DESCRIPTION": str(ROOT / "examples" / "nerola3.toml")},
                          timeout=60)
    assert done.stdout.strip() == "KeyboardInterrupt", done.stdout + done.stderr
