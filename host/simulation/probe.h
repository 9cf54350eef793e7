// A named quantity the outputs read: a plant slot by its symbol name or a
// calculated variable by its name, with its unit of measure.
#ifndef NEROLA_HOST_PROBE_H
#define NEROLA_HOST_PROBE_H

#include <string>
#include <vector>

#include "host/loading/plant_instance.h"
#include "host/simulation/calc_vars.h"

namespace nerola::host {

class Probe {
 public:
  // Null-free resolution; throws DescriptionError naming an unknown name.
  static Probe Resolve(const std::string& name, const PlantInstance& plant,
                       const CalcVarSet& calc_vars);

  double Read() const { return *value_; }
  const std::string& name() const { return name_; }
  const std::string& unit() const { return unit_; }

 private:
  std::string name_;
  std::string unit_;
  // A plant slot or a plug-in's value: both stay where they are while the
  // plant instance and the calculated variables live, so a read is one load.
  const double* value_ = nullptr;
};

std::vector<Probe> ResolveProbes(const std::vector<std::string>& names, const PlantInstance& plant,
                                 const CalcVarSet& calc_vars);

}  // namespace nerola::host

#endif  // NEROLA_HOST_PROBE_H
