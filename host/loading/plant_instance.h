// One instance of the plant library: a record of the library's pool (new
// from _Create, or one an earlier run gave back, as new), filled with the
// plant's values, with the host slots set and the four entry points called
// in the binding order (ComputeInitial, ComputeState ..., ComputeOutput after
// a ComputeState at the same time and state, ComputeFinal). The record goes
// back to the pool with the instance, however its run ended.
#ifndef NEROLA_HOST_PLANT_INSTANCE_H
#define NEROLA_HOST_PLANT_INSTANCE_H

#include <span>
#include <string>

#include "frame/model_library.h"
#include "host/common/log.h"
#include "host/loading/loader.h"
#include "host/loading/plant_snapshot.h"
#include "host/settings/run_settings.h"
#include "plant/array_counts.h"
#include "plant/layout.h"
#include "plant/symbols.h"

namespace nerola::host {

inline constexpr char kPlantLibraryName[] = "_Nerola3_";

class PlantInstance {
 public:
  // Takes a record (sizes checked) and points its message slot at `log`.
  PlantInstance(const ModelLibraryHandle& library, Log& log);
  ~PlantInstance();
  PlantInstance(const PlantInstance&) = delete;
  PlantInstance& operator=(const PlantInstance&) = delete;

  // Parameters, initial states and the constant kernel inputs
  // (AlgVars[556], the first cycle start, among them).
  void Load(const PlantValues& values);

  double& Slot(layout::Array array, int index) { return Array(array)[index]; }
  double Slot(layout::Array array, int index) const { return Array(array)[index]; }
  // Where a slot lives, for readers that follow it through a run.
  const double* SlotAddress(layout::Array array, int index) const { return Array(array) + index; }
  double Value(const symbols::Symbol& symbol) const { return Slot(symbol.array, symbol.index); }

  std::span<double> params() { return {record_->Params, size_t(layout::kParamCount)}; }
  std::span<double> states() { return {record_->States, size_t(layout::kStateCount)}; }
  std::span<const double> states() const { return {record_->States, size_t(layout::kStateCount)}; }
  std::span<const double> derivatives() const {
    return {record_->Derivatives, size_t(layout::kStateCount)};
  }
  std::span<double> alg_vars() { return {record_->AlgVars, size_t(layout::kAlgVarCount)}; }
  std::span<const double> alg_vars() const {
    return {record_->AlgVars, size_t(layout::kAlgVarCount)};
  }
  double remembered_cycle_start() const {
    return record_->PrevVars[layout::prev::WasteTimer_RememberedCycleStart];
  }
  double time() const { return record_->IndepVars[0]; }
  void set_time(double t) { record_->IndepVars[0] = t; }

  void ComputeInitial() { record_->ComputeInitial(record_); }
  void ComputeState() { record_->ComputeState(record_); }
  void ComputeOutput() { record_->ComputeOutput(record_); }
  void ComputeFinal() { record_->ComputeFinal(record_); }

  PlantSnapshot Snapshot() const;

 private:
  double* Array(layout::Array array) const;
  const ModelLibraryHandle& library_;
  ModelInstance* record_;  // the library's pool's; never freed
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_PLANT_INSTANCE_H
