"""The plant from Python.

    import nerola
    result = nerola.Plant.default().run()
    result.dynamic["Permeate_1.C(S_NH)"].plot()

Plants are descriptions (``Plant.default()``, ``Plant.from_file(path)``,
``Plant.from_string(text)``) whose parameters and inputs are set by symbol
name; ``plant.run()`` runs the experiments of ``nerola run`` with the same
host code and returns a ``Result`` with the tables as pandas data frames.
"""

from ._errors import DescriptionError, LoadError, PlantKeyError
from ._plant import EXPERIMENTS, Plant, Result, symbols

__all__ = ["DescriptionError", "EXPERIMENTS", "LoadError", "Plant", "PlantKeyError", "Result",
           "symbols"]
