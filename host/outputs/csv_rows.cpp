#include "host/outputs/csv_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/common/csv_cells.h"
#include "host/common/number_format.h"
#include "host/outputs/report.h"

namespace nerola::host {
namespace {

// Rows are handed to the file in blocks of about this size: few system calls,
// and little lost when a run is killed.
constexpr size_t kFlushBytes = 8192;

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
  std::string header = "time [d]";
  table_names_ = nlohmann::json::array();
  table_units_ = nlohmann::json::array();
  AppendResultsHeaderCell(header, table_names_, table_units_);
  for (const Probe& probe : columns_) {
    const std::string cell = probe.name() + " [" + probe.unit() + "]";
    header += ',';
    header += CsvCellText(cell);
    AppendResultsHeaderCell(cell, table_names_, table_units_);
  }
  header += '\n';
  table_columns_.assign(columns_.size() + 1, std::string());
  table_whole_ = true;
  // The buffer keeps its size from row to row: no allocation after the start.
  const size_t cell_room = static_cast<size_t>(kNumberTextCapacity) + 1;
  const size_t row_room = (columns_.size() + 1) * cell_room + 1;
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
  char* const row = rows_.data() + buffered_;
  char* out = WriteSignificant(time, kCsvSignificantDigits, row);
  AppendResultsCell(std::string_view(row, out), table_columns_[0]);
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    *out++ = ',';
    char* const cell = out;
    out = WriteSignificant(columns_[k].Read(), kCsvSignificantDigits, out);
    AppendResultsCell(std::string_view(cell, out), table_columns_[k + 1]);
  }
  *out++ = '\n';
  buffered_ = static_cast<size_t>(out - rows_.data());
  if (buffered_ >= kFlushBytes) Flush();
}

std::optional<std::string> CsvRows::TableJson() const {
  if (!table_whole_) return std::nullopt;
  return ResultsTableJson(table_names_, table_units_, table_columns_);
}

void CsvRows::OnRunEnd(const PlantSnapshot& /*last*/, bool /*complete*/) {
  if (fd_ < 0) return;
  Flush();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) Fail("close failed", errno);
}

}  // namespace nerola::host
