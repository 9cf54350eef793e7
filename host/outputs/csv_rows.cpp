#include "host/outputs/csv_rows.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/common/csv_cells.h"
#include "host/common/number_format.h"

namespace nerola::host {

CsvRows::CsvRows(std::filesystem::path file, std::vector<std::string> variables)
    : file_(std::move(file)), variables_(std::move(variables)) {}

void CsvRows::OnRunStart(const RunStart& start) {
  columns_.clear();
  for (const std::string& name : variables_) columns_.push_back(start.resolve(name));
  if (out_ != nullptr) std::fclose(out_);
  out_ = std::fopen(file_.c_str(), "w");
  if (out_ == nullptr) {
    throw std::runtime_error(file_.string() + ": cannot write: " + std::strerror(errno));
  }
  std::string header = "time [d]";
  for (const Probe& probe : columns_) {
    header += ',';
    header += CsvCellText(probe.name() + " [" + probe.unit() + "]");
  }
  header += '\n';
  Write(header);
}

// A full disk or a file-size limit shows as a failing write (or flush, or
// close): the run stops and says so instead of leaving a table cut short.
void CsvRows::Write(const std::string& text) {
  if (std::fputs(text.c_str(), out_) == EOF) Fail("write failed");
}

void CsvRows::Fail(const char* what) {
  const std::string reason = std::strerror(errno);
  if (out_ != nullptr) std::fclose(out_);
  out_ = nullptr;
  throw std::runtime_error(file_.string() + ": " + what + ": " + reason);
}

CsvRows::~CsvRows() {
  if (out_ != nullptr) std::fclose(out_);
}

void CsvRows::OnOutputRow(double time) {
  // Each cell is written into the row's buffer, which keeps its size from
  // row to row: no allocation after the first row.
  const std::size_t cell_room = static_cast<std::size_t>(kNumberTextCapacity) + 1;
  row_.resize((columns_.size() + 1) * cell_room + 1);
  char* out = WriteSignificant(time, kCsvSignificantDigits, row_.data());
  for (const Probe& probe : columns_) {
    *out++ = ',';
    out = WriteSignificant(probe.Read(), kCsvSignificantDigits, out);
  }
  *out++ = '\n';
  const auto length = static_cast<std::size_t>(out - row_.data());
  if (std::fwrite(row_.data(), 1, length, out_) != length) Fail("write failed");
}

void CsvRows::OnRunEnd(const PlantSnapshot& /*last*/, bool /*complete*/) {
  if (out_ == nullptr) return;
  if (std::fflush(out_) != 0) Fail("write failed");
  std::FILE* file = std::exchange(out_, nullptr);
  if (std::fclose(file) != 0) Fail("close failed");
}

}  // namespace nerola::host
