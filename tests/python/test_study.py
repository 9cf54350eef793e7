"""nerola.study: the study of `nerola study`, driven from Python, its table as
a data frame. The runs are short (half a day of the Dynamic after the Steady
State) so that a study of a few runs takes a moment."""

import os
import threading
from pathlib import Path

import pandas as pd
import pytest

import nerola

ROOT = Path(__file__).resolve().parents[2]

TN = "dynamic.Permeate_1.TN"
ENERGY = "dynamic.EnergyPerVolume"
SHORT = {"experiments": "both", "days": 0.5}


def _no_children_left():
    """No worker process of this one is left running or unreaped."""
    try:
        os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        return True
    return False


@pytest.fixture(scope="module")
def grid():
    """Four runs: two set points times two growth rates, on a plant with a
    value set from Python."""
    plant = nerola.Plant.default()
    plant["b_AUT"] = 0.17
    frame = nerola.study(
        plant,
        {"OxygenController.SetPoint": [1.0, 2.5], "mu_AUT": [0.8, 1.0]},
        method="grid",
        outputs=[TN, {"name": ENERGY, "max": 0.19}],
        workers=2,
        **SHORT,
    )
    return plant, frame


def test_grid_table(grid):
    _, frame = grid
    assert list(frame.columns) == ["OxygenController.SetPoint", "mu_AUT", TN, ENERGY, "status",
                                   "message", "seconds"]
    assert list(frame.index) == [0, 1, 2, 3]
    assert frame.index.name == "sample"
    # Every combination, the last factor fastest.
    assert frame[["OxygenController.SetPoint", "mu_AUT"]].values.tolist() == [
        [1.0, 0.8], [1.0, 1.0], [2.5, 0.8], [2.5, 1.0]]
    assert (frame["status"] == "ok").all()
    assert frame[[TN, ENERGY]].notna().all().all()
    analysis = frame.attrs["analysis"]
    assert analysis["method"] == "grid"
    assert analysis["runs"]["ok"] == 4 and analysis["runs"]["complete"]
    assert [f["name"] for f in analysis["factors"]] == ["OxygenController.SetPoint", "mu_AUT"]


def test_factor_values_reach_the_plant(grid):
    plant, frame = grid
    # More oxygen costs energy: the set point reached the runs.
    low, high = frame[frame["OxygenController.SetPoint"] == 1.0], frame[
        frame["OxygenController.SetPoint"] == 2.5]
    assert (high[ENERGY].values > low[ENERGY].values).all()
    # A sample is the plant's own run with its values set, value set from
    # Python included, to the last digit of the table.
    row = frame.loc[2]
    single = plant.copy()
    single["OxygenController.SetPoint"] = row["OxygenController.SetPoint"]
    single["mu_AUT"] = row["mu_AUT"]
    result = single.run(experiment="both", days=0.5)
    averages = result.summary["experiments"]["dynamic"]["averages"]
    assert row[TN] == averages["Permeate_1.TN"]["value"]
    assert row[ENERGY] == averages["EnergyPerVolume"]["value"]
    # Without the value set from Python the numbers differ.
    unset = nerola.Plant.default()
    unset["OxygenController.SetPoint"] = row["OxygenController.SetPoint"]
    unset["mu_AUT"] = row["mu_AUT"]
    other = unset.run(experiment="both", days=0.5).summary["experiments"]["dynamic"]
    assert other["averages"]["Permeate_1.TN"]["value"] != row[TN]


def test_one_worker_and_two_give_the_same_table():
    args = dict(factors={"OxygenController.SetPoint": {"distribution": "uniform", "min": 0.5,
                                                       "max": 3},
                         "WasteFlow": {"names": ["WasteTimer.Output1", "WasteTimer.Output2"],
                                       "levels": [5, 6, 7]}},
                method="lhs", samples=5, seed=7, outputs=[TN, ENERGY], **SHORT)
    one = nerola.study(nerola.Plant.default(), workers=1, **args)
    two = nerola.study(nerola.Plant.default(), workers=2, **args)
    assert len(one) == 5
    pd.testing.assert_frame_equal(one.drop(columns="seconds"), two.drop(columns="seconds"))
    assert _no_children_left()


