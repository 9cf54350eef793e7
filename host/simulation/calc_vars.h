// The calculated-variable plug-ins of one experiment: loaded from the library
// folder, their getter resolving every path to a plant slot or to another
// plug-in's current value, and evaluated in an order in which every plug-in
// comes after the plug-ins it reads. The order is found by one evaluation
// with a recording getter, not from a written list.
#ifndef NEROLA_HOST_CALC_VARS_H
#define NEROLA_HOST_CALC_VARS_H

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calcvar/calcvar_instance.h"
#include "host/loading/loader.h"
#include "host/loading/plant_instance.h"

namespace nerola::host {

// The experiment names of the plug-ins' file names.
inline constexpr std::string_view kSteadyExperimentName = "Steady State";
inline constexpr std::string_view kDynamicExperimentName = "Dynamic";

// True if `name` is one of the nine calculated variables.
bool IsCalcVarName(std::string_view name);
// Its unit of measure ("g/m3", "d", "h", "m3/d"); empty if unknown.
std::string_view CalcVarUnit(std::string_view name);

class CalcVarSet {
 public:
  // Loads the plug-ins of `experiment`, those named in `also_wanted` and,
  // transitively, every plug-in they read. Throws LoadError for a missing or
  // wrong plug-in, a path that names nothing, or plug-ins that read each
  // other in a circle.
  CalcVarSet(const std::filesystem::path& lib_dir, std::string_view experiment,
             const std::vector<std::string>& also_wanted, const PlantInstance& plant);
  ~CalcVarSet();
  CalcVarSet(const CalcVarSet&) = delete;
  CalcVarSet& operator=(const CalcVarSet&) = delete;

  // Computes every plug-in once, in dependency order, from the plant's
  // current slots.
  void Evaluate();

  // Names in evaluation order.
  std::vector<std::string> Order() const;
  // Index of a loaded plug-in, or -1.
  int IndexOf(std::string_view name) const;
  double Value(int index) const;
  // Where a plug-in's value is kept: its record does not move while the set
  // lives.
  const double* ValueAddress(int index) const;

 private:
  struct Target;
  struct Plugin;

  static double GetValue(void* context, const char16_t* path);
  // Where the value of `path` is read, noted as the plug-in's next call
  // while recording. Apart from GetValue's quick path.
  [[gnu::noinline]] const double* Resolve(Plugin& asking, const char16_t* path);
  // The target of `path`, found by name the first time.
  const Target& Look(Plugin& asking, const char16_t* path);
  int LoadPlugin(std::string_view name);
  void FindOrder();

  std::filesystem::path lib_dir_;
  const PlantInstance& plant_;
  std::vector<std::unique_ptr<Plugin>> plugins_;  // in load order
  std::vector<int> order_;                        // evaluation order, indices into plugins_
  bool recording_ = false;
  std::string setup_error_;  // the first problem met while recording
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_CALC_VARS_H
