#include "host/outputs/experiment_outputs.h"

namespace nerola::host {

std::vector<RunObserver*> ExperimentOutputs::Observers(const std::vector<RunObserver*>& more) {
  std::vector<RunObserver*> observers;
  if (csv) observers.push_back(csv.get());
  observers.push_back(&averages);
  observers.push_back(&balance);
  observers.insert(observers.end(), more.begin(), more.end());
  return observers;
}

std::vector<std::string> VariablesRead(const std::vector<std::string>& table_columns) {
  std::vector<std::string> names = table_columns;
  for (std::string& name : Averages::VariablesRead()) names.push_back(std::move(name));
  return names;
}

}  // namespace nerola::host
