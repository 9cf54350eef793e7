"""The plant from Python.

    import nerola
    result = nerola.Plant.default().run()
    result.dynamic["Permeate_1.C(S_NH)"].plot()

Plants are descriptions (``Plant.default()``, ``Plant.from_file(path)``,
``Plant.from_string(text)``) whose parameters and inputs are set by symbol
name; ``plant.run()`` runs the experiments of ``nerola run`` with the same
host code and returns a ``Result`` with the tables as pandas data frames;
``nerola.study(plant, factors, ...)`` runs many of them as ``nerola study``
does and returns its table as a data frame; ``nerola.fit(plant, parameters,
measurements, errors)`` estimates parameters from measured series as
``nerola fit`` does and returns its results as data frames.
"""

from ._interpreter import check_interpreter as _check_interpreter

_check_interpreter()

from ._errors import DescriptionError, LoadError, PlantKeyError  # noqa: E402
from ._plant import EXPERIMENTS, Plant, Result, symbols  # noqa: E402
from ._fit import FitResult, fit  # noqa: E402
from ._simulation import Simulation  # noqa: E402
from ._study import METHODS, study  # noqa: E402

__all__ = ["DescriptionError", "EXPERIMENTS", "FitResult", "LoadError", "METHODS", "Plant",
           "PlantKeyError", "Result", "Simulation", "fit", "study", "symbols"]
