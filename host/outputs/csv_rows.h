// One experiment's result table as an observer of its run: "time [d]" and
// one column per selected variable ("Permeate_1.COD [g COD/m3]"), one row per
// output row of the run, numbers with 10 significant digits. Rows reach the
// file as they come, so a run that stops early leaves what it computed.
#ifndef NEROLA_HOST_OUTPUTS_CSV_ROWS_H
#define NEROLA_HOST_OUTPUTS_CSV_ROWS_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/simulation/run_observer.h"

namespace nerola::host {

class CsvRows : public RunObserver {
 public:
  // Writes `file` with the columns `variables` (symbol or calculated-variable
  // names); the file is created when the run starts.
  CsvRows(std::filesystem::path file, std::vector<std::string> variables);
  ~CsvRows() override;
  CsvRows(const CsvRows&) = delete;
  CsvRows& operator=(const CsvRows&) = delete;

  // Opens the file and writes the header. Every write, the flush and the
  // close are checked: a failure throws std::runtime_error naming the file
  // and the reason (a full disk).
  void OnRunStart(const RunStart& start) override;
  void OnOutputRow(double time) override;
  void OnRunEnd(const PlantSnapshot& last, bool complete) override;

 private:
  std::filesystem::path file_;
  std::vector<std::string> variables_;
  void Write(const std::string& text);
  [[noreturn]] void Fail(const char* what);

  std::vector<Probe> columns_;
  std::FILE* out_ = nullptr;
  std::vector<char> row_;  // the text of one row
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_CSV_ROWS_H