@pytest.mark.parametrize("factors, kwargs, message", [
    ({"OxygenControler.SetPoint": [1.0, 2.0]}, {},
     "unknown name 'OxygenControler.SetPoint' (did you mean 'OxygenController.SetPoint'?)"),
    ({"mu_AUT": [1.0, -1.0]}, {}, "the description does not accept the sample (mu_AUT = -1)"),
    ({"mu_AUT": [1.0, 2.0]}, {"samples": 4}, "a grid has no 'samples'"),
    ({"mu_AUT": {"distribution": "uniform", "min": 0.5}}, {},
     "factor 'mu_AUT' (uniform) needs 'max'"),
])
def test_a_bad_study_raises_the_studys_message(factors, kwargs, message, tmp_path):
    with pytest.raises(nerola.DescriptionError) as raised:
        nerola.study(nerola.Plant.default(), factors, method="grid", outputs=[TN],
                     out_dir=tmp_path, **SHORT, **kwargs)
    assert message in str(raised.value)
    # Nothing run, nothing written.
    assert not (tmp_path / "study.csv").exists()


def test_a_temporary_studys_messages_name_no_temporary_file():
    with pytest.raises(nerola.DescriptionError) as raised:
        nerola.study(nerola.Plant.default(), {"mu_AUT": [1.0, -1.0]}, method="grid",
                     outputs=[TN], **SHORT)
    message = str(raised.value)
    assert "sample 1: study.toml:7:1: the description does not accept" in message, message
    assert "nerola-study-" not in message and "--resume" not in message, message


@pytest.mark.parametrize("kwargs, error", [
    ({"method": "montecarlo"}, ValueError),
    ({"experiments": "both ways"}, ValueError),
    ({"workers": 0}, ValueError),
    ({"factors": {}}, ValueError),
    ({"factors": {"mu_AUT": 1.0}}, TypeError),
    ({"outputs": [3]}, TypeError),
])
def test_bad_arguments_raise_before_the_study(kwargs, error):
    args = {"factors": {"mu_AUT": [0.8, 1.0]}, "method": "grid", "outputs": [TN], **kwargs}
    with pytest.raises(error):
        nerola.study(nerola.Plant.default(), **args)


def _plant_from_file():
    return nerola.Plant.from_file(ROOT / "examples" / "nerola3.toml")


def _plant_with_frame_series():
    plant = nerola.Plant.default()
    series = pd.read_csv(ROOT / "examples" / "dry-weather-14d.csv", index_col=0,
                         float_precision="round_trip")
    plant.set_series(series)
    return plant


@pytest.mark.parametrize("make_plant", [nerola.Plant.default, _plant_from_file,
                                        _plant_with_frame_series])
def test_the_plants_series_reaches_the_study_from_another_folder(make_plant, tmp_path,
                                                                 monkeypatch):
    # From another working directory too: a relative series file is found.
    monkeypatch.chdir(tmp_path)
    out = tmp_path / "study"
    plant = make_plant()
    frame = nerola.study(plant, {"mu_AUT": [0.8, 1.2]}, method="grid", outputs=[TN],
                         out_dir=out, workers=1, **SHORT)
    assert (frame["status"] == "ok").all()
    for name in ("study.csv", "study.json", "study.html", "plant.toml", "study.toml"):
        assert (out / name).exists()
    # The same numbers as the plant's own run of the first sample.
    single = plant.copy()
    single["mu_AUT"] = 0.8
    averages = single.run(experiment="both", days=0.5).summary["experiments"]["dynamic"]
    assert frame.loc[0, TN] == averages["averages"]["Permeate_1.TN"]["value"]


def test_other_threads_run_while_a_study_runs(tmp_path, monkeypatch):
    # The study runs in a program of its own: this thread sees study.csv
    # fill before the program returns.
    returned = threading.Event()
    run_program = nerola._study._run_program

    def watched(*args):
        try:
            return run_program(*args)
        finally:
            returned.set()

    monkeypatch.setattr(nerola._study, "_run_program", watched)
    result = {}

    def run():
        try:
            result["frame"] = nerola.study(
                nerola.Plant.default(), {"mu_AUT": [0.7, 0.8, 0.9, 1.0, 1.1, 1.2]},
                method="grid", outputs=[TN], workers=1, out_dir=tmp_path, **SHORT)
        finally:
            returned.set()

    thread = threading.Thread(target=run)
    thread.start()
    seen_rows_during = False
    csv = tmp_path / "study.csv"
    while not returned.is_set():
        if csv.exists() and len(csv.read_text().splitlines()) > 1 and not returned.is_set():
            seen_rows_during = True
        returned.wait(0.001)
    thread.join()
    assert len(result["frame"]) == 6
    assert seen_rows_during
    assert _no_children_left()


