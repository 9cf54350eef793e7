"""Control loops on the default plant, and a rain day.

    PYTHONPATH=build/release/python python3 examples/control_loops.py ammonia
    PYTHONPATH=build/release/python python3 examples/control_loops.py sludge-age
    PYTHONPATH=build/release/python python3 examples/control_loops.py rain-day

- ammonia: ammonia-based aeration. A PI controller sets the dissolved-oxygen
  set point (the plant's own oxygen controller follows it) from the aerated
  tank's NH4-N: more ammonium, more oxygen, within 0.5 to 3 g O2/m3.
- sludge-age: the waste flow from a target MLSS. A PI controller on the
  aerated tank's suspended solids writes the waste flow of the timer's first
  phase; two feed-forwards copy it into the second phase and add it to the
  sludge recycle for the withdrawal demand (recycle 1350 m3/d plus waste).
- rain-day: the dry-weather series with the influent flow doubled on day 7,
  nothing else changed. Level control lets the permeate follow the inflow up
  to the membrane's capacity (`max_flux` under [level_control], 810 m3/d of
  permeate); the rest spills as overflow, and the run warns how much sludge
  it carried.

Each loop is a block of the description, added to the default plant's text
(examples/nerola3.toml); `nerola run` takes the same blocks from a file.
"""

import argparse
from pathlib import Path

import pandas as pd

import nerola

EXAMPLES = Path(__file__).resolve().parent

AMMONIA_AERATION = """
[[controller]]
name = "ammonia"
kind = "pi"
measure = "AeratedTank.C(S_NH)"          # g N/m3
output = "OxygenController.SetPoint"     # g O2/m3
set_point = 1.0                          # g N/m3
gain = -1.0                              # (g O2/m3) per (g N/m3): more NH4-N, more oxygen
integral_time = 0.1                      # d
min_output = 0.5
max_output = 3.0
"""

SLUDGE_AGE = """
[[controller]]
name = "mlss"
kind = "pi"
measure = "AeratedTank.C(X_TSS)"         # g/m3
output = "WasteTimer.Output1"            # m3/d
set_point = 6000                         # g/m3
gain = -0.002                            # (m3/d) per (g/m3): more solids, more waste
integral_time = 5                        # d
min_output = 0
max_output = 20

[[controller]]
name = "second_phase"
kind = "feedforward"
output = "WasteTimer.Output2"
terms = { "WasteTimer.Output1" = 1 }

[[controller]]
name = "withdrawal"
kind = "feedforward"
output = "AeratedTank.SludgeDemand"      # m3/d: the sludge recycle plus the waste
terms = { "WasteTimer.Output1" = 1 }
offset = 1350
"""

RAIN_DAY = (7.0, 8.0)  # d
RAIN_FACTOR = 2.0
FLOW_COLUMN = "Municipality_1.Inflow(H2O) [m3/d]"


def default_text():
    return (EXAMPLES / "nerola3.toml").read_text()


def plant_with(blocks, text=None):
    return nerola.Plant.from_string((text or default_text()) + blocks, name="control-loop",
                                    base_dir=EXAMPLES)


def rain_day_plant():
    plant = plant_with("")
    series = pd.read_csv(EXAMPLES / "dry-weather-14d.csv", index_col=0,
                         float_precision="round_trip")
    rain = (series.index >= RAIN_DAY[0]) & (series.index <= RAIN_DAY[1])
    series.loc[rain, FLOW_COLUMN] *= RAIN_FACTOR
    plant.set_series(series)
    return plant


def report(result, columns):
    print(result.message)
    dynamic = result.summary["experiments"]["dynamic"]
    for w in dynamic["operation"]["warnings"]:
        print("warning:", w)
    averages = dynamic["averages"]
    for name in ("Permeate_1.C(S_NH)", "Permeate_1.TN", "MLSS_Aerob", "totalSRT",
                 "EnergyPerVolume"):
        print(f"  {name:22s} {averages[name]['value']:10.4g} {averages[name]['unit']}")
    print(f"  effective sludge age   {dynamic['operation']['effective_SRT']:10.4g} d")
    overflow = result.balances["dynamic"].loc[:, ["unit", "waste", "overflow"]]
    print(overflow.to_string())
    print(result.dynamic[columns].describe().loc[["min", "mean", "max"]].to_string())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("loop", choices=["ammonia", "sludge-age", "rain-day"])
    parser.add_argument("--days", type=float, default=None, help="length of the Dynamic run")
    args = parser.parse_args()
    if args.loop == "ammonia":
        plant = plant_with(AMMONIA_AERATION)
        columns = ["AeratedTank.C(S_NH)", "AeratedTank.C(S_O)"]
    elif args.loop == "sludge-age":
        plant = plant_with(SLUDGE_AGE)
        columns = ["Waste_1.Q_Inflow", "MLSS_Aerob"]
    else:
        plant = rain_day_plant()
        columns = ["Municipality_1.Inflow(H2O)", "AeratedTank.V", "AeratedTank.OverflowFlow"]
    result = plant.run(days=args.days, variables=columns)
    report(result, columns)
    return 0 if result.complete else 1


if __name__ == "__main__":
    raise SystemExit(main())
