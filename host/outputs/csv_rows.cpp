#include "host/outputs/csv_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/common/csv_cells.h"
#include "host/common/number_format.h"

namespace nerola::host {
namespace {

// Rows are handed to the file in blocks of about this size: few system calls,
// and little lost when a run is killed.
constexpr size_t kFlushBytes = 8192;
// A cell at most: a number and its separator.
constexpr size_t kCellRoom = static_cast<size_t>(kNumberTextCapacity) + 1;
constexpr char kTimeHeading[] = "time [d]";

std::string ColumnHeading(const std::string& name, const std::string& unit) {
  return name + " [" + unit + "]";
}

// The header line; `on_heading(heading)` sees each column's heading before
// it is quoted, the time's first.
template <class OnHeading>
std::string HeaderLine(std::span<const std::string> names, std::span<const std::string> units,
                       OnHeading&& on_heading) {
  std::string header = kTimeHeading;
  on_heading(header);
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string heading = ColumnHeading(names[k], units[k]);
    header += ',';
    header += CsvCellText(heading);
    on_heading(heading);
  }
  header += '\n';
  return header;
}

// One row at `out`, which has room for RowRoom(columns) bytes (a cell's
// room from its start); `value(k)` is column k's number, and
// `on_cell(k, value, text)` sees each cell as written, the time's as cell 0.
// Returns the end.
template <class Value, class OnCell>
char* WriteRow(double time, size_t columns, Value&& value, OnCell&& on_cell, char* out) {
  char* cell = out;
  out = WriteSignificant(time, kCsvSignificantDigits, out);
  on_cell(0, time, std::string_view(cell, out));
  for (size_t k = 0; k < columns; ++k) {
    *out++ = ',';
    cell = out;
    const double v = value(k);
    out = WriteSignificant(v, kCsvSignificantDigits, out);
    on_cell(k + 1, v, std::string_view(cell, out));
  }
  *out++ = '\n';
  return out;
}

size_t RowRoom(size_t columns) { return (columns + 1) * kCellRoom + 1; }

}  // namespace

CsvRows::CsvRows(std::filesystem::path file, std::vector<std::string> variables)
    : file_(std::move(file)), variables_(std::move(variables)) {}

void CsvRows::OnRunStart(const RunStart& start) {
  columns_.clear();
  for (const std::string& name : variables_) columns_.push_back(start.resolve(name));
  Close();
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw std::runtime_error(file_.string() + ": cannot write: " + std::strerror(errno));
  }
  written_ = 0;
  std::vector<std::string> names, units;
  for (const Probe& probe : columns_) {
    names.push_back(probe.name());
    units.push_back(probe.unit());
  }
  std::vector<std::string> headings;
  const std::string header = HeaderLine(
      names, units, [&headings](const std::string& heading) { headings.push_back(heading); });
  table_.Start(headings);
  table_whole_ = true;
  // The buffer keeps its size from row to row: no allocation after the start.
  const size_t row_room = RowRoom(columns_.size());
  rows_.assign(header.begin(), header.end());
  buffered_ = rows_.size();
  rows_.resize(buffered_ + kFlushBytes + row_room);
  Flush();
}

void CsvRows::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A full disk or a file-size limit shows as a failing write (or close): the
// run stops and says so, and the file holds whole rows only.
void CsvRows::Fail(const char* what, int error) {
  Close();
  table_whole_ = false;
  buffered_ = 0;
  throw std::runtime_error(file_.string() + ": " + what + ": " + std::strerror(error));
}

void CsvRows::Flush() {
  size_t done = 0;
  while (done < buffered_) {
    const ssize_t n = ::write(fd_, rows_.data() + done, buffered_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      // Of what went in, the rows that went in whole stay.
      size_t whole = done;
      while (whole > 0 && rows_[whole - 1] != '\n') --whole;
      if (whole < done && ::ftruncate(fd_, written_ + static_cast<long long>(whole)) != 0) {
        Fail("write failed, and cutting the last row failed too", error);
      }
      Fail("write failed", error);
    }
    done += static_cast<size_t>(n);
  }
  written_ += static_cast<long long>(done);
  buffered_ = 0;
}

CsvRows::~CsvRows() { Close(); }

void CsvRows::OnOutputRow(double time) {
  if (fd_ < 0) return;
  char* const out = WriteRow(
      time, columns_.size(), [this](size_t k) { return columns_[k].Read(); },
      [this](size_t k, double value, std::string_view cell) { table_.Append(k, value, cell); },
      rows_.data() + buffered_);
  buffered_ = static_cast<size_t>(out - rows_.data());
  if (buffered_ >= kFlushBytes) Flush();
}

std::optional<std::vector<std::string_view>> CsvRows::TablePieces() const {
  if (!table_whole_) return std::nullopt;
  return table_.Pieces();
}

void CsvRows::OnRunEnd(const PlantSnapshot& /*last*/, bool /*complete*/) {
  if (fd_ < 0) return;
  Flush();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) Fail("close failed", errno);
}

std::string CsvTableText(std::span<const std::string> names, std::span<const std::string> units,
                         std::span<const double> times, std::span<const double> values) {
  std::string text = HeaderLine(names, units, [](const std::string&) {});
  const size_t columns = names.size();
  std::vector<char> row(RowRoom(columns));
  for (size_t r = 0; r < times.size(); ++r) {
    const double* row_values = values.data() + r * columns;
    char* const end = WriteRow(
        times[r], columns, [row_values](size_t k) { return row_values[k]; },
        [](size_t, double, std::string_view) {}, row.data());
    text.append(row.data(), end);
  }
  return text;
}

}  // namespace nerola::host
