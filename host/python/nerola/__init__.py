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

from ._errors import DescriptionError, LoadError, PlantKeyError
from ._plant import EXPERIMENTS, Plant, Result, symbols
from ._fit import FitResult, fit
from ._study import METHODS, study

__all__ = ["DescriptionError", "EXPERIMENTS", "FitResult", "LoadError", "METHODS", "Plant",
           "PlantKeyError", "Result", "fit", "study", "symbols"]
