// A description on a base: `base = "default"` (the embedded default plant)
// or `base = "other.toml"` (relative to the file that names it) at the top
// of a file, then only what differs. A base may have a base of its own; the
// chain must end (a file met twice is an error).
//
// The chain is read into layers, the file itself first. The sections other
// than [parameters] and the constants of [inputs] are merged into one table,
// key by key, a layer's values over those of the layers below it: a table
// merges into the table below, any other value replaces what is below (an
// [output] variables list is replaced whole, as is [inputs.series]). In a
// lag's [initial.<lag>] `like` and the concentrations exclude each other, so
// a layer giving either drops the other from below. [parameters] and the
// constants of [inputs] stay in their layers: the reader resolves them slot
// by slot (a name may be an alias of several slots), the nearest layer
// winning. Every node keeps the file and place it was written at, so a
// message names the layer's file.
#ifndef NEROLA_HOST_DESCRIPTION_DESCRIPTION_LAYERS_H
#define NEROLA_HOST_DESCRIPTION_DESCRIPTION_LAYERS_H

#include <toml++/toml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/description/description.h"
#include "host/description/file_messages.h"

namespace nerola::host::detail {

inline constexpr std::string_view kBaseKey = "base";
// The name of the embedded default plant as a base.
inline constexpr std::string_view kDefaultBase = "default";

struct DescriptionLayer {
  std::string name;              // the file as messages name it
  std::filesystem::path folder;  // where the files it names are looked for
  bool embedded = false;         // the default plant: its series is embedded
  toml::table root;              // after merging: [parameters], [inputs] constants
};

struct LayeredDescription {
  std::vector<DescriptionLayer> layers;  // the file first, then its bases in turn
  toml::table merged;                    // the other sections, merged
  bool chain_complete = true;            // false: a base could not be had
  // The layer a node was written in (by the file its source names); the
  // first layer when none matches.
  const DescriptionLayer& LayerOf(const toml::node& node) const;
};

// Reads the chain of `root` (parsed from `name`, its files relative to
// `folder`; `embedded`: the default plant itself) and merges it. Problems of
// a `base` key go to `errors`; a base that cannot be read or parsed too, and
// the chain stops there. Base files are read with `read_file`.
LayeredDescription ReadLayers(toml::table root, const std::string& name,
                              const std::filesystem::path& folder, bool embedded,
                              const FileReader& read_file, FileErrors& errors);

// "a string", "a table": a node's type as a message names it.
std::string_view TypeName(const toml::node& node);

// A relative base or series path of the layer made to work from elsewhere:
// absolute, lexically normal; "default" and absolute paths as they are.
std::string PathFromElsewhere(const std::filesystem::path& folder, const std::string& path);

}  // namespace nerola::host::detail

#endif  // NEROLA_HOST_DESCRIPTION_DESCRIPTION_LAYERS_H
