/*
 * Connects the collectors of one experiment to its run, then derives the evaluation window and the
 * indices from what they recorded. The window comes from the evaluation record's time axis, so it
 * is {0, 0} until a run has been sampled.
 */
#include "host/outputs/experiment_outputs.h"

#include <algorithm>

namespace nerola::host {

// The list holds plain pointers into this object, which must stay in place while the run uses
// them.
std::vector<RunObserver*> ExperimentOutputs::Observers(const std::vector<RunObserver*>& more) {
  std::vector<RunObserver*> observers;
  if (csv) observers.push_back(csv.get());
  observers.push_back(&averages);
  observers.push_back(&balance);
  observers.push_back(&record);
  observers.push_back(&stream_flows);
  observers.insert(observers.end(), more.begin(), more.end());
  return observers;
}

std::vector<std::string> VariablesRead(const std::vector<std::string>& table_columns,
                                       const std::vector<PermitLimit>& limits) {
  std::vector<std::string> names = table_columns;
  for (std::string& name : Averages::VariablesRead()) names.push_back(std::move(name));
  for (std::string& name : EvaluationRecord::VariablesRead(limits))
    names.push_back(std::move(name));
  for (std::string& name : Averages::VariablesRead(kStreamFlows)) names.push_back(std::move(name));
  return names;
}

time_criteria::Window ExperimentOutputs::EvaluationWindow() const {
  const std::vector<double>& times = record.times();
  if (times.empty()) return {0, 0};
  const double end = times.back();
  if (result.kind == ExperimentKind::kSteady) return {averages.window_start_day(), end};
  const double start = times.front();
  // With window_days 7, a run over days 0 to 20 is judged from day 13; one ending on day 5 from
  // day 0.
  return {window_days > 0 ? std::max(start, end - window_days) : start, end};
}

std::vector<IndexValue> ExperimentOutputs::Indices() const {
  return ComputeIndices(record.Indices(), EvaluationWindow(), indices);
}

}  // namespace nerola::host
