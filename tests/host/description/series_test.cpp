// The series reader: bad CSV files (one line per failure mode, with line and
// column) and the linear interpolation the Dynamic experiment reads.
#include <gtest/gtest.h>

#include "host/description/description.h"

namespace nerola::host {
namespace {

constexpr const char* kHeader =
    "time [d],Municipality_1.Inflow(H2O) [m3/d],Municipality_1.Inflow(S_NH) [g/m3]\n";

struct BadSeries {
  std::string text;
  std::string message;  // the message must hold this, position first
};

// Columns count from 1. In '0,450,16,1' the surplus cell starts at column 10; in '0,450' the
// missing one is put at column 6, just past the end. In '1, ,16' the blank is trimmed away and the
// empty cell is placed after it, at column 4. A unit in the time cell moves the second header cell
// from column 6 to column 10.
const BadSeries kBadSeries[] = {
    // Rows.
    {std::string(kHeader) + "0,450,16,1\n", "s.csv:2:10: bad row: 4 cells, the header has 3"},
    {std::string(kHeader) + "0,450\n", "s.csv:2:6: bad row: 2 cells, the header has 3"},
    {std::string(kHeader) + "0,450,16\n1,45O,16\n",
     "s.csv:3:3: bad row: '45O' in column 'Municipality_1.Inflow(H2O)' is not a number"},
    {std::string(kHeader) + "0,450,16\n1, ,16\n",
     "s.csv:3:4: bad row: '' in column 'Municipality_1.Inflow(H2O)' is not a number"},
    {std::string(kHeader) + "0,450,16\n1,nan,16\n",
     "s.csv:3:3: bad row: 'nan' in column 'Municipality_1.Inflow(H2O)' is not a finite number"},
    {std::string(kHeader) + "0,450,16\n1,\"450,16\n", "s.csv:3:3: bad row: unterminated quote"},
    {std::string(kHeader) + "0,450,16\n0,460,16\n",
     "s.csv:3:1: bad row: time '0' does not increase (previous row: 0)"},
    {std::string(kHeader) + "0,450,16\n-1,460,16\n",
     "s.csv:3:1: bad row: time '-1' does not increase"},
    {std::string(kHeader) + "0,450,-2\n",
     "s.csv:2:7: bad row: 'Municipality_1.Inflow(S_NH)' = -2: must be >= 0 g/m3"},
    {"time,OxygenController.IntegralTime\n0,0\n",
     "s.csv:2:3: bad row: 'OxygenController.IntegralTime' = 0: must be > 0 d"},
    // Positions count every physical line: comments, blank lines, CR LF.
    {"# influent\r\n" + std::string(kHeader) + "\r\n0,450,16\r\n1,450,x\r\n",
     "s.csv:5:7: bad row: 'x' in column 'Municipality_1.Inflow(S_NH)' is not a number"},

    // The header.
    {"time [d],Municipality_1.Inflow(SNH) [g/m3]\n0,1\n",
     "s.csv:1:10: unknown column name 'Municipality_1.Inflow(SNH)' (did you mean "
     "'Municipality_1.Inflow(S_NH)'?)"},
    {"time [d],AeratedTank.V [m3]\n0,80\n",
     "s.csv:1:10: 'AeratedTank.V' is not a kernel-filled input (it is computed in AlgVars)"},
    {"time,mu_H\n0,6\n", "s.csv:1:6: 'mu_H' is not a kernel-filled input (it is loaded in Params)"},
    {"time,WasteTimer.CycleStart\n0,0\n",
     "s.csv:1:6: 'WasteTimer.CycleStart' is given once before the run and then written by the "
     "plant; it cannot follow a series"},
    {"time [d],Municipality_1.Inflow(H2O) [L/s]\n0,5\n",
     "s.csv:1:10: column 'Municipality_1.Inflow(H2O)' is in [L/s]; the plant takes it in [m3/d]"},
    {"time,AeratedTank.J1,AeratedTank.J1\n0,1,1\n",
     "s.csv:1:21: column 'AeratedTank.J1' appears twice"},
    {"day,AeratedTank.J1\n0,1\n", "s.csv:1:1: the first column must be the time in days"},
    {"time [h],AeratedTank.J1\n0,1\n", "s.csv:1:1: the time must be in days [d], not [h]"},
    {"time,\"AeratedTank.J1\n0,1\n", "s.csv:1:6: unterminated quote"},
    {kHeader, "s.csv: the series has a header but no rows"},
    // Files as other programs and locales write them.
    {"time [d];AeratedTank.J1\n0;1\n", "s.csv:1:1: the header is one cell holding semicolons"},
    {"time [d]\tAeratedTank.J1\n0\t1\n", "s.csv:1:1: the header is one cell holding tabs"},
    {",time [d],AeratedTank.J1\n0,0,1\n",
     "s.csv:1:1: the first column, without a name, is a pandas index (the row numbers), before "
     "'time'"},
    {"Unnamed: 0,time,AeratedTank.J1\n0,0,1\n",
     "s.csv:1:1: the first column 'Unnamed: 0' is a pandas index"},
    {"time [d],Municipality_1.Inflow(H2O) [m\u00b3/h]\n0,5\n", "the plant takes it in [m3/d]"},
    {"# nothing\n\n", "s.csv: empty series: no header line"},
};

TEST(SeriesErrors, EachFailureModeNamesLineAndColumn) {
  for (const BadSeries& c : kBadSeries) {
    try {
      ParseSeries(c.text, "s.csv");
      // Reached only when the reader returns normally. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "accepted; expected: " << c.message;
    } catch (const DescriptionError& e) {
      // A substring search, so an entry may give just part of the message, as the one in cubic
      // metres per hour does without a position.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << "expected: " << c.message << "\ngot:\n"
          << e.what();
    }
  }
}

// 't' serves as the time header as well as 'time', and a cell may be quoted with its unit inside
// the quotes. The numbers try a leading plus and an exponent.
TEST(Series, ReadsColumnsByNameWithOrWithoutUnit) {
  const TimeSeries s = ParseSeries(
      "t,Municipality_1.Inflow(H2O),\"AeratedTank.J1 [m3/(m2 d)]\"\n0,400,+0.5\n1,500,1e-1\n",
      "s.csv");
  // The time is kept apart in times, so three header cells give two columns. Fatal, because the
  // lines below index into the vector.
  ASSERT_EQ(s.columns.size(), 2u);
  EXPECT_EQ(s.columns[0]->index, layout::alg::Municipality_1_InflowQ);
  EXPECT_EQ(s.columns[1]->index, layout::alg::AeratedTank_J1);
  EXPECT_EQ(s.times, (std::vector<double>{0, 1}));
  // values is indexed by column first, then by row: this is the second column over both rows.
  EXPECT_EQ(s.values[1], (std::vector<double>{0.5, 0.1}));
  EXPECT_EQ(s.row_lines, (std::vector<int>{2, 3}));
}

// Units as the report and spreadsheets spell them: superscripts, a middle
// dot, the degree sign.
TEST(Series, ReadsUnitsWithSuperscriptsAndDots) {
  // Parsing without an exception is most of the check: a unit that did not match the plant's would
  // be refused, as m3/h is among the bad series.
  const TimeSeries s = ParseSeries(
      "time [d],Municipality_1.Inflow(H2O) [m\u00b3/d],\"AeratedTank.J1 "
      "[m\u00b3/(m\u00b2\u00b7d)]\","
      "AeratedTank.T_Kernel [\u00b0C]\n0,400,0.5,12\n",
      "s.csv");
  ASSERT_EQ(s.columns.size(), 3u);
  EXPECT_EQ(s.values[2], (std::vector<double>{12}));
}

// Linear between rows, held at the first and last row outside them.
TEST(Series, InterpolatesLinearlyAndHoldsOutside) {
  // The rows are unevenly spaced, so the weight has to come from the times: at 3, halfway from 2
  // to 4, 20 + 0.5 * (0 - 20) = 10, and at 3.5, 20 + 0.75 * (0 - 20) = 5.
  const TimeSeries s = ParseSeries("time,AeratedTank.J1\n1,10\n2,20\n4,0\n", "s.csv");
  const struct {
    double time;
    double value;
  } cases[] = {{-5, 10}, {1, 10}, {1.25, 12.5}, {2, 20}, {3, 10}, {3.5, 5}, {4, 0}, {100, 0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(s.ValueAt(0, c.time), c.value) << "t = " << c.time;
  }
}

// With one row there is no interval to interpolate over, so times before, on and after it must all
// give its value.
TEST(Series, SingleRowIsConstant) {
  const TimeSeries s = ParseSeries("time,AeratedTank.J1\n3,7\n", "s.csv");
  EXPECT_EQ(s.ValueAt(0, 0), 7);
  EXPECT_EQ(s.ValueAt(0, 3), 7);
  EXPECT_EQ(s.ValueAt(0, 9), 7);
}

}  // namespace
}  // namespace nerola::host
