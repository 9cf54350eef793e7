// One experiment as the host runs it for a person: the observers it gets
// (result table, averages, mass balances, progress) and what they collected,
// beside the run's own result.
#ifndef NEROLA_HOST_OUTPUTS_EXPERIMENT_OUTPUTS_H
#define NEROLA_HOST_OUTPUTS_EXPERIMENT_OUTPUTS_H

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/outputs/averages.h"
#include "host/outputs/balance.h"
#include "host/outputs/csv_rows.h"
#include "host/simulation/experiment.h"

namespace nerola::host {

struct ExperimentOutputs {
  explicit ExperimentOutputs(ExperimentKind kind) { result.kind = kind; }

  ExperimentResult result;
  Averages averages;
  MassBalance balance;
  std::unique_ptr<CsvRows> csv;  // null: no table

  // The observers to give the run: the table, the averages, the balances
  // and `more` (progress, a test's own), in this order.
  std::vector<RunObserver*> Observers(const std::vector<RunObserver*>& more);
};

// The variables the outputs of a run read: the table's columns and what the
// averages need.
std::vector<std::string> VariablesRead(const std::vector<std::string>& table_columns);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_EXPERIMENT_OUTPUTS_H
