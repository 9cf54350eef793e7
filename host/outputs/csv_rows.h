// One experiment's result table as an observer of its run: "time [d]" and
// one column per selected variable ("Permeate_1.COD [g COD/m3]"), one row per
// output row of the run, numbers with 10 significant digits. Rows reach the
// file as they come, so a run that stops early leaves what it computed, and
// only whole: a row is formatted into a buffer of whole rows, which goes to
// the file in one write, and a write that fails part way (a full disk) is
// cut back to the last whole row.
#ifndef NEROLA_HOST_OUTPUTS_CSV_ROWS_H
#define NEROLA_HOST_OUTPUTS_CSV_ROWS_H

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/outputs/results_table_text.h"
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

  // The rows written so far as the report's table (ResultsCsvAsJson of the
  // file) in pieces, kept beside the file so the report need not read it
  // back; null before the run starts and after a write failed. The pieces
  // live as long as this object, until the next run starts.
  std::optional<std::vector<std::string_view>> TablePieces() const;

 private:
  std::filesystem::path file_;
  std::vector<std::string> variables_;
  // Hands the buffered rows to the file; on a failure cuts the file back to
  // its last whole row and throws.
  void Flush();
  [[noreturn]] void Fail(const char* what, int error);
  void Close();

  std::vector<Probe> columns_;
  int fd_ = -1;
  long long written_ = 0;     // bytes of whole rows in the file
  std::vector<char> rows_;    // whole rows not yet in the file, then room for one
  size_t buffered_ = 0;       // bytes of them in rows_
  ResultsTableText table_;    // the report's table
  bool table_whole_ = false;  // every row written is in it
};

// The text CsvRows writes, from rows kept in memory instead: columns `names`
// with `units`, and per time in `times` one value per column in `values`
// (row by row). For those who keep the numbers and format the table only
// when it is asked for.
std::string CsvTableText(std::span<const std::string> names, std::span<const std::string> units,
                         std::span<const double> times, std::span<const double> values);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_CSV_ROWS_H
