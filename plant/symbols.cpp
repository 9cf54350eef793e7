/*
 * Expands the compile-time range table into one symbol per slot and serves lookups by name and by
 * slot. The first call to All, Find or At builds the table inside a function-local static; later
 * calls reuse it, so returned pointers and spans refer to that one table. Naming and unit
 * selection both work from a range and an offset within it, with the range's shape choosing the
 * rule. The remaining functions turn array, filler and valid-range values into text.
 */
#include "plant/symbols.h"

#include <array>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace nerola::symbols {
namespace {

using layout::Array;
using layout::Range;
using layout::Shape;

// One string of the given parts, allocated once: the table names every slot
// at start-up, and a chain of concatenations would allocate several times
// for each.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string joined;
  joined.reserve(size);
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

// The decimal digits of `value` (as std::to_string writes them) in `buffer`.
std::string_view Decimal(int value, std::array<char, 16>& buffer) {
  // An int needs at most 11 characters, so 16 always suffice and the error code needs no check.
  // The returned view points into the caller's buffer, which must outlive it.
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

std::string NameOf(const Range& r, int offset) {
  const std::string_view unit = r.unit;
  const bool plant_level = unit == "Plant";
  const std::string_view prefix = plant_level ? std::string_view() : unit;
  const std::string_view dot = plant_level ? std::string_view() : ".";
  std::array<char, 16> number;
  switch (r.shape) {
    case Shape::Scalar:
      return Joined({prefix, dot, r.display});
    case Shape::Components:
      return Joined({prefix, dot, r.display, "(", kComponentNames[offset], ")"});
    case Shape::Components19:
      // These ranges leave out component 0, water, so offset 0 is component 1.
      return Joined({prefix, dot, r.display, "(", kComponentNames[offset + 1], ")"});
    case Shape::Indexed:
      return Joined({prefix, dot, r.display, "(", Decimal(r.label_base + offset, number), ")"});
    case Shape::KineticBlock:
      for (const auto& p : layout::kPlantParameters) {
        // The parameter table is ordered by plant-level index, not by kinetic field, hence the
        // search. KineticFieldsCovered guarantees one match for each field of a block.
        if (p.kinetic_field == offset) return Joined({prefix, dot, r.display, ".", p.name});
      }
      return Joined({prefix, dot, r.display, "(", Decimal(offset, number), ")"});
    case Shape::Matrix:
      // The matrix is row-major with 20 components per row: offset 65 gives process 65 / 20 = 3
      // and component 65 % 20 = 5.
      return Joined({prefix, dot, r.display, "(", Decimal(offset / kComponentCount, number), ",",
                     kComponentNames[offset % kComponentCount], ")"});
    case Shape::PlantParameters:
      return layout::kPlantParameters[offset].name;
  }
  return {};
}

// Alkalinity is counted in moles of charge, so its entry of a concentration,
// mass or flow vector has the molar counterpart of the vector's unit.
std::string_view AlkalinityUnit(std::string_view unit) {
  if (unit == "g/m3") return "mol/m3";
  if (unit == "g") return "mol";
  if (unit == "g/d") return "mol/d";
  if (unit == "m3/g") return "m3/mol";
  return unit;
}

// Component index of a slot, or -1 for shapes that are not component vectors, matrices included.
int ComponentOf(const Range& r, int offset) {
  if (r.shape == Shape::Components) return offset;
  if (r.shape == Shape::Components19) return offset + 1;
  return -1;
}

std::string_view UnitOfMeasure(const Range& r, int offset) {
  // Tested first because the range holds a single unit for the whole vector, and the alkalinity
  // entry must differ from it.
  if (ComponentOf(r, offset) == comp::S_ALK) return AlkalinityUnit(r.unit_of_measure);
  if (r.shape == Shape::PlantParameters) return layout::kPlantParameters[offset].unit_of_measure;
  if (r.shape == Shape::KineticBlock) {
    for (const auto& p : layout::kPlantParameters) {
      if (p.kinetic_field == offset) return p.unit_of_measure;
    }
  }
  return r.unit_of_measure;
}

// Both indexes point into `symbols`, and the keys of `by_name` view the strings stored there. The
// vector must therefore not grow or be copied once they are filled.
struct Table {
  std::vector<Symbol> symbols;
  std::unordered_map<std::string_view, const Symbol*> by_name;
  std::vector<const Symbol*> by_slot[4];
};

// Names the calculated variables read that are not slot names of their own.
struct Alias {
  const char* name;
  Array array;
  int index;
};
constexpr Alias kAliases[] = {
    // The waste stream's volume flow, m3/d: the flow that Waste_1 receives.
    {"Waste_1.Outflow(H2O)", Array::AlgVars, layout::alg::Waste_1_Q_Inflow},
};

const Table& BuildTable() {
  static const Table table = [] {
    Table t;
    std::size_t count = 0;
    for (const Range& r : layout::kRanges) count += static_cast<std::size_t>(r.count);
    // Reserving the exact total also keeps the map from rehashing while it fills.
    t.symbols.reserve(count);
    for (const Range& r : layout::kRanges) {
      // Only the ranges a user gives have rules: the others need no search.
      const bool ruled = layout::HasRules(r);
      for (int k = 0; k < r.count; ++k) {
        t.symbols.push_back(Symbol{NameOf(r, k), r.array, r.first + k, UnitOfMeasure(r, k),
                                   r.filler, r.unit,
                                   ruled ? layout::RuleOf(r.array, r.first + k) : nullptr});
      }
    }
    t.by_name.reserve(count + std::size(kAliases));
    for (int a = 0; a < 4; ++a) t.by_slot[a].assign(layout::detail::ArraySize(Array(a)), nullptr);
    for (const Symbol& s : t.symbols) {
      // emplace keeps the first entry, so a repeated name would still find the earlier slot.
      t.by_name.emplace(s.name, &s);
      t.by_slot[static_cast<int>(s.array)][s.index] = &s;
    }
    for (const Alias& alias : kAliases) {
      // Needs `by_slot` filled. The alias leads to the slot's own symbol, whose `name` remains the
      // slot name, not the alias.
      t.by_name.emplace(alias.name, t.by_slot[static_cast<int>(alias.array)][alias.index]);
    }
    // Moving a vector hands over its buffer, so the symbols keep their addresses and the pointers
    // and views stay valid.
    return t;
  }();
  return table;
}

}  // namespace

std::span<const Symbol> All() { return BuildTable().symbols; }

const Symbol* Find(std::string_view name) {
  const Table& t = BuildTable();
  const auto it = t.by_name.find(name);
  return it == t.by_name.end() ? nullptr : it->second;
}

const Symbol* At(layout::Array array, int index) {
  const auto& slots = BuildTable().by_slot[static_cast<int>(array)];
  // Checked before indexing, so a negative index also yields null.
  if (index < 0 || index >= static_cast<int>(slots.size())) return nullptr;
  return slots[index];
}

std::string NameAt(layout::Array array, int index) {
  if (const Symbol* s = At(array, index)) return s->name;
  return std::string(ArrayName(array)) + "[" + std::to_string(index) + "]";
}

std::string_view ArrayName(layout::Array array) {
  switch (array) {
    case Array::Params:
      return "Params";
    case Array::States:
      return "States";
    case Array::AlgVars:
      return "AlgVars";
    case Array::PrevVars:
      return "PrevVars";
  }
  return "?";
}

namespace {

// The shortest text that reads back as the same number: "0.5", "4.57", "1e-06".
std::string Number(double v) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

}  // namespace

std::string RangeText(const layout::ValidRange& range) {
  // A switch is reported before its limits are looked at. Otherwise two limits give an interval,
  // one gives a comparison: low 0 and high 4.57, both open, become "(0, 4.57)".
  if (range.is_switch) return "0 or 1";
  if (range.HasLow() && range.HasHigh()) {
    return std::string(range.low_open ? "(" : "[") + Number(range.low) + ", " + Number(range.high) +
           (range.high_open ? ")" : "]");
  }
  if (range.HasLow()) return (range.low_open ? "> " : ">= ") + Number(range.low);
  if (range.HasHigh()) return (range.high_open ? "< " : "<= ") + Number(range.high);
  return "any";
}

std::string_view FillerName(layout::Filler filler) {
  switch (filler) {
    case layout::Filler::Computed:
      return "computed";
    case layout::Filler::Kernel:
      return "kernel";
    case layout::Filler::KernelInitial:
      return "kernel-initial";
    case layout::Filler::Loaded:
      return "loaded";
    case layout::Filler::Derived:
      return "derived";
    case layout::Filler::Unread:
      return "unread";
  }
  return "?";
}

}  // namespace nerola::symbols
