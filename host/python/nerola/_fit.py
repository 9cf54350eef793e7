"""Fits from Python: parameters of a plant estimated from measured series,
through `nerola fit`."""

import json
import math
import numbers
import os
import tempfile
from pathlib import Path

import pandas as pd

from ._command import run_command
from ._errors import DescriptionError
from ._plant import Plant
from ._study import _PLANT_FILE, _messages, _table

_FIT_FILE = "fit.toml"
_MEASUREMENTS_FILE = "measurements.csv"


class FitResult:
    """What ``nerola.fit`` found, as data frames (the content of fit.json).

    estimates: one row per parameter: min, max, start, estimate,
        standard_error, lower, upper (the reported interval; NaN where it is
        unbounded), interval (where it comes from: "profile", "fisher" or
        "unbounded"), identifiable, at_bound; wald_lower, wald_upper (the
        Fisher information's), wald_end_rise_lower, wald_end_rise_upper (the
        objective's rise at their ends), profiled, profile_reason,
        profile_lower, profile_upper, profile_lower_at_bound,
        profile_upper_at_bound, profile_failure.
    profiles: profiled parameter -> frame indexed by its value: rise (the
        least objective above the minimum, the others fitted) and quadratic
        (the Fisher information's); the interval's ends lie where rise
        crosses summary["quantile"] ** 2.
    correlation: the correlation matrix of the estimated parameters.
    sensitivity: the identifiability ranking at the start (msqr, mean_abs,
        max_abs, information, identifiable), by decreasing msqr.
    collinearity: every subset of two or more parameters with its
        collinearity index and whether it is above the limit.
    series: measured name -> frame indexed by time (d): measured, sd,
        simulated_start, simulated, weighted_residual.
    autocorrelation: measured name -> the residuals' autocorrelation by lag.
    history: the objective per iteration (round of the weights, iteration,
        objective, accepted, seconds, and the parameter values).
    summary: the dict of fit.json; converged: whether the fit converged.
    """

    def __init__(self, summary):
        self.summary = summary
        self.converged = bool(summary["converged"])
        nan = float("nan")
        rows = [{k: (nan if v is None else v) for k, v in p.items()} for p in summary["parameters"]]
        self.estimates = pd.DataFrame(rows).set_index("name")
        corr = summary["correlation"]
        self.correlation = pd.DataFrame(
            [[nan if v is None else v for v in row] for row in corr["matrix"]],
            index=corr["parameters"], columns=corr["parameters"])
        ident = summary["identifiability"]
        self.sensitivity = pd.DataFrame(ident["ranking"]).set_index("name")
        self.collinearity = pd.DataFrame([
            {"parameters": ", ".join(s["parameters"]), "size": len(s["parameters"]),
             "collinearity": math.inf if s["collinearity"] is None else s["collinearity"],
             "collinear": s["collinear"]} for s in ident["subsets"]])
        self.series = {}
        self.autocorrelation = {}
        for s in summary["series"]:
            frame = pd.DataFrame({
                "measured": s["measured"], "sd": s["sd"],
                "simulated_start": s["simulated_start"], "simulated": s["simulated"],
                "weighted_residual": s["weighted_residuals"]},
                index=pd.Index(s["time"], name="time")).astype(float)
            frame.attrs["unit"] = s["unit"]
            self.series[s["name"]] = frame
            self.autocorrelation[s["name"]] = pd.Series(
                [nan if v is None else v for v in s["autocorrelation"]], name=s["name"],
                index=pd.RangeIndex(len(s["autocorrelation"]), name="lag"), dtype=float)
        self.profiles = {}
        for pr in summary.get("profiles", []):
            value = pd.Index(pr["value"], name=pr["name"], dtype=float)
            self.profiles[pr["name"]] = pd.DataFrame({
                "rise": pr["rise"],
                "quadratic": [((v - pr["estimate"]) / pr["standard_error"]) ** 2 for v in pr["value"]]},
                index=value).astype(float)
        history = summary["history"]
        names = list(self.estimates.index)
        self.history = pd.DataFrame([
            {"round": h["round"], "iteration": h["iteration"], "objective": h["objective"], "accepted": h["accepted"],
             "seconds": h["seconds"], **dict(zip(names, h["values"]))} for h in history])

    def __repr__(self):
        return (f"<nerola.FitResult: {len(self.estimates)} parameters, objective "
                f"{self.summary['objective']:.6g}, converged {self.converged}>")


