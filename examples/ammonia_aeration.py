"""An aeration rule written in Python, tried on the default plant: every 15
minutes the rule reads the aerated tank's ammonium and moves the oxygen
controller's set point (more air while there is ammonium to nitrify, less
when it is gone), holding it until the next sample, as a plant's control
system does. Printed: the Dynamic days' effluent NH4-N and aeration energy
with the rule and with the fixed set point of the description.

    make python
    PYTHONPATH=build/release/python python3 examples/ammonia_aeration.py [--days N]
"""

import argparse

import nerola

SAMPLE_DAYS = 15 / (24 * 60)  # the rule's sample time: 15 min
# The rule: set point = LOW + SLOPE * NH4-N in the aerated tank, within
# [LOW, HIGH] g O2/m3.
LOW, HIGH = 0.8, 2.5
SLOPE = 1.5  # g O2 per g N


def set_point_for(ammonium):
    return min(max(LOW + SLOPE * ammonium, LOW), HIGH)


def with_rule(plant, days):
    """The Dynamic run with the rule: its output rows."""
    sim = plant.simulate()
    while sim.time < days - 1e-9:
        sim["OxygenController.SetPoint"] = set_point_for(sim["AeratedTank.C(S_NH)"])
        sim.advance(min(SAMPLE_DAYS, days - sim.time))
    return sim.results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--days", type=float, default=14, help="Dynamic days (default 14)")
    days = parser.parse_args().days
    plant = nerola.Plant.default()
    rule = with_rule(plant, days)
    fixed = plant.run(days=days).dynamic
    units = rule.attrs["units"]
    print("means over the hourly rows:")
    for label, rows in (("fixed set point", fixed), ("ammonium rule", rule)):
        print(f"{label:16s} " + ", ".join(
            f"{name} {rows[name].mean():.3f} {units[name]}"
            for name in ("Permeate_1.C(S_NH)", "AeratedTank.AerationEnergy",
                         "OxygenController.SetPoint")))


if __name__ == "__main__":
    main()
