// nerola compare DIR DIR... [--out FILE]: runs side by side, as a table on
// standard output and a page.
#include <filesystem>
#include <ostream>

#include "host/app/commands.h"
#include "host/app/exit_status.h"
#include "host/outputs/compare.h"

namespace nerola::host {

int CommandCompare(const CompareOptions& options, std::ostream& out, std::ostream& err) {
  return ExitStatusOf(err, [&] {
    std::vector<std::filesystem::path> dirs(options.dirs.begin(), options.dirs.end());
    const CompareTable table = CompareFolders(dirs);
    PrintCompare(out, table);
    if (!options.out.empty()) {
      WriteComparePage(options.out, table, dirs);
      out << "page: " << options.out << '\n';
    }
    return kExitSuccess;
  });
}

}  // namespace nerola::host
