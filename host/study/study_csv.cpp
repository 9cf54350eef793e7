/*
 * Writes a study's runs to a CSV file and reads them back so that a stopped study can go on. The
 * header, the reader and the writer's Append share one column order, and factor values are
 * compared as text, so reader and writer must format numbers alike. On a resume the reader has to
 * run before new rows are added: it only ignores a partial last line in memory, while the writer's
 * constructor cuts it from the disk. Both take the last line end as the boundary.
 */
#include "host/study/study_csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "host/common/csv_cells.h"
#include "host/common/number_format.h"

namespace nerola::host::study {
namespace {

namespace fs = std::filesystem;

constexpr char kSampleColumn[] = "sample";
constexpr char kStatusColumn[] = "status";
constexpr char kMessageColumn[] = "message";
constexpr char kSecondsColumn[] = "seconds";

// Round-trip text, so that a resumed study reads back the very numbers.
std::string NumberCell(double value) {
  // Infinities are stored as "nan" too, so they come back as NaN after a resume.
  return std::isfinite(value) ? FormatRoundTrip(value) : std::string("nan");
}

// An empty cell reads as NaN and counts as valid. When the text is no number, the result is false
// and `value` keeps what it had.
bool ParseNumber(const std::string& text, double& value) {
  if (text == "nan" || text.empty()) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  const std::optional<double> number = ParseCsvNumber(text);
  if (number) value = *number;
  return number.has_value();
}

}  // namespace

// Factors a and b with output y give sample,a,b,y,status,message,seconds. ReadStudyCsv finds cells
// by this order, so a change here needs the same change there and in Append.
std::string StudyCsvHeader(const StudyFile& study) {
  std::string header = kSampleColumn;
  for (const Factor& f : study.factors) header += "," + CsvCellText(f.name);
  for (const Output& o : study.outputs) header += "," + CsvCellText(o.name);
  header += std::string(",") + kStatusColumn + "," + kMessageColumn + "," + kSecondsColumn;
  return header;
}

std::map<std::int64_t, RunOutcome> ReadStudyCsv(const fs::path& file, const StudyFile& study,
                                                const Design& design) {
  std::map<std::int64_t, RunOutcome> rows;
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives no rows, so RunStudy treats every sample as pending.
  if (!in) return rows;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // A row is finished only with its line end.
  text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  std::istringstream lines(text);
  std::string line;
  const std::string name = file.string();
  auto fail = [&](int number, const std::string& what) {
    throw DescriptionError(name + ":" + std::to_string(number) + ": " + what +
                           " (a study.csv of another study? start afresh without --resume)");
  };
  if (!std::getline(lines, line)) return rows;
  // Comparing the whole line pins the names and the order of factors and outputs, which the cell
  // positions below depend on.
  if (TrimBlanks(line) != StudyCsvHeader(study)) fail(1, "the header is not this study's");
  const size_t k = study.factors.size(), m = study.outputs.size();
  std::vector<CsvCell> cells;
  std::map<std::int64_t, int> first_lines;  // the line of each sample's row
  for (int number = 2; std::getline(lines, line); ++number) {
    if (TrimBlanks(line).empty()) continue;
    // The 4 are sample, status, message and seconds: with two factors and one output a row has 7
    // cells, and the status is cell 1 + 2 + 1 = 4.
    if (!SplitCsvLine(line, cells) || cells.size() != k + m + 4) fail(number, "a row is malformed");
    char* end = nullptr;
    const long long sample = std::strtoll(cells[0].text.c_str(), &end, 10);
    // The range check must come before the factor comparison, which indexes the design by this
    // number.
    if (*end != '\0' || sample < 0 || sample >= static_cast<long long>(design.values.size()))
      fail(number, "no sample " + cells[0].text + " in this study");
    for (size_t f = 0; f < k; ++f) {
      // Compared as text, so a NaN matches itself, but an equal number spelled another way is
      // refused.
      if (cells[1 + f].text != NumberCell(design.values[sample][f]))
        fail(number, "sample " + cells[0].text + " has other factor values than this study's");
    }
    RunOutcome outcome;
    outcome.outputs.resize(m);
    for (size_t o = 0; o < m; ++o) {
      if (!ParseNumber(cells[1 + k + o].text, outcome.outputs[o])) fail(number, "a bad number");
    }
    const std::string& status = cells[1 + k + m].text;
    bool known = false;
    for (RunStatus s : kRunStatuses) {
      if (status == RunStatusName(s)) {
        outcome.status = s;
        known = true;
      }
    }
    if (!known) fail(number, "unknown status '" + status + "'");
    outcome.message = cells[2 + k + m].text;
    if (!ParseNumber(cells[3 + k + m].text, outcome.seconds)) fail(number, "a bad run time");
    // Two rows of one sample would count it twice in the analysis.
    const auto [first, inserted] = first_lines.emplace(sample, number);
    if (!inserted) {
      throw DescriptionError(name + ":" + std::to_string(number) + ": sample " + cells[0].text +
                             " has a row already (line " + std::to_string(first->second) +
                             "); remove one of them to resume");
    }
    rows[sample] = std::move(outcome);
  }
  return rows;
}

StudyCsvWriter::StudyCsvWriter(const fs::path& file, const StudyFile& study, bool resume)
    : file_(file) {
  std::error_code error;
  const bool exists = fs::exists(file, error);
  if (resume && exists) {
    // Cut a partial last row: the resumed study runs that sample again.
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // For "ab\ncd" the last line end is at 2, so 3 of the 5 bytes are kept; with no line end at
    // all nothing is kept.
    const size_t keep = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    if (keep < text.size()) fs::resize_file(file, keep);
    fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0)
      throw std::runtime_error(file.string() + ": cannot be opened: " + std::strerror(errno));
    // An empty file, or one cut inside its header, needs the header again before any row.
    if (keep == 0) WriteAll(StudyCsvHeader(study) + "\n");
    return;
  }
  // Also reached by a resume that finds no file. Otherwise O_TRUNC discards the rows of an earlier
  // study.
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw std::runtime_error(file.string() + ": cannot be written: " + std::strerror(errno));
  WriteAll(StudyCsvHeader(study) + "\n");
}

