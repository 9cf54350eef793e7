"""Plants, runs and their results as pandas objects."""

import io
import json
import numbers
import os
import shutil
import tempfile
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

from . import _core

EXPERIMENTS = ("steady", "dynamic", "both")

# The plant library's file, to tell a library folder from any other.
_PLANT_LIBRARY = "_Nerola3_.so"


def _library_dir():
    """The folder of the model libraries: NEROLA_LIB_DIR when set, else the
    package's own lib/ (an installed package), else the build's lib/ (the
    package as the build assembles it, in <build>/python/nerola)."""
    if os.environ.get("NEROLA_LIB_DIR"):
        return Path(os.environ["NEROLA_LIB_DIR"])
    here = Path(__file__).resolve().parent
    for candidate in (here / "lib", here.parent.parent / "lib"):
        if (candidate / _PLANT_LIBRARY).exists():
            return candidate
    return here / "lib"


def _program():
    """The ``nerola`` program that runs studies: the package's own bin/
    (an installed package), else the build's bin/ (the package as the build
    assembles it), else the one on PATH."""
    here = Path(__file__).resolve().parent
    for candidate in (here / "bin" / "nerola", here.parent.parent / "bin" / "nerola"):
        if candidate.exists():
            return candidate
    found = shutil.which("nerola")
    if found is None:
        raise FileNotFoundError("the nerola program is neither beside the package nor on PATH")
    return Path(found)


