"""A plant stepped from Python: without changes it runs as the Dynamic
experiment; a PI controller written in Python, sampling every minute and
holding its output, reproduces the plant's own oxygen controller; held
inputs override the series; wrong names and times are refused."""

import numpy as np
import pytest

import nerola

DAYS = 1.0
SO = "AeratedTank.C(S_O)"


@pytest.fixture(scope="module")
def reference():
    return nerola.Plant.default().run(experiment="both", days=DAYS).dynamic


def test_stepping_without_changes_runs_as_the_dynamic_experiment(reference):
    sim = nerola.Plant.default().simulate()
    assert sim.time == 0 and sim.start.startswith("from the steady state")
    sim.run_until(DAYS)
    rows = sim.results
    assert list(rows.columns) == list(reference.columns)
    np.testing.assert_array_equal(rows.index, reference.index)
    np.testing.assert_array_equal(rows.to_numpy(), reference.to_numpy())
    # Stopping on the way changes the integrator's steps, not the plant:
    # the rows agree within what its tolerances allow.
    sim = nerola.Plant.default().simulate()
    for t in np.linspace(0.1, DAYS, 7):
        sim.run_until(t)
        assert sim.time == t
    np.testing.assert_allclose(sim.results.to_numpy(), reference.to_numpy(), rtol=1e-3, atol=1e-3)


def python_pi(plant, sample_days):
    """The oxygen controller's PI law in Python, sampled every
    ``sample_days`` and held between samples, driving the KLa through the
    controller's bias with its own gain at 0."""
    kp, ti = plant["OxygenController.Gain"], plant["OxygenController.IntegralTime"]
    low, high = plant["OxygenController.MinOutput"], plant["OxygenController.MaxOutput"]
    set_point = plant["OxygenController.SetPoint"]
    sim = plant.simulate()
    bias = sim["OxygenController.Bias"]  # the steady state's KLa, as the plant starts
    sim["OxygenController.Gain"] = 0
    integral = 0.0
    while sim.time < DAYS - 1e-12:
        error = set_point - sim[SO]
        sim["OxygenController.Bias"] = min(max(kp * (error + integral / ti) + bias, low), high)
        step = min(sample_days, DAYS - sim.time)
        sim.advance(step)
        integral += error * step
    return sim.results


# The bound: a one-minute sample of a loop whose integral time is three
# minutes moves the day's means by about 1e-4 of their value (a tenth of the
# bound) and the oxygen at any hour by a few thousandths of a g/m3.
MEAN_BOUND = 1e-3
OXYGEN_BOUND = 0.02  # g O2/m3


def test_a_python_pi_controller_reproduces_the_plant_controller(reference):
    rows = python_pi(nerola.Plant.default(), sample_days=1 / 1440)
    for name in (SO, "Permeate_1.C(S_NH)", "AeratedTank.KLa", "AeratedTank.AerationEnergy"):
        assert rows[name].mean() == pytest.approx(reference[name].mean(), rel=MEAN_BOUND), name
    assert np.abs(rows[SO] - reference[SO]).max() < OXYGEN_BOUND


def test_a_held_input_overrides_its_series():
    name = "Municipality_1.Inflow(S_NH)"
    plant = nerola.Plant.default()
    series = plant.series[name]
    sim = plant.simulate(variables=[name, SO])
    sim.run_until(0.25)
    assert sim[name] == pytest.approx(np.interp(0.25, series.index, series.values))
    sim[name] = 30
    sim.advance(0.25)
    rows = sim.results
    assert (rows.loc[rows.index > 0.25, name] == 30).all()
    assert sim[name] == 30


def test_wrong_names_values_and_times_are_refused():
    sim = nerola.Plant.default().simulate(start="initial")
    assert sim.start == "from the description's initial state"
    with pytest.raises(KeyError, match="no kernel input that may change"):
        sim["mu_H"] = 5
    with pytest.raises(KeyError):
        sim["AeratedTank.C(S_OO)"]
    with pytest.raises(ValueError, match="must be >= 0"):
        sim["Municipality_1.Inflow(H2O)"] = -1
    sim.advance(0.1)
    with pytest.raises(RuntimeError, match="cannot run back"):
        sim.run_until(0.05)
    with pytest.raises(ValueError, match="start must be"):
        nerola.Plant.default().simulate(start="later")
