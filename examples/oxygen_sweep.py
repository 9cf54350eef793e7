"""The default plant's answer to its oxygen set point: the set point swept
over 0.5-3 g/m3, each a Steady State and 14 days of dry weather, and the
Dynamic run's flow-weighted effluent NH4-N and total N and its energy per m3
plotted against it.

    make python
    PYTHONPATH=build/release/python python3 examples/oxygen_sweep.py [--out FIGURE] [--points N]
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # draws to a file; no display needed
import matplotlib.pyplot as plt
import numpy as np

import nerola

# What the Dynamic run's summary averages, and how the plots name it.
QUANTITIES = [
    ("Permeate_1.C(S_NH)", "effluent NH4-N"),
    ("Permeate_1.TN", "effluent total N"),
    ("EnergyPerVolume", "energy per m3 treated"),
]


def sweep(set_points):
    """The Dynamic run's averages for each set point: {quantity: [value, ...]}
    and the units."""
    base = nerola.Plant.default()
    values = {name: [] for name, _ in QUANTITIES}
    units = {}
    for set_point in set_points:
        plant = base.copy()
        plant["OxygenController.SetPoint"] = set_point
        result = plant.run()
        if not result.complete:
            raise SystemExit(f"set point {set_point:g} g/m3: {result.message}")
        averages = result.summary["experiments"]["dynamic"]["averages"]
        for name, _ in QUANTITIES:
            values[name].append(averages[name]["value"])
            units[name] = averages[name]["unit"]
        print(f"set point {set_point:4.2f} g/m3: "
              + ", ".join(f"{label} {values[name][-1]:.3g} {units[name]}"
                          for name, label in QUANTITIES))
    return values, units


def plot(set_points, values, units, path):
    figure, axes = plt.subplots(len(QUANTITIES), 1, sharex=True, figsize=(6, 8))
    for axis, (name, label) in zip(axes, QUANTITIES):
        axis.plot(set_points, values[name], marker="o")
        axis.set_ylabel(f"{label}\n[{units[name]}]")
        axis.grid(True, alpha=0.3)
    axes[-1].set_xlabel("oxygen set point [g O2/m3]")
    axes[0].set_title("Default plant, 14 days of dry weather (averages)")
    figure.tight_layout()
    figure.savefig(path, dpi=120)
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="oxygen_sweep.png", help="the figure's file")
    parser.add_argument("--points", type=int, default=11, help="set points from 0.5 to 3 g/m3")
    args = parser.parse_args()
    set_points = np.linspace(0.5, 3.0, args.points)
    values, units = sweep(set_points)
    plot(set_points, values, units, args.out)
    print(f"figure: {args.out}")


if __name__ == "__main__":
    main()