class Plant:
    """A plant description: parameters, initial contents, inputs and the
    settings of its runs. Make one with ``Plant.default()``,
    ``Plant.from_file(path)`` or ``Plant.from_string(text)``.

    ``plant[name]`` reads and sets parameters and kernel inputs by symbol
    name (``nerola.symbols()`` lists them). A value set passes the checks it
    would pass in the description file: an unknown name raises ``KeyError``
    with the nearest known name, a value the plant cannot take raises
    ``ValueError``, and the plant is unchanged then.
    """

    def __init__(self, core):
        # Made by the constructors below.
        self._core = core

    @classmethod
    def default(cls):
        """The default plant (examples/nerola3.toml with its dry-weather series)."""
        return cls(_core.Plant.default())

    @classmethod
    def from_file(cls, path):
        """A description file; its series is read relative to its folder.
        Raises DescriptionError with the position of every problem."""
        return cls(_core.Plant.from_file(os.fspath(path)))

    @classmethod
    def from_string(cls, text, name="<string>", base_dir=""):
        """Description text; ``name`` stands for the file in messages and in
        the summary, a series file is read relative to ``base_dir``."""
        return cls(_core.Plant.from_string(text, name, os.fspath(base_dir)))

    @property
    def name(self):
        """The description's name in messages and summaries."""
        return self._core.name

    def copy(self):
        """An independent copy: values set on one do not reach the other."""
        return Plant(self._core.copy())

    __copy__ = copy

    def __deepcopy__(self, memo):
        return self.copy()

    def __getitem__(self, name: str) -> float:
        return self._core.get(name)

    def keys(self) -> list:
        """The names ``plant[name]`` reads: every parameter and kernel input,
        in symbol-table order. Design names (``"Temperature"``, ``nerola.symbols()``
        lists them with ``array == "design"``) and initial values
        (``"initial.AeratedTank.V"``) are read too, though not listed."""
        return list(self._core.names())

    def __iter__(self):
        return iter(self.keys())

    def __len__(self) -> int:
        return len(self.keys())

    def __contains__(self, name) -> bool:
        return isinstance(name, str) and self._core.has(name)

    def get(self, name: str, default=None):
        """``plant[name]``, or ``default`` for a name the plant does not read."""
        try:
            return self[name]
        except KeyError:
            return default

    def items(self):
        """(name, value) for every name of ``keys()``."""
        return [(name, self[name]) for name in self.keys()]

    @property
    def series(self):
        """The inputs that follow a series in the Dynamic experiment, as a
        data frame indexed by time in days (the units in ``attrs["units"]``),
        or None without a series."""
        table = self._core.series()
        if table is None:
            return None
        frame = pd.DataFrame(np.asarray(table["values"]),
                             index=pd.Index(np.asarray(table["times"]), name="time"),
                             columns=list(table["names"]))
        frame.attrs["units"] = {"time": "d", **dict(zip(table["names"], table["units"]))}
        return frame

    def to_toml(self, path) -> None:
        """Writes the description to ``path`` so that ``nerola run path`` (or
        ``Plant.from_file(path)``) runs to the same results: the text with
        every value set so far; a series given from Python or the default
        plant's goes beside it as ``<stem>-series.csv``, a series file and a
        base file are named by their absolute paths."""
        self._core.write_to(os.fspath(path))

    def __setitem__(self, name, value):
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"'{name}' must be a number, not {type(value).__name__}")
        self._core.set(name, float(value))

    def set_series(self, frame, start=None):
        """The inputs that follow a series in the Dynamic experiment: a data
        frame indexed by time, one column per kernel input named by symbol
        (optionally "name [unit]"), linear interpolation between rows.
        ``None`` removes the series (the inputs keep their constants).

        The index is the time: numbers in days; a TimedeltaIndex (days from
        the run's start); or a DatetimeIndex, counted from ``start`` (a
        timestamp; by default the first row's). A frame with a column
        "time" or "time [d]" and no index of its own (as ``pd.read_csv``
        gives without ``index_col``) takes that column as its time.
        The frame is checked as a CSV file is: raises DescriptionError naming
        the line of a bad cell, counting the header as line 1 (row i of the
        frame is line i + 2)."""
        if frame is None:
            self._core.set_series(None)
            return
        if not isinstance(frame, pd.DataFrame):
            raise TypeError(f"the series must be a pandas DataFrame, not {type(frame).__name__}")
        frame = _days_indexed(frame, start)
        text = io.StringIO()
        # Python writes each float as the shortest text that reads back as
        # the same number, so the plant sees the frame's values exactly.
        frame.to_csv(text, index_label="time [d]", lineterminator="\n")
        self._core.set_series(text.getvalue())

    def run(self, experiment="both", days=None, output_interval=None, variables=None,
            progress=False):
        """Runs the experiments as ``nerola run`` does and returns a Result.

        experiment: "steady", "dynamic" or "both" (the Dynamic from the
            Steady State where the description asks for it).
        days: the Dynamic run's length (the Steady State's day limit when it
            runs alone); None: the description's.
        output_interval: days between output rows; variables: the columns
            (symbol or calculated-variable names); None: the description's.
        progress: the host's notes and progress bar on standard error.

        A run that fails returns what it computed, with ``complete`` False.
        The interpreter runs other threads meanwhile; runs in one process
        take turns.
        """
        if experiment not in EXPERIMENTS:
            raise ValueError(f"experiment must be one of {', '.join(EXPERIMENTS)}, not {experiment!r}")
        _check_number(days, "days")
        _check_number(output_interval, "output_interval")
        if isinstance(variables, str):
            variables = [variables]
        if variables is not None:
            variables = list(variables)
            for variable in variables:
                if not isinstance(variable, str):
                    raise TypeError("an output variable must be a name (a string), not "
                                    f"{type(variable).__name__} {variable!r}")
        core = self._core.run(
            experiment,
            None if days is None else float(days),
            None if output_interval is None else float(output_interval),
            variables,
            bool(progress),
            os.fspath(_library_dir()),
        )
        return Result(core)

    def simulate(self, start="steady", output_interval=None, variables=None):
        """A Dynamic run to drive step by step (see ``nerola.Simulation``):
        from the steady state (``start="steady"``, run first) or from the
        description's initial state (``"initial"``), at day 0 with the
        series' inputs. output_interval and variables: the rows kept and the
        calculated variables that can be read (None: the description's)."""
        from ._simulation import simulate
        return simulate(self._core, start, output_interval, variables,
                        os.fspath(_library_dir()))

    def __repr__(self):
        return f"<nerola.Plant {self.name!r}>"


def _check_number(value, name):
    """A number of days as an argument: a real number (its range is the
    host's to check, with the command line's words) or None."""
    if value is not None and (isinstance(value, bool) or not isinstance(value, numbers.Real)):
        raise TypeError(f"'{name}' must be a number of days, not {type(value).__name__} {value!r}")


_DAY = pd.Timedelta(days=1)


