/*
 * Builds the record a model library hands to the kernel, taking sizes and entry points from the
 * library's static description. One zeroed block holds the record and the library's own state; the
 * texts and arrays are separate heap allocations the record points to. Counts go in before arrays,
 * because each array is sized from the count already stored in the record.
 */
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "frame/model_library.h"

namespace nerola::frame {
namespace {

constexpr char16_t kVersionTag[] = u"2014 ";
constexpr char16_t kModelKind[] = u"ODE";

// The length counts char16_t units, not bytes, and includes the terminator: u"2014 " has 6 units,
// so 12 bytes are copied.
const char16_t* CopyWideText(const char16_t* text, size_t length_with_terminator) {
  auto* copy = static_cast<char16_t*>(std::malloc(length_with_terminator * sizeof(char16_t)));
  if (copy != nullptr) {
    std::memcpy(copy, text, length_with_terminator * sizeof(char16_t));
  }
  return copy;
}

// Zeroed, so that a slot the kernel forgot to fill reads 0 rather than
// whatever the heap held. A zero count gives a null pointer.
void* AllocateArray(int32_t count, size_t element_bytes) {
  // Stops a negative count before the cast below would turn it into a huge size.
  if (count <= 0) return nullptr;
  return std::calloc(static_cast<size_t>(count), element_bytes);
}

double* AllocateDoubles(int32_t count) {
  return static_cast<double*>(AllocateArray(count, sizeof(double)));
}

}  // namespace

int32_t ComputeNothing(ModelInstance* /*instance*/) { return 0; }

// `instance_bytes` must be at least sizeof(ModelInstance), since the fields below are written
// without checking it. Fields not set here, such as HostContext and HostMessage, stay zero until
// the kernel fills them.
ModelInstance* CreateInstance(const ModelLibrary& library) {
  // The record and, behind it, the library's own per-instance state, zeroed.
  auto* instance = static_cast<ModelInstance*>(std::calloc(1, library.instance_bytes));
  if (instance == nullptr) return nullptr;

  instance->VersionTag = CopyWideText(kVersionTag, std::size(kVersionTag));
  instance->ModelKind = CopyWideText(kModelKind, std::size(kModelKind));

  const ArrayCounts& n = library.counts;
  instance->NParams = n.params;
  instance->NIndepVars = n.indep_vars;
  instance->NInputVars = n.input_vars;
  instance->NOutputVars = n.output_vars;
  instance->NAlgVars = n.alg_vars;
  instance->NStates = n.states;
  instance->NDerivatives = n.derivatives;
  instance->NPrevVars = n.prev_vars;
  instance->NExtraVars = n.extra_vars;
  instance->NRecords20 = n.records20;
  instance->NRecords24 = n.records24;

  instance->Params = AllocateDoubles(instance->NParams);
  instance->IndepVars = AllocateDoubles(instance->NIndepVars);
  instance->InputVars = AllocateDoubles(instance->NInputVars);
  instance->OutputVars = AllocateDoubles(instance->NOutputVars);
  instance->AlgVars = AllocateDoubles(instance->NAlgVars);
  instance->States = AllocateDoubles(instance->NStates);
  instance->Derivatives = AllocateDoubles(instance->NDerivatives);
  instance->PrevVars = AllocateDoubles(instance->NPrevVars);
  instance->ExtraVars = AllocateDoubles(instance->NExtraVars);
  // These elements have no C++ type here, so their byte sizes come from the record's header.
  instance->Records20 = AllocateArray(instance->NRecords20, kRecord20Bytes);
  instance->Records24 = AllocateArray(instance->NRecords24, kRecord24Bytes);

  instance->ComputeInitial = library.compute_initial;
  instance->ComputeState = library.compute_state;
  instance->ComputeOutput = library.compute_output;
  instance->ComputeFinal = library.compute_final;
  return instance;
}

}  // namespace nerola::frame
