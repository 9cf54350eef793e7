// Runs and studies on a disk that fills: every table keeps whole rows, the
// summary is whole (or absent when even it cannot be had), a file that does
// not fit says why, and no temporary is left behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tests/host/program.h"
#include "tests/host/small_disk.h"
#include "tests/host/test_support.h"

namespace nerola::testing {
namespace {

// The default plant's tables: 1.7 MB (steady) and 0.26 MB (dynamic); its
// summary 28 kB, its report 2.1 MB.
constexpr long kSmallerThanTheTables = 1L << 20;
constexpr long kRoomForTablesNotReport = 3L << 20;

// Every line of a CSV file has the header's number of cells.
void ExpectWholeRows(const fs::path& file) {
  std::istringstream lines(ReadFile(file));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line)) << file;
  const auto cells = [](const std::string& l) { return std::count(l.begin(), l.end(), ','); };
  const auto header_cells = cells(line);
  int number = 1;
  while (std::getline(lines, line)) {
    ++number;
    ASSERT_EQ(cells(line), header_cells) << file << ":" << number;
  }
  EXPECT_EQ(ReadFile(file).back(), '\n') << file;
}

std::set<std::string> FileNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(FullDisk, RunKeepsWholeRowsAndASummaryAndNoTemporary) {
  const fs::path disk = ScratchDir() / "disk";
  if (auto why = MountSmallDisk(disk, kSmallerThanTheTables))
    GTEST_SKIP() << "no small disk: " << *why;
  const ProgramResult r = Nerola("run --quiet --out " + ShellArg(disk / "out") + " --lib-dir " +
                                 ShellArg(LibraryDir()));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("steady.csv: write failed: No space left on device"), std::string::npos)
      << r.output;
  EXPECT_EQ(FileNames(disk / "out"), (std::set<std::string>{"steady.csv", "summary.json"}));
  ExpectWholeRows(disk / "out/steady.csv");
  const nlohmann::json summary = nlohmann::json::parse(ReadFile(disk / "out/summary.json"));
  EXPECT_FALSE(summary["complete"].get<bool>());
}

TEST(FullDisk, AReportThatDoesNotFitLeavesNoPartOfItself) {
  const fs::path disk = ScratchDir() / "disk";
  if (auto why = MountSmallDisk(disk, kRoomForTablesNotReport))
    GTEST_SKIP() << "no small disk: " << *why;
  const ProgramResult r = Nerola("run --quiet --out " + ShellArg(disk / "out") + " --lib-dir " +
                                 ShellArg(LibraryDir()));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("report.html: cannot be written: No space left on device"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(FileNames(disk / "out"),
            (std::set<std::string>{"steady.csv", "dynamic.csv", "summary.json"}));
  const ProgramResult again = Nerola("report " + ShellArg(disk / "out"));
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_NE(again.output.find("No space left on device"), std::string::npos) << again.output;
  EXPECT_EQ(FileNames(disk / "out"),
            (std::set<std::string>{"steady.csv", "dynamic.csv", "summary.json"}));
}

// Room for study.csv's rows, not for study.json.
TEST(FullDisk, StudyNamesTheReasonAndLeavesNoTemporary) {
  const fs::path disk = ScratchDir() / "disk";
  if (auto why = MountSmallDisk(disk, kSmallerThanTheTables))
    GTEST_SKIP() << "no small disk: " << *why;
  const fs::path out = disk / "out";
  fs::create_directories(out);
  WriteFile(disk / "study.toml",
            "[study]\nexperiments = \"steady\"\nmethod = \"grid\"\n"
            "[[factor]]\nname = \"OxygenController.SetPoint\"\nlevels = [1.5, 2]\n"
            "[[output]]\nname = \"steady.Permeate_1.TN\"\n");
  constexpr long kRoomForTheRows = 4096;  // one page of tmpfs
  FillDiskUpTo(disk, kRoomForTheRows);
  const ProgramResult r =
      Nerola("study --quiet --workers 2 " + ShellArg(disk / "study.toml") + " --out " +
             ShellArg(out) + " --lib-dir " + ShellArg(LibraryDir()));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("study.json: cannot be written: No space left on device"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(FileNames(out), (std::set<std::string>{"study.csv"}));
  ExpectWholeRows(out / "study.csv");
}

}  // namespace
}  // namespace nerola::testing
