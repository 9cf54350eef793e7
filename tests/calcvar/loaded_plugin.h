// Test access to the built calculated-variable plug-ins: loads <file stem>
// from the build's library folder (once per process, never unloaded, so
// compute functions stay valid), and a getter that records the paths it is
// asked for and answers from a table.
#ifndef NEROLA_TESTS_CALCVAR_LOADED_PLUGIN_H
#define NEROLA_TESTS_CALCVAR_LOADED_PLUGIN_H

#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "calcvar/calcvar_instance.h"
#include "calcvar/catalog.h"
#include "tests/support/built_library.h"

namespace nerola::calcvar {
// Names a catalog entry in test output instead of dumping its bytes.
inline void PrintTo(const CatalogEntry& entry, std::ostream* out) { *out << entry.variable; }
}  // namespace nerola::calcvar

namespace nerola::testing {

using CalcVarGetIDFunction = const char16_t* (*)();
using CalcVarCreateFunction = CalcVarInstance* (*)();

struct CalcVarPlugin {
  std::string path;
  std::string error;  // empty when loaded and both exports found
  CalcVarGetIDFunction get_id = nullptr;
  CalcVarCreateFunction create = nullptr;
};

inline const CalcVarPlugin& LoadCalcVarPlugin(std::string_view file_stem) {
  static std::map<std::string, CalcVarPlugin, std::less<>> loaded;
  auto [it, inserted] = loaded.try_emplace(std::string(file_stem));
  CalcVarPlugin& plugin = it->second;
  if (!inserted) return plugin;
  const BuiltLibrary& built = OpenBuiltLibrary(file_stem);
  plugin.path = built.path;
  plugin.error = built.error;
  if (built.opened == nullptr) return plugin;
  plugin.get_id = built.Find<CalcVarGetIDFunction>("_GetID", plugin.error);
  plugin.create = built.Find<CalcVarCreateFunction>("_Create", plugin.error);
  return plugin;
}

// The plug-in's file, found through the catalog by variable name.
inline const CalcVarPlugin& LoadCalcVarPluginOf(std::string_view variable) {
  const std::size_t index = calcvar::IndexOfVariable(variable);
  static const CalcVarPlugin kUnknown{"", "variable not in the catalog"};
  if (index == calcvar::kCatalogSize) return kUnknown;
  return LoadCalcVarPlugin(calcvar::kCatalog[index].file_stem);
}

// Create allocates with calloc; the kernel never releases a record, tests do,
// so leak checks stay useful.
struct CalcVarRecordDeleter {
  void operator()(CalcVarInstance* record) const { std::free(record); }
};
using CalcVarRecord = std::unique_ptr<CalcVarInstance, CalcVarRecordDeleter>;

// Paths are ASCII; narrowed for readable comparisons and failure output.
inline std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; *text != u'\0'; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

// The kernel's side of the getter: answers each path from `values` (0 for a
// path it does not hold) and records every call in order.
struct RecordingHost {
  std::map<std::string, double> values;
  std::vector<std::string> calls;

  static double Get(void* context, const char16_t* path) {
    auto* host = static_cast<RecordingHost*>(context);
    std::string name = Narrow(path);
    const auto it = host->values.find(name);
    host->calls.push_back(std::move(name));
    return it == host->values.end() ? 0.0 : it->second;
  }

  void Attach(CalcVarInstance& record) {
    record.HostContext = this;
    record.HostGetValue = &RecordingHost::Get;
  }
};

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_CALCVAR_LOADED_PLUGIN_H