# Run in an interpreter of its own, in a mount namespace where it may mount a
# small tmpfs: the study's table fills it while the workers run.
_FULL_DISK_STUDY = r"""
import os, subprocess, sys
from pathlib import Path
import nerola

disk = Path(sys.argv[1])
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(disk)], check=True)
plant = nerola.Plant.default()
probe = disk / "probe"
probe.mkdir()
plant._core.write_to(str(probe / "plant.toml"))
page = os.statvfs(disk).f_frsize
plant_pages = sum(-(-f.stat().st_size // page) for f in probe.iterdir())
subprocess.run(["rm", "-r", str(probe)], check=True)
# Room for plant.toml and its series, study.toml and one page of study.csv.
left = (plant_pages + 2) * page
free = os.statvfs(disk).f_bavail * page
with open(disk / "filler", "wb") as filler:
    os.posix_fallocate(filler.fileno(), 0, free - left)
outputs = ["steady.Permeate_1.TN", "steady.Permeate_1.TP", "steady.EnergyPerVolume",
           "steady.totalSRT", "steady.balance.N.error_percent"]
try:
    nerola.study(plant, {"mu_AUT": {"min": 0.8, "max": 1.2}}, method="lhs", samples=200,
                 outputs=outputs, experiments="steady", workers=2, out_dir=disk / "study")
    print("no error")
except RuntimeError as e:
    print("RuntimeError:", e)
# The study program and its workers (forked from it: the same command line).
def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().decode(errors="replace")
    except OSError:  # ended meanwhile
        return ""
study = str(disk / "study")
print("children:", [p for p in os.listdir("/proc") if p.isdigit() and study in command_of(p)])
"""


def test_a_study_on_a_full_disk_leaves_no_worker(tmp_path):
    import shutil
    import subprocess
    import sys
    if shutil.which("unshare") is None or subprocess.run(
            ["unshare", "-Urm", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace of our own (unshare -Urm) to mount a small disk in")
    disk = tmp_path / "disk"
    disk.mkdir()
    done = subprocess.run(["unshare", "-Urm", sys.executable, "-c", _FULL_DISK_STUDY, str(disk)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "RuntimeError:" in done.stdout and "No space left on device" in done.stdout, done.stdout
    assert "children: []" in done.stdout, done.stdout


# A study whose samples take long to check; Ctrl-C half a second in. In an
# interpreter of its own, which the signal reaches alone.
_INTERRUPTED_CHECK = r"""
import os, signal, threading
import nerola

threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
try:
    nerola.study(nerola.Plant.default(), {"mu_AUT": {"min": 0.8, "max": 1.2}}, method="lhs",
                 samples=200000, outputs=["steady.Permeate_1.TN"], experiments="steady",
                 workers=1)
    print("ran to the end")
except KeyboardInterrupt:
    print("KeyboardInterrupt")
"""


def test_ctrl_c_while_a_study_checks_its_samples_stops_it():
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-c", _INTERRUPTED_CHECK], capture_output=True,
                          text=True, timeout=60)
    assert done.stdout.strip() == "KeyboardInterrupt", done.stdout + done.stderr


# Threads that hold and drop the GIL, allocate and take locks all the time:
# a fork of this interpreter could copy one of them halfway and hang.
def _busy(stop):
    lock = threading.Lock()
    while not stop.is_set():
        with lock:
            sum(list(range(200)))


def test_a_study_in_a_process_with_running_threads_never_hangs(tmp_path):
    stop = threading.Event()
    busy = [threading.Thread(target=_busy, args=(stop,), daemon=True) for _ in range(4)]
    for thread in busy:
        thread.start()
    rounds = 50
    timeout = 60  # s for one study of one short run; a hang shows as this
    try:
        for i in range(rounds):
            result = {}

            def run():
                result["frame"] = nerola.study(
                    nerola.Plant.default(), {"mu_AUT": [1.0]}, method="grid", outputs=[TN],
                    workers=1, out_dir=tmp_path / str(i), experiments="both", days=0.05)

            thread = threading.Thread(target=run, daemon=True)
            thread.start()
            thread.join(timeout)
            assert not thread.is_alive(), f"study {i + 1} of {rounds} did not end in {timeout} s"
            assert list(result["frame"]["status"]) == ["ok"], f"study {i + 1}"
    finally:
        stop.set()
    assert _no_children_left()
