// Named slot numbers of the plant, expanded from layout.def (the one place
// where slot numbers are written), with compile-time checks that the ranges
// tile the arrays without gap or overlap.
//
//   layout::params::AnaerobicTank_Vol     == 93
//   layout::params::mu_H                  == 24   (plant-level parameter)
//   layout::kinetic::mu_H                 == 40   (field in a kinetic block)
//   layout::states::AeratedTank_M         == 84
//   layout::alg::AeratedTank_C            == 603
//   layout::prev::WasteTimer_RememberedCycleStart == 0
#ifndef NEROLA_PLANT_LAYOUT_H
#define NEROLA_PLANT_LAYOUT_H

#include <array>
#include <cstdint>

#include "plant/components.h"

namespace nerola::layout {

inline constexpr int kParamCount = 1861;
inline constexpr int kStateCount = 111;
inline constexpr int kAlgVarCount = 1279;
inline constexpr int kPrevVarCount = 1;
inline constexpr int kKernelSlotCount = 47;

inline constexpr int kProcessCount = 22;  // 21 processes and oxygen transfer
inline constexpr int kKineticFieldCount = 72;
inline constexpr int kMatrixSize = kProcessCount * kComponentCount;

enum class Array : uint8_t { Params, States, AlgVars, PrevVars };
enum class Shape : uint8_t {
  Scalar,
  Components,
  Components19,
  Indexed,
  KineticBlock,
  Matrix,
  PlantParameters
};
enum class Filler : uint8_t { Computed, Kernel, KernelInitial, Loaded, Derived, Unread };

struct Range {
  Array array;
  int first;
  int count;
  const char* unit;
  const char* display;
  Shape shape;
  int label_base;
  const char* unit_of_measure;
  Filler filler;
};

// Every range of the four arrays, in index order per array.
inline constexpr Range kRanges[] = {
#define NEROLA_SLOTS(array, first, count, unit, ident, display, shape, label_base, uom, filler) \
  {Array::array, first, count, #unit, display, Shape::shape, label_base, uom, Filler::filler},
#include "plant/layout.def"
#undef NEROLA_SLOTS
};

// Named slot numbers, one namespace per array: <unit>_<name>. The array
// token selects which namespace a range's constant lands in.
#define NEROLA_SLOTS(array, first, count, unit, ident, display, shape, label_base, uom, filler) \
  NEROLA_EMIT_##array(first, unit, ident)
#define NEROLA_EMIT_SLOT(first, unit, ident) inline constexpr int unit##_##ident = first;
#define NEROLA_EMIT_NONE(first, unit, ident)

#define NEROLA_EMIT_Params NEROLA_EMIT_SLOT
#define NEROLA_EMIT_States NEROLA_EMIT_NONE
#define NEROLA_EMIT_AlgVars NEROLA_EMIT_NONE
#define NEROLA_EMIT_PrevVars NEROLA_EMIT_NONE
namespace params {
#include "plant/layout.def"
}  // namespace params
#undef NEROLA_EMIT_Params
#undef NEROLA_EMIT_States
#define NEROLA_EMIT_Params NEROLA_EMIT_NONE
#define NEROLA_EMIT_States NEROLA_EMIT_SLOT
namespace states {
#include "plant/layout.def"
}  // namespace states
#undef NEROLA_EMIT_States
#undef NEROLA_EMIT_AlgVars
#define NEROLA_EMIT_States NEROLA_EMIT_NONE
#define NEROLA_EMIT_AlgVars NEROLA_EMIT_SLOT
namespace alg {
#include "plant/layout.def"
}  // namespace alg
#undef NEROLA_EMIT_AlgVars
#undef NEROLA_EMIT_PrevVars
#define NEROLA_EMIT_AlgVars NEROLA_EMIT_NONE
#define NEROLA_EMIT_PrevVars NEROLA_EMIT_SLOT
namespace prev {
#include "plant/layout.def"
}  // namespace prev
#undef NEROLA_EMIT_Params
#undef NEROLA_EMIT_States
#undef NEROLA_EMIT_AlgVars
#undef NEROLA_EMIT_PrevVars
#undef NEROLA_EMIT_SLOT
#undef NEROLA_EMIT_NONE
#undef NEROLA_SLOTS

// Plant-level parameters by name: params::mu_H == 24.
namespace params {
#define NEROLA_PLANT_PARAM(index, name, field, uom, rule) inline constexpr int name = index;
#include "plant/plant_parameters.def"
#undef NEROLA_PLANT_PARAM
}  // namespace params

// Position of each plant-level parameter's copy inside a kinetic block.
namespace kinetic {
#define NEROLA_PLANT_PARAM(index, name, field, uom, rule) inline constexpr int name = field;
#include "plant/plant_parameters.def"
#undef NEROLA_PLANT_PARAM
}  // namespace kinetic

struct PlantParameter {
  int index;
  const char* name;
  int kinetic_field;  // -1: not copied into the kinetic blocks
  const char* unit_of_measure;
};

inline constexpr PlantParameter kPlantParameters[] = {
#define NEROLA_PLANT_PARAM(index, name, field, uom, rule) {index, #name, field, uom},
#include "plant/plant_parameters.def"
#undef NEROLA_PLANT_PARAM
};

namespace detail {

constexpr int ArraySize(Array array) {
  switch (array) {
    case Array::Params:
      return kParamCount;
    case Array::States:
      return kStateCount;
    case Array::AlgVars:
      return kAlgVarCount;
    case Array::PrevVars:
      return kPrevVarCount;
  }
  return -1;
}

// The ranges of each array follow each other without gap or overlap and end
// exactly at the array's size.
constexpr bool RangesTileArrays() {
  for (Array array : {Array::Params, Array::States, Array::AlgVars, Array::PrevVars}) {
    int next = 0;
    for (const Range& r : kRanges) {
      if (r.array != array) continue;
      if (r.first != next || r.count <= 0) return false;
      next = r.first + r.count;
    }
    if (next != ArraySize(array)) return false;
  }
  return true;
}

constexpr int CountFilled(Filler filler) {
  int n = 0;
  for (const Range& r : kRanges) {
    if (r.array == Array::AlgVars && r.filler == filler) n += r.count;
  }
  return n;
}

constexpr bool ShapesMatchCounts() {
  for (const Range& r : kRanges) {
    switch (r.shape) {
      case Shape::Scalar:
        if (r.count != 1) return false;
        break;
      case Shape::Components:
        if (r.count != kComponentCount) return false;
        break;
      case Shape::Components19:
        if (r.count != kComponentCount - 1) return false;
        break;
      case Shape::KineticBlock:
        if (r.count != kKineticFieldCount) return false;
        break;
      case Shape::Matrix:
        if (r.count != kMatrixSize) return false;
        break;
      case Shape::PlantParameters:
        if (r.count != static_cast<int>(std::size(kPlantParameters))) return false;
        break;
      case Shape::Indexed:
        break;
    }
  }
  return true;
}

// Every kinetic field 0..71 is the copy of exactly one plant-level parameter.
constexpr bool KineticFieldsCovered() {
  std::array<int, kKineticFieldCount> seen{};
  for (const PlantParameter& p : kPlantParameters) {
    if (p.kinetic_field >= 0) ++seen[p.kinetic_field];
  }
  for (int n : seen) {
    if (n != 1) return false;
  }
  for (int i = 0; i < static_cast<int>(std::size(kPlantParameters)); ++i) {
    if (kPlantParameters[i].index != i) return false;
  }
  return true;
}

}  // namespace detail

static_assert(detail::RangesTileArrays(), "layout.def: ranges must tile every array");
static_assert(detail::ShapesMatchCounts(), "layout.def: a range's count does not fit its shape");
static_assert(detail::CountFilled(Filler::Kernel) == kKernelSlotCount,
              "the kernel fills exactly 47 AlgVars slots");
static_assert(detail::KineticFieldsCovered(), "plant_parameters.def: kinetic fields 0..71");

}  // namespace nerola::layout

#endif  // NEROLA_PLANT_LAYOUT_H
