// What a study runs: a model that takes the factor values of one sample and
// returns the outputs. The plant is one (study_plant.h); the tests give test
// functions whose sensitivity indices are known exactly, through the same
// scheduler, files and analysis.
#ifndef NEROLA_HOST_STUDY_STUDY_MODEL_H
#define NEROLA_HOST_STUDY_STUDY_MODEL_H

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nerola::host::study {

// kTimeout: the run took longer than the study's max_run_seconds and its
// worker was ended.
enum class RunStatus { kOk, kFailed, kCrashed, kTimeout };
inline constexpr RunStatus kRunStatuses[] = {RunStatus::kOk, RunStatus::kFailed,
                                             RunStatus::kCrashed, RunStatus::kTimeout};

const char* RunStatusName(RunStatus status);

struct RunOutcome {
  RunStatus status = RunStatus::kOk;
  std::string message;
  std::vector<double> outputs;  // one per output of the study; NaN where not computed
  double seconds = 0;           // wall time of the run
};

class StudyModel {
 public:
  virtual ~StudyModel() = default;
  // Why the sample cannot run (the message names where the problem is), or
  // nothing. Called for every sample before any run, from several threads
  // at once.
  virtual std::optional<std::string> Check(std::span<const double> values) const = 0;
  // One run, in a worker process; a failure of the run is an outcome, not
  // an exception.
  virtual RunOutcome Run(std::span<const double> values) = 0;
  // What it runs, for the page ("default", a description's file); empty
  // when it is no plant.
  virtual std::string description_name() const { return {}; }
  // The units of a factor's values and of an output, for the page's axes;
  // empty when unknown or without unit.
  virtual std::string FactorUnit(size_t /*factor*/) const { return {}; }
  virtual std::string OutputUnit(size_t /*output*/) const { return {}; }
};

// An outcome as bytes and back, for the pipes of the local workers and the
// messages of MPI: doubles travel bit for bit.
std::string EncodeOutcome(std::int64_t sample, const RunOutcome& outcome);
std::int64_t DecodeOutcome(const std::string& bytes, RunOutcome& outcome);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_STUDY_MODEL_H
