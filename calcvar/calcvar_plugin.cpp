// One calculated-variable plug-in: its two exports and its compute function.
// The same source builds all nine; NEROLA_CALCVAR_VARIABLE (a string literal,
// set by calcvar/CMakeLists.txt) selects the catalog entry, and with it the
// identifier, the paths and the formula.
#include <array>
#include <cstddef>
#include <cstdlib>

#include "calcvar/calcvar_instance.h"
#include "calcvar/catalog.h"
#include "calcvar/formulas.h"
#include "frame/export.h"
#include "frame/fp_environment.h"

#ifndef NEROLA_CALCVAR_VARIABLE
#error "NEROLA_CALCVAR_VARIABLE must name the calculated variable to build"
#endif

namespace nerola::calcvar {
namespace {

constexpr std::size_t kEntryIndex = IndexOfVariable(NEROLA_CALCVAR_VARIABLE);
static_assert(kEntryIndex < kCatalogSize, "NEROLA_CALCVAR_VARIABLE is not in the catalog");
constexpr const CatalogEntry& kEntry = kCatalog[kEntryIndex];
constexpr Formula kFormula = kEntry.formula;
constexpr std::size_t kCallCount = CallCount(kFormula);

// The entry's paths and identifier copied out at compile time, so the library
// holds only its own texts, not the whole catalog.
constexpr std::array<const char16_t*, kCallCount> kPaths = [] {
  std::array<const char16_t*, kCallCount> paths{};
  for (std::size_t call = 0; call < kCallCount; ++call) paths[call] = kEntry.paths[call];
  return paths;
}();
constexpr const char16_t* kIdentifier = kEntry.identifier;

}  // namespace
}  // namespace nerola::calcvar

extern "C" {

NEROLA_EXPORT const char16_t* GetID() NEROLA_EXPORT_AS("_GetID");
NEROLA_EXPORT CalcVarInstance* Create() NEROLA_EXPORT_AS("_Create");

// Fetches every path afresh, in catalog order (repeats included, so the
// kernel sees the same calls each time), then stores the formula's result
// unguarded: in the verified floating-point environment, so a zero divisor
// gives the IEEE value whatever exceptions the kernel unmasked. Touches
// nothing of the record but Value.
static void Compute(CalcVarInstance* instance) {
  const nerola::frame::VerifiedFpEnvironment environment;
  using nerola::calcvar::kCallCount;
  using nerola::calcvar::kPaths;
  double g[kCallCount];
  for (std::size_t call = 0; call < kCallCount; ++call) {
    g[call] = instance->HostGetValue(instance->HostContext, kPaths[call]);
  }
  instance->Value = nerola::calcvar::Evaluate<nerola::calcvar::kFormula>(g);
}

// The identifier is a static literal, so every call returns the same pointer.
const char16_t* GetID() { return nerola::calcvar::kIdentifier; }

// A zeroed record holding only the compute function; null if it cannot be
// allocated. The kernel fills its own fields before the first Compute.
CalcVarInstance* Create() {
  auto* instance = static_cast<CalcVarInstance*>(std::calloc(1, sizeof(CalcVarInstance)));
  if (instance == nullptr) return nullptr;
  instance->Compute = Compute;
  return instance;
}

}  // extern "C"
