/*
 * Turns a description that builds on others through its `base` key into a list of parsed layers
 * and one merged table. ReadLayers starts from the given root and lets ReadBase fetch one base
 * after another until a layer names none or a problem stops the chain. MovePlaceNames then tidies
 * each layer by itself, and the layers are merged from the deepest base upwards, so that the
 * description nearest the start wins. Parameters and the constants of [inputs] are not merged but
 * stay in their layers. Problems are collected in FileErrors, and whatever was read before a break
 * in the chain is still merged.
 */
#include "host/description/description_layers.h"

#include <algorithm>
#include <utility>

#include "host/description/default_plant_data.h"
#include "plant/design_names.h"

namespace nerola::host::detail {
namespace {

namespace fs = std::filesystem;

// A chain longer than this is taken for a mistake, not a design.
constexpr size_t kMaxChain = 32;

constexpr std::string_view kInitial = "initial";
constexpr std::string_view kInputs = "inputs";
constexpr std::string_view kParameters = "parameters";
constexpr std::string_view kSeries = "series";
// `like` and `Q` must be spelt as in the reader of the initial contents, which gives them their
// meaning.
constexpr std::string_view kLike = "like";
constexpr std::string_view kLagFlow = "Q";

// `fallback` names the file for a node that carries no source path.
SourcePosition At(const toml::source_region& region, const std::string& fallback) {
  return {region.path ? *region.path : fallback, static_cast<int>(region.begin.line),
          static_cast<int>(region.begin.column)};
}

// Moves `node` under `key` of `table`, replacing what is there; the key keeps
// the place it was written at.
void Put(toml::table& table, const toml::key& key, toml::node&& node) {
  // An insert leaves an existing key untouched, so the old entry has to go first. Erasing it also
  // drops the old key's source position.
  table.erase(key.str());
  table.insert(key, std::move(node));
}

// `above` merged into `below`: tables key by key, other values replace.
// `lag`: the two are a recycle lag's initial contents, where `like` and the
// concentrations exclude each other.
void Merge(toml::table& below, toml::table&& above, bool lag = false) {
  // Clears from `below` what `above` rules out. A `like` above drops the concentrations below, a
  // concentration above drops the `like` below, and a Q alone drops nothing. If `above` gives
  // both, only Q survives below, and both forms reach the reader, which reports the conflict.
  if (lag) {
    bool like = false, concentrations = false;
    for (auto&& [key, value] : above) {
      (key.str() == kLike ? like : concentrations) |= key.str() != kLagFlow;
    }
    for (auto it = below.begin(); it != below.end();) {
      const std::string_view k = it->first.str();
      const bool drop = k != kLagFlow && (k == kLike ? concentrations : like);
      it = drop ? below.erase(it) : std::next(it);
    }
  }
  // Only a table meeting a table is merged further; an array or a plain value replaces the whole
  // entry. `above` is left with moved-from values.
  for (auto&& [key, value] : above) {
    toml::table* sub = below[key.str()].as_table();
    if (sub != nullptr && value.is_table()) {
      Merge(*sub, std::move(*value.as_table()));
    } else {
      Put(below, key, std::move(value));
    }
  }
}

// A lag whose name were absent here would be merged like a tank, and a `like` over a base's
// concentrations would leave both in place, which the reader refuses.
bool IsLag(std::string_view unit) {
  return unit == "AnoxicRecycleLag" || unit == "SludgeRecycleLag";
}

// A design name that stands for one place of the description rather than
// for slots ("AeratedTank.Volume" for [initial.AeratedTank] V), moved to
// that place in its layer; given there too, it is reported as set twice.
void MovePlaceNames(toml::table& root, const std::string& name, FileErrors& errors) {
  for (std::string_view section : {kParameters, kInputs}) {
    toml::table* table = root[section].as_table();
    if (table == nullptr) continue;
    for (const symbols::DesignName& d : symbols::DesignNames()) {
      if (d.members.size() != 1 || !symbols::IsDescriptionPlace(d.members[0])) continue;
      // Written as one quoted key or as dotted keys.
      toml::table* parent = table;
      std::string_view key = d.name;
      // A quoted "AeratedTank.Volume" is a single key of the section, while the dotted form parses
      // as a table AeratedTank holding Volume. The second form is found by splitting at the last
      // dot.
      if (!table->contains(d.name)) {
        const size_t dot = d.name.rfind('.');
        if (dot == std::string_view::npos) continue;
        parent = table->at_path(d.name.substr(0, dot)).as_table();
        key = d.name.substr(dot + 1);
        if (parent == nullptr || !parent->contains(key)) continue;
      }
      const std::string_view place = d.members[0];
      // Splits the place at its last dot: "initial.AeratedTank.V" becomes the section
      // initial.AeratedTank and the key V.
      const size_t last = place.rfind('.');
      const std::string_view unit_path = place.substr(0, last);
      const std::string_view place_key = place.substr(last + 1);
      toml::node* node = parent->get(key);
      toml::node* unit = root.at_path(unit_path).node();
      // A layer may set the value by its design name without having the unit's section, so the
      // missing tables are created. If `initial` exists but is not a table, nothing is created and
      // the name is left where it is.
      if (unit == nullptr) {
        const size_t unit_dot = unit_path.find('.');
        if (!root.contains(kInitial)) root.insert(kInitial, toml::table{});
        if (toml::table* initial = root[kInitial].as_table()) {
          initial->insert(unit_path.substr(unit_dot + 1), toml::table{});
        }
        unit = root.at_path(unit_path).node();
      }
      toml::table* unit_table = unit != nullptr ? unit->as_table() : nullptr;
      if (unit_table == nullptr) continue;  // the reader reports a non-table
      // The value already at the place is kept, and the design name is removed from its section.
      if (const toml::node* there = unit_table->get(place_key)) {
        errors.Add(At(node->source(), name), "'" + std::string(d.name) + "' is " +
                                                 std::string(place) + ", set already (at " +
                                                 At(there->source(), name).ToString() + ")");
        parent->erase(key);
        continue;
      }
      // The value must be moved out before the erase, which destroys its node.
      unit_table->insert(place_key, std::move(*node));
      parent->erase(key);
    }
  }
}

// The text of the base a layer names, parsed; nullopt after a problem.
std::optional<DescriptionLayer> ReadBase(const DescriptionLayer& layer, const toml::node& node,
                                         const FileReader& read_file,
                                         std::vector<std::string>& visited, FileErrors& errors) {
  const SourcePosition at = At(node.source(), layer.name);
  const auto* text = node.as_string();
  if (text == nullptr) {
    errors.Add(at, "'base' must be a string: \"default\" or the path of a description, not " +
                       std::string(TypeName(node)));
    return std::nullopt;
  }
  DescriptionLayer base;
  std::string content;
  std::string identity;
  // Only the exact word selects the embedded text; a file of that name can still be reached as
  // "./default".
  if (text->get() == kDefaultBase) {
    base.name = kDefaultDescriptionName;
    base.embedded = true;
    content = DefaultDescriptionText();
    identity = kDefaultDescriptionName;
  } else {
    if (text->get().empty()) {
      errors.Add(at, "'base' is empty: give \"default\" or the path of a description");
      return std::nullopt;
    }
    // A relative path counts from the folder of the layer that names it. From the folder plants,
    // "common/a.toml" is plants/common/a.toml, whose own base is then sought from plants/common.
    const fs::path path = layer.folder / fs::path(text->get());
    base.name = path.lexically_normal().string();
    base.folder = path.parent_path();
    std::error_code ignored;
    // Used for comparison only: resolving links and dots lets two spellings of one file count as
    // the same.
    identity = fs::weakly_canonical(fs::absolute(path), ignored).string();
    if (layer.embedded) {
      errors.Add(at, "the default plant has no base " + Quoted(text->get()));
      return std::nullopt;
    }
  }
  // `visited` includes the starting description, so a way back to it is caught too. If a.toml
  // builds on b.toml and that on a.toml, the message shows a.toml -> b.toml -> a.toml.
  if (std::find(visited.begin(), visited.end(), identity) != visited.end()) {
    std::string chain;
    for (const std::string& file : visited) chain += fs::path(file).filename().string() + " -> ";
    errors.Add(at, "'base' = " + Quoted(text->get()) + " makes a cycle (" + chain +
                       fs::path(identity).filename().string() + "): the chain of bases must end");
    return std::nullopt;
  }
  visited.push_back(identity);
  if (visited.size() > kMaxChain) {
    errors.Add(at, "more than " + std::to_string(kMaxChain) + " bases in a chain");
    return std::nullopt;
  }
  if (!base.embedded) {
    try {
      content = read_file(fs::path(base.name));
    } catch (const DescriptionError& e) {
      // Reported at the `base` key, so that the reader of the message sees which layer asked for
      // the file.
      errors.Add(at, "base: " + std::string(e.what()));
      return std::nullopt;
    }
  }
  try {
    // The name given to the parser becomes the source path of the nodes, by which LayerOf finds
    // their layer.
    base.root = toml::parse(std::string_view(content), std::string_view(base.name));
  } catch (const toml::parse_error& e) {
    errors.Add(At(e.source(), base.name), std::string(e.description()));
    return std::nullopt;
  }
  return base;
}

}  // namespace

// Nodes without a source path, such as tables created here, and those with an unmatched one are
// ascribed to the starting description. `layers` must not be empty.
const DescriptionLayer& LayeredDescription::LayerOf(const toml::node& node) const {
  const auto& path = node.source().path;
  if (path) {
    for (const DescriptionLayer& layer : layers) {
      if (layer.name == *path) return layer;
    }
  }
  return layers.front();
}

LayeredDescription ReadLayers(toml::table root, const std::string& name, const fs::path& folder,
                              bool embedded, const FileReader& read_file, FileErrors& errors) {
  LayeredDescription doc;
  DescriptionLayer first;
  first.name = name;
  first.folder = folder;
  first.embedded = embedded;
  first.root = std::move(root);
  std::vector<std::string> visited;
  std::error_code ignored;
  // Built in the same way as the identities in ReadBase, since the two are compared as strings.
  visited.push_back(embedded ? std::string(kDefaultDescriptionName)
                             : fs::weakly_canonical(fs::absolute(name), ignored).string());
  doc.layers.push_back(std::move(first));
  // `base` points into the last layer's table and is used only before the push_back, which may
  // move the layers.
  while (const toml::node* base = doc.layers.back().root.get(kBaseKey)) {
    std::optional<DescriptionLayer> next =
        ReadBase(doc.layers.back(), *base, read_file, visited, errors);
    if (!next) {
      // Tells the caller that values may be missing because a base could not be read.
      doc.chain_complete = false;
      break;
    }
    doc.layers.push_back(std::move(*next));
  }
  // Done per layer, before merging: a base's V = 1000 and a design name for it set to 1200 higher
  // up then give 1200, not a report of a value set twice.
  for (DescriptionLayer& layer : doc.layers) MovePlaceNames(layer.root, layer.name, errors);
  // The deepest base first, so that each layer lands over those below it.
  for (auto layer = doc.layers.rbegin(); layer != doc.layers.rend(); ++layer) {
    toml::table& r = layer->root;
    for (auto it = r.begin(); it != r.end();) {
      const std::string_view key = it->first.str();
      if (key == kBaseKey || key == kParameters) {
        ++it;
        continue;
      }
      if (key == kInputs) {
        // The constants stay; the series moves, replacing one below it.
        if (toml::table* inputs = it->second.as_table()) {
          // The series is replaced as a whole, even where both layers give a table, so columns of
          // two series never mix.
          if (auto series = inputs->find(kSeries); series != inputs->end()) {
            if (!doc.merged.contains(kInputs)) doc.merged.insert(kInputs, toml::table{});
            if (toml::table* merged_inputs = doc.merged[kInputs].as_table()) {
              Put(*merged_inputs, series->first, std::move(series->second));
            }
            inputs->erase(series);
          }
        }
        ++it;
        continue;
      }
      toml::table* below = doc.merged[key].as_table();
      // Units are walked here rather than in Merge, because Merge does not pass its `lag` flag
      // down to nested tables.
      if (below != nullptr && it->second.is_table() && key == kInitial) {
        for (auto&& [unit, contents] : *it->second.as_table()) {
          toml::table* unit_below = (*below)[unit.str()].as_table();
          if (unit_below != nullptr && contents.is_table()) {
            Merge(*unit_below, std::move(*contents.as_table()), IsLag(unit.str()));
          } else {
            Put(*below, unit, std::move(contents));
          }
        }
      } else if (below != nullptr && it->second.is_table()) {
        Merge(*below, std::move(*it->second.as_table()));
      } else {
        Put(doc.merged, it->first, std::move(it->second));
      }
      // What was merged leaves the layer, so its root ends up with `base`, the parameters and the
      // rest of [inputs].
      it = r.erase(it);
    }
  }
  return doc;
}

// Rewrites a base path so that it holds in a description kept in another folder. From /plants/a,
// "../b.toml" becomes /plants/b.toml. The dots are resolved as text, so the file need not exist.
std::string PathFromElsewhere(const fs::path& folder, const std::string& path) {
  if (path == kDefaultBase || fs::path(path).is_absolute()) return path;
  return fs::absolute(folder / path).lexically_normal().string();
}

}  // namespace nerola::host::detail
