// Fits through the command as the fit tests and the coverage bench run
// them: the measurement files made from a seed beside the fit file, the fit
// run into a folder, its fit.json read back, and whether an interval there
// holds a parameter's true value.
#ifndef NEROLA_TESTS_HOST_FIT_SYNTHETIC_FIT_H
#define NEROLA_TESTS_HOST_FIT_SYNTHETIC_FIT_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "host/app/commands.h"

namespace nerola::testing {

// `nerola fit FILE --out OUT --quiet`, or with `synthesize` the measurement
// files written from that seed instead: the exit status, and what the
// command wrote on standard error in `errors` when given.
inline int RunFit(const std::filesystem::path& file, const std::filesystem::path& out,
                  const std::filesystem::path& lib_dir, int workers,
                  std::optional<std::uint64_t> synthesize = std::nullopt,
                  std::string* errors = nullptr,
                  std::optional<std::string> jacobian = std::nullopt) {
  host::FitCommandOptions options;
  options.fit = file.string();
  options.out_dir = out.string();
  options.lib_dir = lib_dir.string();
  options.workers = workers;
  options.quiet = true;
  options.synthesize = synthesize;
  options.jacobian = jacobian;
  std::ostringstream text, messages;
  const int status = host::CommandFit(options, text, messages);
  if (errors != nullptr) *errors = messages.str();
  return status;
}

inline nlohmann::json ReadFitJson(const std::filesystem::path& out) {
  std::ifstream in(out / "fit.json");
  return nlohmann::json::parse(in);
}

// Whether the interval of a parameter of fit.json (the reported one, or
// the one named by its keys) holds `truth`; false where it is unbounded.
inline bool IntervalHolds(const nlohmann::json& parameter, double truth,
                          std::string_view lower = "lower", std::string_view upper = "upper") {
  const nlohmann::json& lo = parameter[std::string(lower)];
  const nlohmann::json& hi = parameter[std::string(upper)];
  return !lo.is_null() && !hi.is_null() && lo.get<double>() <= truth && truth <= hi.get<double>();
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_HOST_FIT_SYNTHETIC_FIT_H