def _days_indexed(frame, start):
    """``frame`` indexed by time in days, from the index kinds set_series
    takes; TypeError for any other."""
    index = frame.index
    if isinstance(index, pd.RangeIndex) or (index.name is None and not isinstance(
            index, (pd.DatetimeIndex, pd.TimedeltaIndex)) and not frame.empty
            and any(str(c).split(" [")[0] == "time" for c in frame.columns)):
        for column in frame.columns:
            if str(column).split(" [")[0].strip() == "time":
                frame = frame.set_index(column)
                index = frame.index
                break
    if isinstance(index, pd.DatetimeIndex):
        origin = index[0] if start is None else pd.Timestamp(start)
        days = (index - origin) / _DAY
    elif isinstance(index, pd.TimedeltaIndex):
        if start is not None:
            raise TypeError("start is for a DatetimeIndex; a TimedeltaIndex counts from the run's start")
        days = index / _DAY
    elif pd.api.types.is_numeric_dtype(index):
        if start is not None:
            raise TypeError("start is for a DatetimeIndex; a numeric index is days already")
        days = index
    else:
        raise TypeError("the series' index must be the time: days (numbers), a TimedeltaIndex or "
                        f"a DatetimeIndex, not {type(index).__name__} of {index.dtype}")
    frame = frame.copy()
    frame.index = pd.Index(np.asarray(days, dtype=float), name="time")
    return frame


def _table_frame(table):
    """A result table: indexed by time in days, one column per variable,
    the units in ``attrs["units"]`` (the index's under "time")."""
    if table is None:
        return None
    frame = pd.DataFrame(
        np.asarray(table["values"]),
        index=pd.Index(np.asarray(table["times"]), name="time"),
        columns=list(table["names"]),
    )
    frame.attrs["units"] = {"time": "d", **dict(zip(table["names"], table["units"]))}
    return frame


# The terms of a balance in the order the printed balances show them.
_BALANCE_COLUMNS = ["unit", "influent", "permeate", "waste", "overflow", "stored_tanks",
                    "stored_lags", "removed", "held_start", "held_end", "error", "error_percent"]


def _balance_frame(balances):
    """The mass balances of one experiment: one row per quantity (water,
    COD, N, P), one column per term, the units in column "unit"; what the
    biology turned over in ``attrs["turnover"]``."""
    frame = pd.DataFrame(balances["quantities"]).set_index("name")
    frame = frame[[c for c in _BALANCE_COLUMNS if c in frame.columns]
                  + [c for c in frame.columns if c not in _BALANCE_COLUMNS]]
    frame.attrs["turnover"] = dict(balances["turnover"])
    return frame


# The columns of a permit frame, in the order of the printed permit.
_PERMIT_COLUMNS = ["quantity", "criterion", "percentile", "limit", "allowed_hours", "unit",
                   "value", "met", "violation_percent", "violations", "longest_violation_hours"]


def _permit_frame(permit):
    """The permit's limits of one experiment over its evaluation window: one
    row per limit (indexed by its key, "NH4-N.p95"), in the description's
    order; the window in ``attrs["window"]``."""
    limits = sorted((permit or {}).get("limits", {}).items(), key=lambda kv: kv[1]["order"])
    frame = pd.DataFrame([item for _, item in limits], index=pd.Index([k for k, _ in limits], name="limit"),
                         columns=_PERMIT_COLUMNS)
    frame.attrs["window"] = dict((permit or {}).get("window", {}))
    return frame


def _index_frame(indices):
    """The indices of one experiment: value, unit and label by name, in the
    order of the printed table."""
    ordered = sorted((indices or {}).items(), key=lambda kv: kv[1].get("order", 0))
    return pd.DataFrame([item for _, item in ordered], index=[name for name, _ in ordered],
                        columns=["value", "unit", "label"])


