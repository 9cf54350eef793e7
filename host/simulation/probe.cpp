/*
 * Binds each output name to the address of its value and its unit, searching the plant's symbols
 * first and the calculated variables second.
 */
#include "host/simulation/probe.h"

#include "host/common/source_position.h"

namespace nerola::host {

Probe Probe::Resolve(const std::string& name, const PlantInstance& plant,
                     const CalcVarSet& calc_vars) {
  Probe probe;
  probe.name_ = name;
  // A plant symbol hides a calculated variable of the same name.
  if (const symbols::Symbol* symbol = symbols::Find(name)) {
    probe.unit_ = std::string(symbol->unit_of_measure);
    probe.value_ = plant.SlotAddress(symbol->array, symbol->index);
    return probe;
  }
  const int index = calc_vars.IndexOf(name);
  if (index < 0) {
    throw DescriptionError("output variable '" + name +
                           "' is neither a plant quantity nor a loaded calculated variable");
  }
  probe.unit_ = std::string(CalcVarUnit(name));
  probe.value_ = calc_vars.ValueAddress(index);
  return probe;
}

// Probe i belongs to names[i], and a repeated name gets a probe each time; one unknown name
// throws, so no partial list comes back.
std::vector<Probe> ResolveProbes(const std::vector<std::string>& names, const PlantInstance& plant,
                                 const CalcVarSet& calc_vars) {
  std::vector<Probe> probes;
  probes.reserve(names.size());
  for (const std::string& name : names) probes.push_back(Probe::Resolve(name, plant, calc_vars));
  return probes;
}

}  // namespace nerola::host
