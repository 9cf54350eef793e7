"""Studies from Python: many runs of one plant, through `nerola study`."""

import json
import math
import numbers
import os
import tempfile
from pathlib import Path

import pandas as pd

from ._command import run_command
from ._errors import DescriptionError
from ._plant import EXPERIMENTS, Plant

METHODS = ("grid", "lhs", "morris", "sobol")

# The files the study is given, in its output folder beside the ones it writes.
_STUDY_FILE = "study.toml"
_PLANT_FILE = "plant.toml"


def _toml_value(value, what):
    """A TOML value for a number, a string, a boolean or a list of them."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        value = float(value)
        if math.isnan(value):
            return "nan"
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        # repr is the shortest text that reads back as the same number.
        return repr(value)
    if isinstance(value, (str, os.PathLike)):
        # A JSON string is a TOML basic string, but for the non-BMP
        # characters ensure_ascii would write as surrogate pairs.
        return json.dumps(os.fspath(value), ensure_ascii=False)
    if isinstance(value, (list, tuple)) or hasattr(value, "tolist"):
        items = value.tolist() if hasattr(value, "tolist") else value
        return "[" + ", ".join(_toml_value(v, what) for v in items) + "]"
    raise TypeError(f"{what}: a number, a string or a list of them, not {type(value).__name__}")


def _table(header, entries, what):
    lines = [header]
    for key, value in entries.items():
        if value is not None:
            lines.append(f"{json.dumps(key)} = {_toml_value(value, f'{what} {key!r}')}")
    return "\n".join(lines) + "\n"


def _factor_entries(name, spec):
    if isinstance(spec, dict):
        if "name" in spec:
            raise ValueError(f"factor {name!r}: its name is its key in factors, not a 'name' entry")
        return {"name": name, **spec}
    if isinstance(spec, (str, bytes)) or not hasattr(spec, "__iter__"):
        raise TypeError(f"factor {name!r}: a dict of the study file's keys or a list of levels, "
                        f"not {type(spec).__name__}")
    return {"name": name, "levels": list(spec)}


def _output_entries(output):
    if isinstance(output, str):
        return {"name": output}
    if isinstance(output, dict):
        return dict(output)
    raise TypeError(f"an output is a name or a dict with 'name' (and 'max', 'min', 'label'), "
                    f"not {type(output).__name__}")


def _study_text(factors, method, outputs, experiments="both", days=None, samples=None, seed=None,
               levels=None, bootstrap=None, confidence=None, second_order=None,
               max_run_seconds=None, description=_PLANT_FILE):
    """The study file for these arguments (see ``study``)."""
    if not isinstance(factors, dict) or not factors:
        raise ValueError("factors must be a dict of name -> spec with one factor at least")
    if isinstance(outputs, (str, dict)):
        outputs = [outputs]
    text = _table("[study]", {
        "description": description,
        "experiments": experiments,
        "days": days,
        "method": method,
        "samples": samples,
        "levels": levels,
        "seed": seed,
        "bootstrap": bootstrap,
        "confidence": confidence,
        "second_order": second_order,
        "max_run_seconds": max_run_seconds,
    }, "[study]")
    for name, spec in factors.items():
        text += "\n" + _table("[[factor]]", _factor_entries(name, spec), f"factor {name!r}:")
    for output in outputs or ():
        text += "\n" + _table("[[output]]", _output_entries(output), "output")
    return text


def _messages(text, out, temporary):
    """The study's messages as a caller of this module reads them: without
    the program's name before each, without the command line's --resume
    (the module has none), and, when the folder is a temporary one that is
    gone by the time they are read, with the files named without it."""
    lines = [line[len("nerola: "):] if line.startswith("nerola: ") else line
             for line in text.splitlines()]
    text = "\n".join(line for line in lines if line).replace(" (--resume continues)", "")
    if temporary:
        text = text.replace(os.fspath(out) + os.sep, "")
    return text


def _run_program(out, workers, progress):
    """Runs ``nerola study`` on the files in ``out``: its exit status and
    what it wrote on standard error."""
    return run_command("study", out / _STUDY_FILE, out, workers, progress)


def study(plant, factors, method="lhs", outputs=None, workers=None, samples=None, seed=None,
          experiments="both", days=None, out_dir=None, levels=None, bootstrap=None,
          confidence=None, second_order=None, max_run_seconds=None, progress=False):
    """Runs a study of ``plant`` as ``nerola study`` does and returns its
    table (study.csv) as a data frame.

    factors: name -> a dict of the study file's [[factor]] keys, e.g.
        ``{"distribution": "uniform", "min": 0.5, "max": 3}`` or
        ``{"names": ["WasteTimer.Output1", "WasteTimer.Output2"], "levels": [4, 6]}``,
        or a list of levels.
    method: "grid", "lhs", "morris" or "sobol"; samples, levels, seed,
        bootstrap, confidence, second_order, max_run_seconds as in the study
        file's [study] (None: left out).
    outputs: names of the summary's quantities ("dynamic.Permeate_1.TN"), or
        dicts of the [[output]] keys (name, label, max, min).
    experiments: "steady", "dynamic" or "both"; days: the Dynamic's length.
    workers: worker processes (None: one per core). The study runs in a
        ``nerola study`` process of its own, whose workers are forked from
        it: the interpreter is never forked, so its threads are safe.
    out_dir: the folder of the study's files (study.csv, study.json,
        study.html, and the plant.toml and study.toml it ran); None: a
        temporary folder, removed afterwards.
    progress: the progress bar and the closing table on standard error.

    The frame is indexed by sample, one column per factor and output, then
    status, message and seconds; ``attrs["analysis"]`` holds the dict of
    study.json (statistics, correlations, Morris and Sobol indices, timing).
    A study the plant or the study file does not accept raises
    DescriptionError with the study's message, nothing run; one stopped
    (Ctrl-C) or whose files cannot be written raises RuntimeError. A run that
    fails is a row with status "failed" and its reason.
    """
    if not isinstance(plant, Plant):
        raise TypeError(f"plant must be a nerola.Plant, not {type(plant).__name__}")
    if method not in METHODS:
        raise ValueError(f"method must be one of {', '.join(METHODS)}, not {method!r}")
    if experiments not in EXPERIMENTS:
        raise ValueError(
            f"experiments must be one of {', '.join(EXPERIMENTS)}, not {experiments!r}")
    if workers is not None and (isinstance(workers, bool)
                                or not isinstance(workers, numbers.Integral) or workers < 1):
        raise ValueError(f"workers must be a whole number >= 1 or None, not {workers!r}")
    text = _study_text(factors, method, outputs, experiments=experiments, days=days,
                      samples=samples, seed=seed, levels=levels, bootstrap=bootstrap,
                      confidence=confidence, second_order=second_order,
                      max_run_seconds=max_run_seconds)
    if out_dir is None:
        with tempfile.TemporaryDirectory(prefix="nerola-study-") as scratch:
            return _run(plant, text, Path(scratch), workers, progress, temporary=True)
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    return _run(plant, text, out, workers, progress, temporary=False)


def _run(plant, text, out, workers, progress, temporary):
    plant._core.write_to(os.fspath(out / _PLANT_FILE))
    (out / _STUDY_FILE).write_text(text, encoding="utf-8")
    status, messages = _run_program(out, workers, progress)
    if status == 2:
        raise DescriptionError(_messages(messages, out, temporary))
    if status != 0:
        raise RuntimeError(_messages(messages, out, temporary)
                           or f"the study ended with exit status {status}")
    frame = pd.read_csv(out / "study.csv", float_precision="round_trip",
                        keep_default_na=False, na_values={})
    # Rows come in as the runs finish; the sample's order is the design's.
    frame = frame.set_index("sample").sort_index()
    for column in frame.columns:
        if column not in ("status", "message"):
            frame[column] = pd.to_numeric(frame[column], errors="coerce")
    frame.attrs["analysis"] = json.loads((out / "study.json").read_text(encoding="utf-8"))
    return frame
