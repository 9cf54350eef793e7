// The commands of the host program, callable from tests with their own
// streams.
#ifndef NEROLA_HOST_APP_COMMANDS_H
#define NEROLA_HOST_APP_COMMANDS_H

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "host/simulation/run_observer.h"

namespace nerola::host {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRunFailure = 1;
inline constexpr int kExitDescriptionError = 2;
// 128 + the signal's number: a run that SIGINT or SIGTERM stopped.
inline constexpr int kExitSignalBase = 128;

struct RunOptions {
  std::string description;  // empty: the embedded default plant
  std::string experiment = "both";
  double days = 0;  // 0: from the description
  std::string out_dir = "out";
  std::string lib_dir;  // empty: the build's lib/ beside bin/
  bool quiet = false;
  bool stats = false;                   // print the integrator's statistics
  std::vector<RunObserver*> observers;  // extra observers (tests)
  // The result tables written to out_dir as the rows come; off for a caller
  // that keeps the rows itself (Python) and formats them only when asked.
  bool write_tables = true;
};

struct StudyCommandOptions {
  std::string study;  // the study file
  int workers = 0;    // 0: one per core
  std::string out_dir = "out";
  std::string lib_dir;
  bool resume = false;
  bool quiet = false;
};

struct FitCommandOptions {
  std::string fit;  // the fit file
  // Write synthetic measurements with noise from this seed instead of fitting.
  std::optional<std::uint64_t> synthesize;
  int workers = 0;  // 0: one per core
  std::string out_dir = "out";
  std::string lib_dir;
  bool quiet = false;
  std::optional<std::string> jacobian;  // "differences" or "sensitivities": the fit file's else
};

struct InfluentOptions {
  std::string scenario;         // the scenario file
  std::string out;              // the series file; empty: standard output
  std::string description_out;  // the description that runs it; empty: none
};

struct CompareOptions {
  std::vector<std::string> dirs;     // output folders of runs
  std::string out = "compare.html";  // the page; empty: none
};

int CommandRun(const RunOptions& options, std::ostream& out, std::ostream& err);
int CommandCompare(const CompareOptions& options, std::ostream& out, std::ostream& err);
int CommandInfluent(const InfluentOptions& options, std::ostream& out, std::ostream& err);
// `show_effective`: prints the whole description with its bases resolved.
int CommandCheck(const std::string& file, bool show_effective, std::ostream& out,
                 std::ostream& err);
// `changes_only`: a description on the default plant that changes nothing
// yet, with the names most often changed as comments.
int CommandExample(bool changes_only, std::ostream& out);
int CommandDescribe(const std::string& pattern, std::ostream& out);
// The controllers of a description: what each reads and writes; exit status
// 2 for a bad description.
int CommandDescribeControl(const std::string& file, std::ostream& out, std::ostream& err);
int CommandReport(const std::string& dir, std::ostream& out, std::ostream& err);
int CommandStudy(const StudyCommandOptions& options, std::ostream& out, std::ostream& err);
int CommandFit(const FitCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace nerola::host

#endif  // NEROLA_HOST_APP_COMMANDS_H
