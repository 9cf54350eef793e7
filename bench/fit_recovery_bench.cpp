// Fits of four kinetic parameters of the default plant to 14 days of hourly
// synthetic measurements (effluent NH4-N and NO3-N, aerated MLSS), one data
// set per seed: how often each reported 95 % interval holds the true value
// (the profile likelihood's where the fit profiled the parameter, else the
// Fisher information's), how often the Fisher interval alone would, the mean
// estimate and standard error, and the wall time and runs of each fit and of
// its profiles; then
// the sensitivities at the start with two difference steps, to show how far
// the quotients depend on the step.
//
//   fit_recovery_bench [SEEDS] [WORKERS] [FIRST] [JACOBIAN]
//     (20, one per core, seed 1, the fit file's: "differences" or "sensitivities")
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/host/fit/synthetic_fit.h"

namespace {

namespace fs = std::filesystem;

struct Truth {
  const char* name;
  double min, max, start, value;
};
constexpr Truth kTruth[] = {{"mu_AUT", 0.3, 3, 1, 0.8},
                            {"K_NH4_AUT", 0.05, 5, 1, 0.6},
                            {"eta_NO3_H", 0.2, 1, 0.8, 0.65},
                            {"b_H", 0.1, 1.5, 0.4, 0.3}};

std::string FitText(double step, int max_iterations) {
  std::ostringstream t;
  t << "[fit]\nstep = " << step << "\nmax_iterations = " << max_iterations << "\n";
  for (const Truth& p : kTruth) {
    t << "\n[[parameter]]\nname = \"" << p.name << "\"\nmin = " << p.min << "\nmax = " << p.max
      << "\nstart = " << p.start << "\nsynthetic = " << p.value << "\n";
  }
  t << R"toml(
[[measured]]
file = "m.csv"
name = "Permeate_1.C(S_NH)"
sd = 0.05
relative_error = 0.05

[[measured]]
file = "m.csv"
name = "Permeate_1.C(S_NO)"
sd = 0.1
relative_error = 0.05

[[measured]]
file = "m.csv"
name = "MLSS_Aerob"
relative_error = 0.03
)toml";
  return t.str();
}

std::optional<std::string> jacobian;  // the fit file's when not given

