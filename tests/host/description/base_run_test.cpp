// A description on a base runs as the full file edited the same way, to the
// byte: three lines against the default plant written out and edited; the
// whole description `nerola check --show-effective` prints runs the same
// too, and `nerola example --changes-only` is the default plant itself.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/host/description/description_support.h"
#include "tests/host/program.h"
#include "tests/host/test_support.h"

namespace nerola::testing {
namespace {

constexpr const char* kThreeLines =
    "base = \"default\"\n"
    "inputs.Temperature = 12\n"
    "inputs.\"OxygenController.SetPoint\" = 1.5\n";

const std::vector<Edit> kSameEdits = {
    {"\"AnaerobicTank.T_Kernel\" = 15", "\"AnaerobicTank.T_Kernel\" = 12"},
    {"\"AnoxicTank.T_Kernel\" = 15", "\"AnoxicTank.T_Kernel\" = 12"},
    {"\"AeratedTank.T_Kernel\" = 15", "\"AeratedTank.T_Kernel\" = 12"},
    {"\"OxygenController.SetPoint\" = 2", "\"OxygenController.SetPoint\" = 1.5"},
};

// The run's files; the summary without its wall-clock times (which differ
// from run to run) and the description's path (each case has its folder).
std::map<std::string, std::string> RunFiles(const fs::path& dir, const std::string& description) {
  const ProgramResult r =
      Nerola("run " + ShellArg(dir / description) + " --quiet --out " + ShellArg(dir / "out"));
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, std::string> files;
  for (const char* name : {"steady.csv", "dynamic.csv"}) files[name] = ReadFile(dir / "out" / name);
  std::istringstream summary(ReadFile(dir / "out" / "summary.json"));
  for (std::string line; std::getline(summary, line);) {
    if (line.find("\"wall_seconds\"") != std::string::npos) continue;
    if (line.find("\"description\": ") != std::string::npos) continue;
    files["summary.json"] += line + "\n";
  }
  EXPECT_GT(files["dynamic.csv"].size(), 1000u);
  return files;
}

void ExpectSameFiles(const std::map<std::string, std::string>& a,
                     const std::map<std::string, std::string>& b) {
  for (const auto& [name, text] : a) {
    EXPECT_TRUE(text == b.at(name)) << name << " differs";
  }
}

TEST(BaseRun, ThreeLinesRunAsTheFullFileEditedTheSameWay) {
  const fs::path root = ScratchDir();
  fs::create_directories(root / "short");
  fs::create_directories(root / "full");
  // Both under one name: the summary names the description.
  WriteFile(root / "short" / kName, kThreeLines);
  WriteFile(root / "full" / kName, EditedDefault(kSameEdits));
  WriteFile(root / "full" / kSeriesName, DefaultSeriesText());
  ExpectSameFiles(RunFiles(root / "short", kName), RunFiles(root / "full", kName));
}

TEST(BaseRun, TheEffectiveDescriptionRunsTheSame) {
  const fs::path dir = ScratchDir();
  WriteFile(dir / kName, kThreeLines);
  const ProgramResult shown = Nerola("check --show-effective " + ShellArg(dir / kName));
  ASSERT_EQ(shown.status, 0) << shown.output;
  EXPECT_NE(shown.output.find("\"AnoxicTank.T_Kernel\" = 12"), std::string::npos);
  EXPECT_NE(shown.output.find("# " + (dir / kName).string() + ":2:"), std::string::npos)
      << "a changed value names its file and line";
  EXPECT_NE(shown.output.find("# default:"), std::string::npos) << "the others name the base";
  const fs::path whole = dir / "whole";
  fs::create_directories(whole);
  WriteFile(whole / kName, shown.output);
  // The default plant's series keeps its name: the file goes beside it.
  WriteFile(whole / kSeriesName, DefaultSeriesText());
  const auto from_short = RunFiles(dir, kName);
  ExpectSameFiles(from_short, RunFiles(whole, kName));
}

TEST(BaseRun, TheShortExampleIsTheDefaultPlant) {
  const fs::path dir = ScratchDir();
  const ProgramResult example = Nerola("example --changes-only");
  ASSERT_EQ(example.status, 0);
  EXPECT_TRUE(example.output.starts_with("#")) << example.output;
  EXPECT_NE(example.output.find("\nbase = \"default\"\n"), std::string::npos);
  WriteFile(dir / kName, example.output);
  fs::create_directories(dir / "full");
  WriteFile(dir / "full" / kName, DefaultDescriptionText());
  WriteFile(dir / "full" / kSeriesName, DefaultSeriesText());
  ExpectSameFiles(RunFiles(dir, kName), RunFiles(dir / "full", kName));
}

}  // namespace
}  // namespace nerola::testing
