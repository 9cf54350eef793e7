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
#include "host/outputs/evaluation_record.h"
#include "host/outputs/indices.h"
#include "host/outputs/plant_streams.h"
#include "host/simulation/experiment.h"

namespace nerola::host {

struct ExperimentOutputs {
  explicit ExperimentOutputs(ExperimentKind kind, const PermitSettings& permit = {},
                             const IndexSettings& index_settings = {})
      : record(permit.limits), window_days(permit.window_days), indices(index_settings) {
    result.kind = kind;
  }

  ExperimentResult result;
  Averages averages;
  MassBalance balance;
  std::unique_ptr<CsvRows> csv;         // null: no table
  EvaluationRecord record;              // what the permit and the indices read
  Averages stream_flows{kStreamFlows};  // the mean flows of the plant's streams
  double window_days;                   // the permit's window in a Dynamic run
  IndexSettings indices;

  // What the permit and the indices judge: a Steady State's averaging window
  // (its last waste cycle), the last window_days of a Dynamic run (all of
  // it for 0 or a shorter run).
  time_criteria::Window EvaluationWindow() const;
  std::vector<IndexValue> Indices() const;

  // The observers to give the run: the table, the averages, the balances,
  // the evaluation record and `more` (progress, a test's own), in this order.
  std::vector<RunObserver*> Observers(const std::vector<RunObserver*>& more);
};

// The variables the outputs of a run read: the table's columns, what the
// averages need and the quantities of the permit's limits.
std::vector<std::string> VariablesRead(const std::vector<std::string>& table_columns,
                                       const std::vector<PermitLimit>& limits = {});

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_EXPERIMENT_OUTPUTS_H