int Fit(const fs::path& file, const fs::path& out, int workers,
        std::optional<std::uint64_t> seed = std::nullopt) {
  return nerola::testing::RunFit(file, out, NEROLA_LIB_DIR, workers, seed, nullptr,
                                 seed ? std::nullopt : jacobian);
}

}  // namespace

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int workers = argc > 2 ? std::atoi(argv[2]) : 0;
  const int first = argc > 3 ? std::atoi(argv[3]) : 1;
  if (argc > 4) jacobian = argv[4];
  const fs::path dir = fs::temp_directory_path() / ("nerola-fit-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "fit.toml") << FitText(0.01, 30);
  std::map<std::string, int> covered, covered_fisher, profiled;
  std::map<std::string, double> sum_estimate, sum_se;
  double seconds = 0, slowest = 0, profile_seconds = 0;
  long runs = 0, profile_runs = 0;
  int fits = 0;
  std::cout << "seed  seconds  runs  iterations";
  for (const Truth& p : kTruth) std::cout << "  " << p.name;
  std::cout << '\n';
  for (int seed = first; seed < first + seeds; ++seed) {
    if (Fit(dir / "fit.toml", dir, workers, seed) != 0) return 1;
    if (Fit(dir / "fit.toml", dir / "out", workers) != 0) {
      std::cout << seed << ": not converged\n";
    }
    const nlohmann::json j = nerola::testing::ReadFitJson(dir / "out");
    ++fits;
    seconds += j["seconds"].get<double>();
    slowest = std::max(slowest, j["seconds"].get<double>());
    runs += j["runs"].get<long>();
    profile_runs += j["profile_runs"].get<long>();
    profile_seconds += j["profile_seconds"].get<double>();
    std::cout << std::setw(4) << seed << std::setw(9) << std::fixed << std::setprecision(2)
              << j["seconds"].get<double>() << std::setw(6) << j["runs"].get<long>()
              << std::setw(12) << j["history"].size();
    for (size_t k = 0; k < std::size(kTruth); ++k) {
      const nlohmann::json& p = j["parameters"][k];
      const bool in = nerola::testing::IntervalHolds(p, kTruth[k].value);
      const bool in_fisher =
          nerola::testing::IntervalHolds(p, kTruth[k].value, "wald_lower", "wald_upper");
      covered[kTruth[k].name] += in ? 1 : 0;
      covered_fisher[kTruth[k].name] += in_fisher ? 1 : 0;
      profiled[kTruth[k].name] += p["interval"] == "profile" ? 1 : 0;
      sum_estimate[kTruth[k].name] += p["estimate"].get<double>();
      if (!p["standard_error"].is_null())
        sum_se[kTruth[k].name] += p["standard_error"].get<double>();
      std::cout << "  " << std::setprecision(4) << p["estimate"].get<double>() << (in ? " " : "*");
    }
    std::cout << '\n';
  }
  std::cout << "\nparameter   true   mean estimate   mean std error   within reported 95 % "
               "interval   within Fisher interval   profiled\n";
  for (const Truth& p : kTruth) {
    std::cout << std::left << std::setw(10) << p.name << std::right << std::setw(7) << p.value
              << std::setw(16) << sum_estimate[p.name] / fits << std::setw(17)
              << sum_se[p.name] / fits << std::setw(21) << covered[p.name] << " of " << fits
              << std::setw(19) << covered_fisher[p.name] << " of " << fits << std::setw(11)
              << profiled[p.name] << '\n';
  }
  // What the counts can say: an interval that holds the true value with
  // probability 0.95 does so in at least 18 of 20 fits with this probability.
  double at_least = 0;
  for (int k = (fits * 9 + 9) / 10; k <= fits; ++k) {
    at_least +=
        std::exp(std::lgamma(fits + 1.0) - std::lgamma(k + 1.0) - std::lgamma(fits - k + 1.0) +
                 k * std::log(0.95) + (fits - k) * std::log(0.05));
  }
  std::cout << "an exact 95 % interval holds the true value in at least " << (fits * 9 + 9) / 10
            << " of " << fits << " fits with probability " << std::setprecision(3) << at_least
            << '\n';
  std::cout << "wall time per fit: mean " << std::setprecision(2) << seconds / fits
            << " s, slowest " << slowest << " s; runs per fit " << static_cast<double>(runs) / fits
            << "; of them the intervals' checks and profiles: " << profile_seconds / fits << " s, "
            << static_cast<double>(profile_runs) / fits << " runs\n";

  // The start's sensitivities with two steps of the central differences.
  std::map<std::string, double> msqr;
  for (const double step : {0.01, 0.001}) {
    std::ofstream(dir / "fit.toml") << FitText(step, 1);
    Fit(dir / "fit.toml", dir / "out", workers);
    const nlohmann::json fit = nerola::testing::ReadFitJson(dir / "out");
    for (const nlohmann::json& r : fit["identifiability"]["ranking"]) {
      const std::string name = r["name"];
      if (step == 0.01) {
        msqr[name] = r["msqr"].get<double>();
      } else {
        std::cout << "sensitivity " << name << ": delta_msqr " << std::setprecision(5) << msqr[name]
                  << " (step 0.01), " << r["msqr"].get<double>()
                  << " (step 0.001), relative difference " << std::scientific
                  << std::setprecision(2)
                  << std::fabs(msqr[name] - r["msqr"].get<double>()) / msqr[name] << std::fixed
                  << '\n';
      }
    }
  }
  fs::remove_all(dir);
  return 0;
}