def _error_entries(name, error):
    if isinstance(error, numbers.Real) and not isinstance(error, bool):
        return {"sd": float(error)}
    if isinstance(error, dict):
        unknown = set(error) - {"sd", "relative_error"}
        if unknown:
            raise ValueError(f"error of {name!r}: only 'sd' and 'relative_error', not "
                             f"{', '.join(sorted(unknown))}")
        return dict(error)
    raise TypeError(f"error of {name!r}: a standard deviation or a dict with 'sd' and/or "
                    f"'relative_error', not {type(error).__name__}")


def fit(plant, parameters, measurements, errors, workers=None, out_dir=None, days=None,
        max_iterations=None, confidence=None, step=None, differences=None,
        relative_tolerance=None, collinearity_limit=None, profile=None, jacobian=None,
        progress=False):
    """Estimates ``parameters`` of ``plant`` from ``measurements`` as
    ``nerola fit`` does and returns a FitResult.

    parameters: name -> a dict of the fit file's [[parameter]] keys
        (``{"min": 0.3, "max": 3, "start": 1}``; prior_mean and prior_sd).
    measurements: a data frame indexed by time in days of the Dynamic run,
        one column per measured quantity (a symbol or a calculated
        variable); NaN where a quantity was not measured.
    errors: column -> its standard deviation, or a dict with 'sd' and/or
        'relative_error'.
    The other arguments are the [fit] keys of the same names (None: left
    out; jacobian: "differences" or "sensitivities"); workers: worker processes of the nerola program it runs (None:
    one per core). out_dir: the folder of the fit's files (fit.json, fit.html, and the
    plant.toml, fit.toml and measurements.csv it ran); None: a temporary
    folder, removed afterwards.

    A fit the plant or the fit file does not accept raises DescriptionError
    with its message, nothing run; one that cannot run or is stopped raises
    RuntimeError. A fit that does not converge returns with converged False.
    """
    if not isinstance(plant, Plant):
        raise TypeError(f"plant must be a nerola.Plant, not {type(plant).__name__}")
    if not isinstance(parameters, dict) or not parameters:
        raise ValueError("parameters must be a dict of name -> dict with one parameter at least")
    if not isinstance(measurements, pd.DataFrame) or measurements.empty:
        raise ValueError("measurements must be a data frame indexed by time with a column at least")
    missing = [c for c in measurements.columns if c not in errors]
    if missing:
        raise ValueError(f"errors has no entry for {', '.join(map(repr, missing))}")
    text = _table("[fit]", {
        "description": _PLANT_FILE, "days": days, "max_iterations": max_iterations,
        "confidence": confidence, "step": step, "differences": differences,
        "relative_tolerance": relative_tolerance, "collinearity_limit": collinearity_limit,
        "profile": profile, "jacobian": jacobian,
    }, "[fit]")
    for name, spec in parameters.items():
        if not isinstance(spec, dict):
            raise TypeError(f"parameter {name!r}: a dict of the fit file's keys, not "
                            f"{type(spec).__name__}")
        text += "\n" + _table("[[parameter]]", {"name": name, **spec}, f"parameter {name!r}:")
    for column in measurements.columns:
        text += "\n" + _table("[[measured]]", {"file": _MEASUREMENTS_FILE, "name": str(column),
                                                **_error_entries(column, errors[column])},
                              f"measured {column!r}:")
    if out_dir is None:
        with tempfile.TemporaryDirectory(prefix="nerola-fit-") as scratch:
            return _run(plant, text, measurements, Path(scratch), workers, progress,
                        temporary=True)
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    return _run(plant, text, measurements, out, workers, progress)


def _run_program(out, workers, progress):
    """Runs ``nerola fit`` on the files in ``out``: its exit status and what
    it wrote on standard error."""
    return run_command("fit", out / _FIT_FILE, out, workers, progress)


def _run(plant, text, measurements, out, workers, progress, temporary=False):
    plant._core.write_to(os.fspath(out / _PLANT_FILE))
    (out / "fit.json").unlink(missing_ok=True)  # an earlier fit's, in a folder used again
    (out / _FIT_FILE).write_text(text, encoding="utf-8")
    frame = measurements.copy()
    frame.index.name = "time [d]"
    frame.to_csv(out / _MEASUREMENTS_FILE, float_format="%.17g", na_rep="")
    status, messages = _run_program(out, workers, progress)
    if status == 2:
        raise DescriptionError(_messages(messages, out, temporary))
    if status != 0 and not (out / "fit.json").exists():
        raise RuntimeError(_messages(messages, out, temporary) or f"the fit ended with exit status {status}")
    return FitResult(json.loads((out / "fit.json").read_text(encoding="utf-8")))