class Result:
    """What a run computed.

    steady, dynamic: the result tables (None for an experiment not run).
    summary: the dict of summary.json. balances: a data frame per experiment
    that ran. permit: per experiment, the permit's limits over the evaluation
    window (value, met, time in violation in %, number and longest of the
    violations in h). indices: per experiment, the quality and cost indices,
    sludge production, oxygen demand, N and P removed. complete: every
    experiment ran to its end. message: a line per experiment.
    """

    def __init__(self, core):
        self.complete = core.complete
        self.message = core.message
        self.summary = json.loads(core.summary_json)
        tables = core.tables()
        self.steady = _table_frame(tables.get("steady"))
        self.dynamic = _table_frame(tables.get("dynamic"))
        self.balances = {
            key: _balance_frame(experiment["balances"])
            for key, experiment in self.summary["experiments"].items()
            if experiment.get("balances")
        }
        self.permit = {
            key: _permit_frame(experiment.get("permit"))
            for key, experiment in self.summary["experiments"].items()
        }
        self.indices = {
            key: _index_frame(experiment.get("indices"))
            for key, experiment in self.summary["experiments"].items()
        }
        # Last, so that it goes last: the run's own tables, which write()
        # uses, give their memory back after the frames have given theirs.
        self._core = core

    @property
    def summary_frame(self) -> pd.DataFrame:
        """The summarised averages as one flat data frame: a row per quantity
        and experiment, columns quantity, experiment, value, unit, label and
        limit (NaN where the quantity has none). Filter it
        (``df[df.experiment == "dynamic"]``) or pivot it
        (``df.pivot(index="quantity", columns="experiment", values="value")``)."""
        labels = {q["name"]: q for q in self.summary.get("quantities", [])}
        rows = []
        for experiment, entry in self.summary["experiments"].items():
            for quantity, average in entry.get("averages", {}).items():
                info = labels.get(quantity, {})
                rows.append((quantity, experiment, average.get("value", np.nan),
                             average.get("unit", ""), info.get("label", quantity),
                             info.get("limit", np.nan)))
        return pd.DataFrame(rows, columns=["quantity", "experiment", "value", "unit", "label",
                                           "limit"])

    def units(self, experiment="dynamic") -> pd.Series:
        """The units of an experiment's table, by column: a Series beside the
        frame, which keeps them where arithmetic on the frame drops its
        ``attrs`` (``result.dynamic * 2`` has none)."""
        frame = getattr(self, experiment)
        if frame is None:
            raise ValueError(f"the {experiment} experiment did not run")
        return pd.Series(frame.attrs["units"], name="unit")

    def write(self, directory):
        """Writes the files ``nerola run --out directory`` writes: the result
        tables, summary.json and report.html."""
        problem = self._core.write(os.fspath(directory))
        if problem is not None:
            warnings.warn(f"report not written: {problem}", RuntimeWarning, stacklevel=2)

    def report(self, path):
        """Writes the HTML report of this run to ``path``."""
        with tempfile.TemporaryDirectory(prefix="nerola-report-") as scratch:
            problem = self._core.write(scratch)
            if problem is not None:
                raise RuntimeError(f"report not written: {problem}")
            shutil.copyfile(Path(scratch) / "report.html", path)

    def __repr__(self):
        state = "complete" if self.complete else "incomplete"
        return f"<nerola.Result {self.summary['description']!r}, {state}>"


def compare(*runs, labels=None):
    """Runs side by side, as ``nerola compare`` shows them: a data frame
    indexed by (section, name), sections "inputs" (the inputs that differ),
    "averages", "permit" and "indices" of the Dynamic experiment (the Steady
    State's where a run has no Dynamic), with the column "unit", a column per
    run, and per run after the first its difference from the first ("diff
    <label>") and that in % of the first's value ("% <label>").

    runs: Results or output folders of ``nerola run``. labels: the columns'
    names; by default a folder's name, "run <i>" for a Result.
    """
    if len(runs) < 2:
        raise ValueError("compare needs two runs or more")
    summaries, names = [], []
    for i, run in enumerate(runs, start=1):
        if isinstance(run, Result):
            summaries.append(json.dumps(run.summary))
            names.append(f"run {i}")
        else:
            folder = Path(run)
            summaries.append((folder / "summary.json").read_text())
            names.append(folder.resolve().name)
    labels = list(labels) if labels is not None else names
    if len(labels) != len(runs) or len(set(labels)) != len(labels):
        raise ValueError(f"compare needs a different label for each run, not {labels}")
    table = json.loads(_core.compare(labels, summaries))
    rows = table["rows"]
    index = pd.MultiIndex.from_tuples([(r["section"], r["name"]) for r in rows], names=["section", "name"])
    values = np.array([[np.nan if v is None else v for v in r["values"]] for r in rows], dtype=float)
    frame = pd.DataFrame(values, index=index, columns=labels)
    frame.insert(0, "unit", [r["unit"] for r in rows])
    first = frame[labels[0]]
    for label in labels[1:]:
        diff = frame[label] - first
        frame[f"diff {label}"] = diff
        frame[f"% {label}"] = (100 * diff / first.abs()).where(first != 0)
    frame.attrs["experiment"] = table["experiment"]
    return frame


def symbols():
    """The plant's symbol table: one row per slot with its name, array,
    index, unit, what fills it, the plant unit it belongs to and its valid
    range (minimum and maximum, infinite on a side without a bound, NaN for
    the slots the plant computes; and the range as the description reader
    states it, e.g. "[0, 1]" or "> 0"), and a description (what bounds a
    value a user gives, or who fills the slot). The design names follow, with
    array "design" and index -1: "Temperature" and the like, names for a
    quantity the plant keeps in several slots, whose description lists them."""
    return pd.DataFrame(
        _core.symbols(),
        columns=["name", "array", "index", "unit", "filled_by", "plant_unit", "minimum",
                 "maximum", "valid_range", "description"],
    )
