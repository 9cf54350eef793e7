// The state of one description being read, shared by the files that read
// its sections (description.cpp: parameters, inputs, settings;
// description_initial.cpp: the initial contents).
#ifndef NEROLA_HOST_DESCRIPTION_READER_H
#define NEROLA_HOST_DESCRIPTION_READER_H

#include <toml++/toml.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/description/description.h"
#include "host/description/description_detail.h"
#include "host/description/description_layers.h"

namespace nerola::host::detail {

using SlotMap = std::map<int, SlotValue>;
struct FlatEntry;  // by slot index, so output is in slot order

class DescriptionReader {
 public:
  DescriptionReader(std::string file, std::filesystem::path base_dir, const FileReader& read_file)
      : file_(std::move(file)), base_dir_(std::move(base_dir)), read_file_(read_file) {}

  Description Read(const std::string& text);

  // Shared by the section readers. A place names the file of the layer it
  // was written in (a base's, for a value the file takes from its base).
  SourcePosition At(const toml::source_region& region) const {
    return {region.path ? *region.path : file_, static_cast<int>(region.begin.line),
            static_cast<int>(region.begin.column)};
  }
  SourcePosition AtFile() const { return {file_, 0, 0}; }
  // A number (integer or floating point) that is finite; reports otherwise.
  std::optional<double> Number(const toml::node& node, std::string_view name);
  // Stores a value unless the slot already has one (then reports both places).
  void Store(SlotMap& map, const symbols::Symbol& symbol, double value,
             const SourcePosition& where);
  // The number `node` gives `symbol`, checked against its valid range and
  // stored in `map`; a value that is not a number or is refused is reported
  // and remembered as given (so it is not reported missing too).
  void StoreChecked(SlotMap& map, const symbols::Symbol& symbol, const toml::node& node,
                    const std::string& name);
  // A value of `map` by slot, when present.
  static std::optional<double> ValueOf(const SlotMap& map, int index);

  FileErrors& errors() { return errors_; }
  // The file's layers and merged sections, after Read.
  const LayeredDescription& layered() const { return layered_; }
  SlotMap& params() { return params_; }
  SlotMap& states() { return states_; }

 private:
  // [parameters] and the constants of [inputs] of every layer, the nearest
  // layer's value of a slot winning; `section` is where a missing one is
  // reported.
  void ReadParameters(const SourcePosition& section);
  void ReadInputs(const SourcePosition& section);
  // The symbols a name of [parameters] or [inputs] sets: its own, or the
  // members of a design name; empty (and reported) when it names none.
  std::vector<const symbols::Symbol*> Targets(const FlatEntry& e, std::string_view section);
  // Stores `node` for each target not given by a nearer layer.
  void StoreInLayer(SlotMap& map, const std::vector<const symbols::Symbol*>& targets,
                    const toml::node& node, const std::string& name, size_t layer);
  void ReadSeries(const toml::node& node);
  void ReadSettings(const toml::table& root);
  // [permit] and [indices] (description_permit.cpp).
  void ReadPermit(const toml::table& root);
  void ReadIndices(const toml::table& root);
  void ReadControl(const toml::table& root);
  void FillDefaultsAndReportMissing(const SourcePosition& parameters, const SourcePosition& inputs);
  void CheckRelations();
  void CheckWasteTimerStart();

  std::string file_;
  std::filesystem::path base_dir_;
  const FileReader& read_file_;
  FileErrors errors_;
  LayeredDescription layered_;
  // The layer that gave a parameter or kernel input (or a value refused).
  std::map<const symbols::Symbol*, size_t> given_in_;
  SlotMap params_;
  SlotMap states_;
  SlotMap inputs_;
  // Slots whose value was given but rejected: not reported again as missing.
  std::set<const symbols::Symbol*> rejected_;
  Description description_;
};

// The initial contents of the tanks and lags as masses and flow vectors.
void ReadInitialContents(DescriptionReader& reader, const toml::table* table,
                         const SourcePosition& section);

// One key of a table flattened to a dotted symbol name: `AnaerobicTank.Vol = 40`,
// `"AnaerobicTank.Vol" = 40` and `[parameters.AnaerobicTank] Vol = 40` name the
// same slot.
struct FlatEntry {
  std::string name;
  const toml::node* value;
  SourcePosition key_at;
};
std::vector<FlatEntry> Flatten(const DescriptionReader& reader, const toml::table& table,
                               std::string_view skip_top_level_key = {});

std::string_view TypeName(const toml::node& node);

}  // namespace nerola::host::detail

#endif  // NEROLA_HOST_DESCRIPTION_READER_H
