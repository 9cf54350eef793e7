// The report's table as a run keeps it must be the table the report reads
// from the written file, to the byte: the same page either way.
#include "host/outputs/results_table_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/csv_cells.h"
#include "host/common/number_format.h"
#include "host/common/replace_file.h"
#include "host/outputs/html_page.h"
#include "host/outputs/report.h"
#include "tests/host/outputs/report_test_files.h"

namespace nerola::host {
namespace {

std::string Joined(const std::vector<std::string_view>& pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// Numbers JSON reads as written and numbers it does not (not finite, three
// exponent digits, subnormal), at the edges between them, among ordinary
// ones; rows enough for several blocks of each column.
TEST(ResultsTableText, PiecesAreTheTableReadFromTheFile) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double edges[] = {0.0,
                          -0.0,
                          1.0,
                          -2.5e-7,
                          kInf,
                          -kInf,
                          std::numeric_limits<double>::quiet_NaN(),
                          1e99,
                          9.9999999996e98,
                          1e100,
                          -1e-100,
                          1e-99,
                          1.0000000001e-99,
                          5e-324,
                          1.5e-310,
                          1e300,
                          -1e-300,
                          123456.789,
                          0.0001};
  const std::vector<std::string> headings = {"time [d]", "Permeate_1.COD [g COD/m3]",
                                             "A.Stoich(3,S_O) []", "x [m]"};
  std::mt19937_64 random(20270104);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-120, 120);

  ResultsTableText table;
  table.Start(headings);
  std::string csv;
  for (std::size_t k = 0; k < headings.size(); ++k) {
    csv += (k > 0 ? "," : "") + CsvCellText(headings[k]);
  }
  csv += '\n';
  constexpr int kRows = 3000;
  for (int row = 0; row < kRows; ++row) {
    for (std::size_t k = 0; k < headings.size(); ++k) {
      const double value = (row + static_cast<int>(k)) % 3 == 0
                               ? edges[(row + k) % std::size(edges)]
                               : mantissa(random) * std::pow(10.0, exponent(random));
      char room[kNumberTextCapacity];
      char* const end = WriteSignificant(value, kCsvSignificantDigits, room);
      table.Append(k, value, std::string_view(room, end));
      csv += (k > 0 ? "," : "") + std::string(room, end);
    }
    csv += '\n';
  }
  std::istringstream in(csv);
  EXPECT_EQ(Joined(table.Pieces()), ResultsCsvTextAsJson(in, "steady.csv"));

  // Started again: a new table, nothing of the old one.
  table.Start({"time [d]"});
  std::istringstream header_only("time [d]\n");
  EXPECT_EQ(Joined(table.Pieces()), ResultsCsvTextAsJson(header_only, "steady.csv"));
}

// The page made of pieces is the page of their text in one: a "</" is
// escaped also where it is split between two pieces.
TEST(HtmlPagePieces, SameAsThePageOfTheJoinedData) {
  const PageAssets assets = {.title = "t",
                             .data_id = "d",
                             .body = "<main></main>\n",
                             .style = "p{}",
                             .script = "let x = '</p>';"};
  const std::vector<std::string_view> data = {"{\"a\":\"<", "/script>\",\"b\":[", "1,2",
                                              "",           "]\",\"c\":\"</",     "\"}"};
  std::ostringstream whole;
  WriteHtmlPage(whole, assets, Joined(data));
  EXPECT_EQ(Joined(HtmlPagePieces(assets, data)), whole.str());
}

TEST(ReplaceFile, PiecesAreWrittenInOrderWhole) {
  TempDir dir;
  std::vector<std::string> texts;
  std::string expected;
  // More pieces than one system call takes, some empty.
  for (int i = 0; i < 2000; ++i) {
    texts.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
    expected += texts.back();
  }
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  ReplaceFile(dir.path() / "pieces.txt", pieces);
  EXPECT_EQ(ReadFile(dir.path() / "pieces.txt"), expected);
}

}  // namespace
}  // namespace nerola::host
