"""nerola.fit: the fit of `nerola fit`, driven from Python, its results as data
frames. Measurements made here from the plant at a known mu_AUT with seeded
noise, over one day, are fitted back."""

import numpy as np
import pandas as pd
import pytest

import nerola

NH4 = "Permeate_1.C(S_NH)"
TRUE_MU_AUT = 0.85


@pytest.fixture(scope="module")
def measured():
    plant = nerola.Plant.default()
    plant["mu_AUT"] = TRUE_MU_AUT
    simulated = plant.run(days=1, variables=[NH4]).dynamic[[NH4]]
    noise = np.random.default_rng(7).normal(size=len(simulated))
    return simulated.assign(**{NH4: simulated[NH4] * (1 + 0.05 * noise)})


def test_recovers_the_value_and_flags_what_the_data_cannot_see(measured, tmp_path):
    result = nerola.fit(
        nerola.Plant.default(),
        {"mu_AUT": {"min": 0.3, "max": 3, "start": 1},
         "AeratedTank.PermeatePumpEfficiency": {"min": 0.2, "max": 0.95}},
        measured, {NH4: {"sd": 0.01, "relative_error": 0.05}}, days=1, workers=3,
        out_dir=tmp_path, profile="all")
    assert result.converged
    mu = result.estimates.loc["mu_AUT"]
    assert mu.lower <= TRUE_MU_AUT <= mu.upper
    assert mu.interval == "profile" and (mu.lower, mu.upper) == (mu.profile_lower, mu.profile_upper)
    assert mu.wald_lower < mu.estimate < mu.wald_upper
    profile = result.profiles["mu_AUT"]
    assert list(profile.columns) == ["rise", "quadratic"]
    assert profile.index.is_monotonic_increasing and mu.estimate in profile.index
    threshold = result.summary["quantile"] ** 2
    assert profile.loc[[mu.lower, mu.upper], "rise"].between(threshold - 0.1, threshold + 0.1).all()
    pump = result.estimates.loc["AeratedTank.PermeatePumpEfficiency"]
    assert not pump.identifiable and np.isnan(pump.lower) and np.isnan(pump.upper)
    assert not result.sensitivity.loc["AeratedTank.PermeatePumpEfficiency", "identifiable"]
    series = result.series[NH4]
    assert list(series.columns) == ["measured", "sd", "simulated_start", "simulated",
                                    "weighted_residual"]
    assert len(series) == len(measured)
    assert result.autocorrelation[NH4].iloc[0] == 1
    assert list(result.correlation.index) == ["mu_AUT"]
    assert result.history["objective"].iloc[-1] <= result.history["objective"].iloc[0]
    assert (tmp_path / "fit.html").exists() and (tmp_path / "fit.toml").exists()


def test_the_sensitivities_give_the_fit_of_the_differences(measured):
    def mu_aut(jacobian):
        result = nerola.fit(nerola.Plant.default(), {"mu_AUT": {"min": 0.3, "max": 3, "start": 1}},
                            measured, {NH4: {"sd": 0.01, "relative_error": 0.05}}, days=1,
                            workers=2, profile="none", jacobian=jacobian)
        assert ("sensitivities" in result.summary["method"]["jacobian"]) == (jacobian == "sensitivities")
        return result.estimates.loc["mu_AUT"]
    by_differences, by_sensitivities = mu_aut("differences"), mu_aut("sensitivities")
    assert abs(by_sensitivities.estimate - by_differences.estimate) < 0.05 * by_differences.standard_error
    assert by_sensitivities.standard_error == pytest.approx(by_differences.standard_error, rel=0.01)


def test_a_name_the_plant_does_not_know_raises_with_the_message(measured):
    with pytest.raises(nerola.DescriptionError, match="mu_AUTT"):
        nerola.fit(nerola.Plant.default(), {"mu_AUTT": {"min": 0, "max": 1, "start": 0.5}},
                   measured, {NH4: 0.1}, days=1)
    with pytest.raises(ValueError, match="errors has no entry"):
        nerola.fit(nerola.Plant.default(), {"mu_AUT": {"min": 0.3, "max": 3}}, measured, {})
