// Fits of four kinetic parameters of the default plant to 14 days of hourly
// synthetic measurements (effluent NH4-N and NO3-N, aerated MLSS), one data
// set per seed: how often each 95 % interval holds the true value, the mean
// estimate and standard error, and the wall time and runs of each fit; then
// the sensitivities at the start with two difference steps, to show how far
// the quotients depend on the step.
//
//   fit_recovery_bench [SEEDS] [WORKERS] [JACOBIAN]
//     (20, one per core, the fit file's: "differences" or "sensitivities")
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

#include "host/app/commands.h"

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
  nerola::host::FitCommandOptions o;
  o.fit = file.string();
  o.out_dir = out.string();
  o.lib_dir = NEROLA_LIB_DIR;
  o.workers = workers;
  o.quiet = true;
  o.synthesize = seed;
  if (!seed) o.jacobian = jacobian;
  return nerola::host::CommandFit(o, std::cout, std::cerr);
}

nlohmann::json Read(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

}  // namespace

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int workers = argc > 2 ? std::atoi(argv[2]) : 0;
  if (argc > 3) jacobian = argv[3];
  const fs::path dir = fs::temp_directory_path() / ("nerola-fit-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "fit.toml") << FitText(0.01, 30);
  std::map<std::string, int> covered;
  std::map<std::string, double> sum_estimate, sum_se;
  double seconds = 0, slowest = 0;
  long runs = 0;
  int fits = 0;
  std::cout << "seed  seconds  runs  iterations";
  for (const Truth& p : kTruth) std::cout << "  " << p.name;
  std::cout << '\n';
  for (int seed = 1; seed <= seeds; ++seed) {
    if (Fit(dir / "fit.toml", dir, workers, seed) != 0) return 1;
    if (Fit(dir / "fit.toml", dir / "out", workers) != 0) {
      std::cout << seed << ": not converged\n";
    }
    const nlohmann::json j = Read(dir / "out" / "fit.json");
    ++fits;
    seconds += j["seconds"].get<double>();
    slowest = std::max(slowest, j["seconds"].get<double>());
    runs += j["runs"].get<long>();
    std::cout << std::setw(4) << seed << std::setw(9) << std::fixed << std::setprecision(2)
              << j["seconds"].get<double>() << std::setw(6) << j["runs"].get<long>()
              << std::setw(12) << j["history"].size();
    for (size_t k = 0; k < std::size(kTruth); ++k) {
      const nlohmann::json& p = j["parameters"][k];
      const bool in = !p["lower"].is_null() && p["lower"].get<double>() <= kTruth[k].value &&
                      p["upper"].get<double>() >= kTruth[k].value;
      covered[kTruth[k].name] += in ? 1 : 0;
      sum_estimate[kTruth[k].name] += p["estimate"].get<double>();
      if (!p["standard_error"].is_null())
        sum_se[kTruth[k].name] += p["standard_error"].get<double>();
      std::cout << "  " << std::setprecision(4) << p["estimate"].get<double>() << (in ? " " : "*");
    }
    std::cout << '\n';
  }
  std::cout << "\nparameter   true   mean estimate   mean std error   within 95 % interval\n";
  for (const Truth& p : kTruth) {
    std::cout << std::left << std::setw(10) << p.name << std::right << std::setw(7) << p.value
              << std::setw(16) << sum_estimate[p.name] / fits << std::setw(17)
              << sum_se[p.name] / fits << std::setw(12) << covered[p.name] << " of " << fits
              << '\n';
  }
  std::cout << "wall time per fit: mean " << std::setprecision(2) << seconds / fits
            << " s, slowest " << slowest << " s; runs per fit " << static_cast<double>(runs) / fits
            << '\n';

  // The start's sensitivities with two steps of the central differences.
  std::map<std::string, double> msqr;
  for (const double step : {0.01, 0.001}) {
    std::ofstream(dir / "fit.toml") << FitText(step, 1);
    Fit(dir / "fit.toml", dir / "out", workers);
    const nlohmann::json fit = Read(dir / "out" / "fit.json");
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
