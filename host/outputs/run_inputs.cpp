/*
 * Merges the plant's parameters and constant kernel inputs into one JSON object keyed by symbol
 * name, matching values to their defaults by the symbol's address.
 */
#include "host/outputs/run_inputs.h"

#include <cmath>
#include <map>

namespace nerola::host {

nlohmann::json InputsJson(const PlantValues& values, const PlantValues& defaults,
                          double dynamic_days) {
  std::map<const symbols::Symbol*, double> default_of;
  for (const auto* list : {&defaults.params, &defaults.kernel_inputs}) {
    for (const SlotValue& v : *list) default_of[v.symbol] = v.value;
  }
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [list, kind] :
       {std::pair{&values.params, "parameter"}, std::pair{&values.kernel_inputs, "input"}}) {
    for (const SlotValue& v : *list) {
      if (!std::isfinite(v.value)) continue;
      nlohmann::json item = {
          {"value", v.value}, {"unit", v.symbol->unit_of_measure}, {"kind", kind}};
      const auto d = default_of.find(v.symbol);
      // "default" is left out when the defaults lack the symbol or hold a non-finite number, so
      // readers must test for the key.
      if (d != default_of.end() && std::isfinite(d->second)) item["default"] = d->second;
      out[v.symbol->name] = item;
    }
  }
  return {{"values", out}, {"dynamic_days", dynamic_days}};
}

}  // namespace nerola::host
