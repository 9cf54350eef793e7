"""A plant stepped from Python: a control strategy written in Python drives
the plant as a plant's control system does, sampling it and holding its
outputs until the next sample."""

import numbers

from . import _core


class Simulation:
    """A Dynamic run that advances when told (make one with
    ``plant.simulate()``).

    ``sim.advance(dt)`` or ``sim.run_until(t)`` integrate (days);
    ``sim[name]`` reads the present value of a symbol or of a calculated
    variable of ``variables``; ``sim[name] = value`` holds a kernel input at a
    new value from now on (a series no longer drives it): the integrator
    restarts exactly there, as the plant's right-hand side jumps.
    ``sim.results`` holds the output rows so far as a data frame. The
    aerated tank's KLa is its oxygen controller's output: a controller of
    its own sets ``OxygenController.Gain`` to 0 and writes the KLa to
    ``OxygenController.Bias``.
    """

    def __init__(self, core):
        self._core = core

    @property
    def time(self) -> float:
        """The present time, in days."""
        return self._core.time

    @property
    def start(self) -> str:
        """How the run started (from the steady state, or the initial state)."""
        return self._core.start

    def advance(self, dt: float) -> "Simulation":
        """Integrates ``dt`` days further; returns the simulation."""
        if isinstance(dt, bool) or not isinstance(dt, numbers.Real) or not dt >= 0:
            raise ValueError(f"dt must be a number of days >= 0, not {dt!r}")
        return self.run_until(self.time + float(dt))

    def run_until(self, t: float) -> "Simulation":
        """Integrates to day ``t`` (not before the present); returns the
        simulation. A failure of the integration raises RuntimeError; the
        run stays at its last accepted step."""
        if isinstance(t, bool) or not isinstance(t, numbers.Real):
            raise TypeError(f"t must be a number of days, not {type(t).__name__}")
        self._core.run_until(float(t))
        return self

    def __getitem__(self, name: str) -> float:
        return self._core.read(name)

    def __setitem__(self, name: str, value: float) -> None:
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"'{name}' must be a number, not {type(value).__name__}")
        self._core.hold(name, float(value))

    @property
    def results(self):
        """The output rows so far: a data frame indexed by time in days, one
        column per variable, the units in ``attrs["units"]``."""
        from ._plant import _table_frame
        return _table_frame(self._core.rows())

    def __repr__(self):
        return f"<nerola.Simulation at day {self.time:g}>"


def simulate(plant_core, start, output_interval, variables, library_dir):
    if start not in ("steady", "initial"):
        raise ValueError(f"start must be 'steady' or 'initial', not {start!r}")
    if isinstance(variables, str):
        variables = [variables]
    return Simulation(_core.Simulation(
        plant_core, start == "steady",
        None if output_interval is None else float(output_interval),
        None if variables is None else list(variables), library_dir))