StudyCsvWriter::~StudyCsvWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void StudyCsvWriter::WriteAll(const std::string& text) {
  // A row that does not fit (a full disk) is cut off again: the file keeps
  // whole rows only, and a resumed study runs that sample.
  const off_t whole = ::lseek(fd_, 0, SEEK_END);
  size_t done = 0;
  // A write may take only part of the text, so the loop goes on from `done`; EINTR just means
  // trying again.
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      if (whole >= 0 && ::ftruncate(fd_, whole) != 0) {
        throw std::runtime_error(file_.string() + ": write failed: " + std::strerror(error) +
                                 "; a partial last row is left");
      }
      throw std::runtime_error(file_.string() + ": write failed: " + std::strerror(error));
    }
    done += static_cast<size_t>(n);
  }
}

// The row goes to WriteAll as one text, so a failed write is undone for the whole row. Outputs
// must already have one value per study output, or a resume would find the wrong number of cells.
// Seconds keep four significant digits, so run times read back are rounded.
void StudyCsvWriter::Append(std::int64_t sample, const std::vector<double>& values,
                            const RunOutcome& outcome) {
  std::string row = std::to_string(sample);
  for (double v : values) row += "," + NumberCell(v);
  for (double v : outcome.outputs) row += "," + NumberCell(v);
  row += std::string(",") + RunStatusName(outcome.status) + "," + CsvCellText(outcome.message) +
         "," + FormatSignificant(outcome.seconds, 4);
  WriteAll(row + "\n");
}

}  // namespace nerola::host::study
