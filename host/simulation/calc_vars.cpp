#include "host/simulation/calc_vars.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calcvar/catalog.h"

namespace nerola::host {
namespace {

const calcvar::CatalogEntry* FindEntry(std::string_view name) {
  const std::size_t index = calcvar::IndexOfVariable(name);
  return index < calcvar::kCatalogSize ? &calcvar::kCatalog[index] : nullptr;
}

}  // namespace

bool IsCalcVarName(std::string_view name) { return FindEntry(name) != nullptr; }

std::string_view CalcVarUnit(std::string_view name) {
  const calcvar::CatalogEntry* entry = FindEntry(name);
  return entry != nullptr ? entry->unit : std::string_view();
}

// What a path denotes: a plant slot or another plug-in.
struct CalcVarSet::Target {
  const double* slot = nullptr;  // into the plant's arrays
  int plugin = -1;               // index into plugins_
};

struct CalcVarSet::Plugin {
  CalcVarSet* owner = nullptr;
  int index = 0;
  std::string name;
  ~Plugin() {
    if (record != nullptr) library->Return(record);
  }
  const CalcVarLibraryHandle* library = nullptr;  // open for the process
  CalcVarInstance* record = nullptr;              // the library's pool's
  // Paths are static texts in the plug-in, so their addresses identify them.
  std::unordered_map<const char16_t*, Target> resolved;
  std::vector<int> reads;  // plug-ins this one reads, found while recording
  // A plug-in asks for the same paths in the same order on every Compute:
  // the recording pass notes them with their targets, and later passes take
  // the next one after a check of the address, without a look-up.
  struct Call {
    const char16_t* path;
    const double* value;  // the slot, or the value of the plug-in read
  };
  std::vector<Call> calls;
  // The next of them and the end, set for each Compute after the recording
  // pass; both null while recording, so every call takes the look-up.
  const Call* next_call = nullptr;
  const Call* calls_end = nullptr;
};

CalcVarSet::CalcVarSet(const std::filesystem::path& lib_dir, std::string_view experiment,
                       const std::vector<std::string>& also_wanted, const PlantInstance& plant)
    : lib_dir_(lib_dir), plant_(plant) {
  for (const calcvar::CatalogEntry& entry : calcvar::kCatalog) {
    if (entry.experiment == experiment) LoadPlugin(entry.variable);
  }
  for (const std::string& name : also_wanted) {
    if (IsCalcVarName(name)) LoadPlugin(name);
  }
  FindOrder();
}

CalcVarSet::~CalcVarSet() = default;

int CalcVarSet::LoadPlugin(std::string_view name) {
  const int existing = IndexOf(name);
  if (existing >= 0) return existing;
  const calcvar::CatalogEntry* entry = FindEntry(name);
  if (entry == nullptr) throw LoadError("unknown calculated variable '" + std::string(name) + "'");
  auto plugin = std::make_unique<Plugin>();
  plugin->owner = this;
  plugin->index = static_cast<int>(plugins_.size());
  plugin->name = std::string(name);
  plugin->library = &CalcVarLibraryHandle::Shared(lib_dir_, std::string(entry->file_stem),
                                                  NarrowText(entry->identifier));
  plugin->record = plugin->library->Acquire();
  plugin->record->HostContext = plugin.get();
  plugin->record->HostGetValue = &CalcVarSet::GetValue;
  plugins_.push_back(std::move(plugin));
  return static_cast<int>(plugins_.size()) - 1;
}

double CalcVarSet::GetValue(void* context, const char16_t* path) {
  auto* plugin = static_cast<Plugin*>(context);
  const Plugin::Call* call = plugin->next_call;
  if (call != plugin->calls_end) {
    plugin->next_call = call + 1;
    if (call->path == path) return *call->value;
  }
  return *plugin->owner->Resolve(*plugin, path);
}

const double* CalcVarSet::Resolve(Plugin& asking, const char16_t* path) {
  const Target& target = Look(asking, path);
  // A plug-in's record stays where it is, and so does its value.
  const double* value =
      target.slot != nullptr ? target.slot : &plugins_[target.plugin]->record->Value;
  if (recording_) asking.calls.push_back({path, value});
  return value;
}

const CalcVarSet::Target& CalcVarSet::Look(Plugin& asking, const char16_t* path) {
  const auto found = asking.resolved.find(path);
  if (found != asking.resolved.end()) return found->second;
  // Only the recording pass meets new paths. A plug-in cannot be told that a
  // path is unknown and no exception may cross its frames, so the path is
  // noted, read as NaN, and the set-up stops after the pass.
  static const double kUnknown = std::numeric_limits<double>::quiet_NaN();
  const std::string text = NarrowText(path);
  const std::string name = (!text.empty() && text[0] == '.') ? text.substr(1) : text;
  Target target;
  if (const symbols::Symbol* symbol = symbols::Find(name)) {
    target.slot = plant_.SlotAddress(symbol->array, symbol->index);
  } else if (IsCalcVarName(name) && recording_) {
    try {
      target.plugin = LoadPlugin(name);
      asking.reads.push_back(target.plugin);
    } catch (const LoadError& e) {
      if (setup_error_.empty()) setup_error_ = e.what();
      target.slot = &kUnknown;
    }
  } else {
    if (setup_error_.empty()) {
      setup_error_ = asking.library->path().string() + ": path '" + text +
                     "' names no plant quantity and no loaded calculated variable";
    }
    target.slot = &kUnknown;
  }
  return asking.resolved.emplace(path, target).first->second;
}

void CalcVarSet::FindOrder() {
  // Recording pass: every plug-in computes once (values are meaningless) so
  // its paths, and the plug-ins it reads, become known. Plug-ins loaded
  // during the pass are computed as they come.
  recording_ = true;
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    plugins_[i]->calls.clear();
    plugins_[i]->next_call = plugins_[i]->calls_end = nullptr;
    plugins_[i]->record->Compute(plugins_[i]->record);
  }
  recording_ = false;
  if (!setup_error_.empty()) throw LoadError(setup_error_);

  // Depth-first: a plug-in after everything it reads; load order otherwise.
  enum class Mark { kNone, kVisiting, kDone };
  std::vector<Mark> marks(plugins_.size(), Mark::kNone);
  order_.clear();
  auto visit = [&](auto&& self, int i) -> void {
    if (marks[i] == Mark::kDone) return;
    if (marks[i] == Mark::kVisiting) {
      throw LoadError("calculated variables read each other in a circle through '" +
                      plugins_[i]->name + "'");
    }
    marks[i] = Mark::kVisiting;
    for (int read : plugins_[i]->reads) self(self, read);
    marks[i] = Mark::kDone;
    order_.push_back(i);
  };
  for (std::size_t i = 0; i < plugins_.size(); ++i) visit(visit, static_cast<int>(i));
}

void CalcVarSet::Evaluate() {
  for (int i : order_) {
    Plugin& plugin = *plugins_[i];
    plugin.next_call = plugin.calls.data();
    plugin.calls_end = plugin.calls.data() + plugin.calls.size();
    plugin.record->Compute(plugin.record);
  }
}

std::vector<std::string> CalcVarSet::Order() const {
  std::vector<std::string> names;
  for (int i : order_) names.push_back(plugins_[i]->name);
  return names;
}

int CalcVarSet::IndexOf(std::string_view name) const {
  for (const auto& p : plugins_) {
    if (p->name == name) return p->index;
  }
  return -1;
}

double CalcVarSet::Value(int index) const { return plugins_[index]->record->Value; }

const double* CalcVarSet::ValueAddress(int index) const { return &plugins_[index]->record->Value; }

}  // namespace nerola::host
