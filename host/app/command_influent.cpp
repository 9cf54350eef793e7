// nerola influent SCENARIO [--out FILE] [--description-out FILE]: the
// dry-weather series of a description with the scenario's rain, storms and
// temperature course laid over it, written as a series file (standard output
// without --out); with --description-out also the description that runs it.
#include <filesystem>
#include <ostream>

#include "host/app/commands.h"
#include "host/app/exit_status.h"
#include "host/common/replace_file.h"
#include "host/description/description.h"
#include "host/description/influent_scenario_file.h"

namespace nerola::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemperatureInput = "AeratedTank.T_Kernel";
constexpr const char* kMembraneAreaInput = "AeratedTank.MembraneArea";
constexpr const char* kFiltrationWeightInput = "AeratedTank.w1";
constexpr const char* kFluxWeightInputs[] = {"AeratedTank.w1", "AeratedTank.w2", "AeratedTank.w3",
                                             "AeratedTank.w4"};

// Whole or not at all, in a folder made when missing.
void WriteText(const fs::path& file, const std::string& text) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  ReplaceFile(file, text);
}

}  // namespace

int CommandInfluent(const InfluentOptions& options, std::ostream& out, std::ostream& err) {
  return ExitStatusOf(err, [&] {
    const InfluentScenario scenario = ReadInfluentScenario(options.scenario);
    const bool embedded = scenario.description.empty();
    const Description d = embedded ? DefaultDescription() : ReadDescription(scenario.description);
    if (!d.series) {
      err << "nerola: " << d.file << ": the description has no [inputs.series] to lay the "
          << "scenario over\n";
      return kExitDescriptionError;
    }
    // The permeate is A·Σ w_k J_k / Σ w_k: 1 m3/d more of it takes Σw/(A·w1)
    // more filtration flux.
    double temperature = 0, area = 0, w1 = 0, w_sum = 0;
    for (const SlotValue& v : d.kernel_inputs) {
      const std::string& name = v.symbol->name;
      if (name == kTemperatureInput) temperature = v.value;
      if (name == kMembraneAreaInput) area = v.value;
      if (name == kFiltrationWeightInput) w1 = v.value;
      for (const char* w : kFluxWeightInputs) {
        if (name == w) w_sum += v.value;
      }
    }
    const double flux_per_flow = area > 0 && w1 > 0 ? w_sum / (area * w1) : 0;
    const std::string csv =
        SeriesCsv(ApplyScenario(*d.series, scenario, temperature, flux_per_flow));
    const std::string text =
        embedded ? DefaultDescriptionText() : ReadDescriptionText(scenario.description);
    std::string description;
    if (!options.description_out.empty()) {
      if (options.out.empty()) {
        err << "nerola: --description-out needs --out: the description names the series file\n";
        return kExitDescriptionError;
      }
      const fs::path out_dir = fs::absolute(options.description_out).parent_path();
      const std::string series_file =
          fs::absolute(options.out).lexically_relative(out_dir).generic_string();
      description = WithSeriesFile(text, d.file, series_file);
      // The description must hold with its new series before anything is written.
      ParseDescription(description, options.description_out, out_dir,
                       [&](const fs::path&) { return csv; });
    }
    if (options.out.empty()) {
      out << csv;
      return kExitSuccess;
    }
    WriteText(options.out, csv);
    if (!description.empty()) WriteText(options.description_out, description);
    err << "influent: " << options.out << (description.empty() ? "" : ", ")
        << options.description_out << '\n';
    return kExitSuccess;
  });
}

}  // namespace nerola::host
