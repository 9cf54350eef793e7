// One experiment's result table: "time [d]" and one column per selected
// variable ("Permeate_1.COD [g COD/m3]"), one row per output interval,
// numbers with 10 significant digits. Rows reach the file as they come, so a
// run that stops early leaves what it computed.
#ifndef NEROLA_HOST_CSV_WRITER_H
#define NEROLA_HOST_CSV_WRITER_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/probe.h"

namespace nerola::host {

inline constexpr int kCsvSignificantDigits = 10;

class CsvWriter {
 public:
  CsvWriter(const std::filesystem::path& file, const std::vector<Probe>& columns);
  ~CsvWriter();
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  // One row at `time` from the columns' current values.
  void WriteRow(double time);
  void Flush();
  long rows() const { return rows_; }

 private:
  std::filesystem::path file_;
  const std::vector<Probe>& columns_;
  std::FILE* out_ = nullptr;
  long rows_ = 0;
};

// A number as the CSV writes it ("%.10g"; "nan", "inf" as they come).
std::string FormatNumber(double value);

}  // namespace nerola::host

#endif  // NEROLA_HOST_CSV_WRITER_H
