/*
 * Borrows one plant record from the library's pool for the object's lifetime, connects it to the
 * log, and reads and writes its arrays by layout name. The library handle is held by reference and
 * must outlive the object, whose destructor gives the record back.
 */
#include "host/loading/plant_instance.h"

#include <stdexcept>

#include "host/loading/library_message.h"

namespace nerola::host {

PlantInstance::PlantInstance(const ModelLibraryHandle& library, Log& log)
    : library_(library), record_(library.Acquire()) {
  record_->HostContext = &log;
  record_->HostMessage = &LogLibraryMessage;
  // The seven kernel entries have no counterpart in this host: left zero.
}

PlantInstance::~PlantInstance() { library_.Return(record_); }

void PlantInstance::Load(const PlantValues& values) {
  for (const auto* list : {&values.params, &values.states, &values.kernel_inputs}) {
    // The lists are written in this order, so a slot named twice keeps the later value.
    for (const SlotValue& v : *list) Slot(v.symbol->array, v.symbol->index) = v.value;
  }
}

double* PlantInstance::Array(layout::Array array) const {
  switch (array) {
    case layout::Array::Params:
      return record_->Params;
    case layout::Array::States:
      return record_->States;
    case layout::Array::AlgVars:
      return record_->AlgVars;
    case layout::Array::PrevVars:
      return record_->PrevVars;
  }
  throw std::logic_error("unknown array");
}

PlantSnapshot PlantInstance::Snapshot() const {
  // Only the time is copied. The spans view the record's own memory, so their values change with
  // the next computation.
  return PlantSnapshot{record_->IndepVars[0],
                       {record_->Params, size_t(layout::kParamCount)},
                       {record_->States, size_t(layout::kStateCount)},
                       {record_->AlgVars, size_t(layout::kAlgVarCount)}};
}

}  // namespace nerola::host
