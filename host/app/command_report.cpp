// nerola report DIR: rebuilds DIR/report.html from an earlier run's files.
#include <filesystem>
#include <ostream>

#include "host/app/commands.h"
#include "host/app/exit_status.h"
#include "host/outputs/report.h"
#include "host/outputs/result_files.h"

namespace nerola::host {

int CommandReport(const std::string& dir, std::ostream& out, std::ostream& err) {
  return ExitStatusOf(err, [&] {
    WriteReport(dir);
    out << "report: " << (std::filesystem::path(dir) / kReportFileName).string() << '\n';
    return kExitSuccess;
  });
}

}  // namespace nerola::host
