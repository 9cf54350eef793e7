// Readable names for every slot of the plant, built from the layout table:
// "AeratedTank.C(X_H)", "AnoxicTank.Inflow(H2O)", "AnaerobicTank.Vol",
// "i_TSS_BM", "WasteTimer.Output", "AnaerobicTank.Kinetics.mu_H",
// "AeratedTank.Stoich(3,S_O)". Derivatives share their state's name.
// Linked by the host and the tests; the plant library does not carry it.
#ifndef NEROLA_PLANT_SYMBOLS_H
#define NEROLA_PLANT_SYMBOLS_H

#include <span>
#include <string>
#include <string_view>

#include "plant/layout.h"
#include "plant/valid_ranges.h"

namespace nerola::symbols {

struct Symbol {
  std::string name;
  layout::Array array;
  int index;
  std::string_view unit_of_measure;
  layout::Filler filler;
  std::string_view unit;  // the plant unit, "Plant" for plant-level slots
  // The valid range of a value the user gives (parameters, initial states,
  // kernel inputs); null for the slots the plant fills itself.
  const layout::Rule* rule;
};

// A kernel input: an AlgVars slot whose value the kernel gives, either all
// through the run (Kernel) or once before ComputeInitial, after which the
// plant writes it (KernelInitial). Called with a symbol's or a range's array
// and filler.
constexpr bool IsKernelInput(layout::Array array, layout::Filler filler) {
  return array == layout::Array::AlgVars &&
         (filler == layout::Filler::Kernel || filler == layout::Filler::KernelInitial);
}

// A parameter the user gives (in a description's [parameters]), not one the
// plant derives when the run starts.
constexpr bool IsGivenParameter(layout::Array array, layout::Filler filler) {
  return array == layout::Array::Params && filler == layout::Filler::Loaded;
}

// A kernel input the plant never writes, so it may change during a run
// (follow a series): the Kernel slots of AlgVars.
constexpr bool IsKernelFilled(layout::Array array, layout::Filler filler) {
  return array == layout::Array::AlgVars && filler == layout::Filler::Kernel;
}

// All slots, Params first, then States, AlgVars and PrevVars, each in index order.
std::span<const Symbol> All();

// The symbol of a name or of one of the extra names the calculated variables
// use (".Waste_1.Outflow(H2O)" without its leading point); null if unknown.
const Symbol* Find(std::string_view name);

// The symbol of a slot; null outside the array.
const Symbol* At(layout::Array array, int index);

std::string_view ArrayName(layout::Array array);
// The slot's symbol name for messages, or "Array[index]" for a slot without one.
std::string NameAt(layout::Array array, int index);

// A range as people write it: "> 0", ">= 0", "[0, 1]", "(0, 4.57)", "0 or 1",
// "any".
std::string RangeText(const layout::ValidRange& range);
std::string_view FillerName(layout::Filler filler);

}  // namespace nerola::symbols

#endif  // NEROLA_PLANT_SYMBOLS_H
