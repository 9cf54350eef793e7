/*
 * Writes a table of probe values: the constructor opens the file and writes the header, then each
 * WriteRow reads the probes in the same column order.
 */
#include "host/csv_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace nerola::host {
namespace {

// Header cells with a comma or a quote are quoted.
std::string HeaderCell(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside a quoted cell is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string FormatNumber(double value) {
  // The longest finite result takes 17 characters (sign, ten digits, point, e-308), so 32 is
  // enough.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*g", kCsvSignificantDigits, value);
  return buffer;
}

// The columns are held by reference: the caller's vector must outlive the writer and keep its
// order, or rows no longer match the header.
CsvWriter::CsvWriter(const std::filesystem::path& file, const std::vector<Probe>& columns)
    : file_(file), columns_(columns) {
  out_ = std::fopen(file.c_str(), "w");
  if (out_ == nullptr) {
    throw std::runtime_error(file.string() + ": cannot write: " + std::strerror(errno));
  }
  std::string header = "time [d]";
  for (const Probe& probe : columns_) {
    header += ',';
    header += HeaderCell(probe.name() + " [" + probe.unit() + "]");
  }
  header += '\n';
  std::fputs(header.c_str(), out_);
}

CsvWriter::~CsvWriter() {
  if (out_ != nullptr) std::fclose(out_);
}

void CsvWriter::WriteRow(double time) {
  std::string row = FormatNumber(time);
  for (const Probe& probe : columns_) {
    row += ',';
    // Probes are read now, so the caller must have brought the values to `time` first.
    row += FormatNumber(probe.Read());
  }
  row += '\n';
  std::fputs(row.c_str(), out_);
  ++rows_;
}

void CsvWriter::Flush() { std::fflush(out_); }

}  // namespace nerola::host
