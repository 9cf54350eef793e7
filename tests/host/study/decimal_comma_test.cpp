// The files the host reads back hold numbers as the host writes them, with a
// point before the decimals. A process whose locale writes a comma there (a
// Python session that set the user's locale, an embedding program) must read
// them the same: a series and a study.csv give the same numbers under
// de_DE.UTF-8 as under the C locale. The locale is generated into a scratch
// folder when the system has not got it (its sources come with the Debian
// package `locales`).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/description/description.h"
#include "host/study/study_csv.h"

namespace nerola::host::study {
namespace {

namespace fs = std::filesystem;

constexpr char kDecimalCommaLocale[] = "de_DE.UTF-8";

// Whether the locale can be set, generating it when it cannot; why not.
std::string MakeLocaleAvailable() {
  if (std::setlocale(LC_ALL, kDecimalCommaLocale) != nullptr) return "";
  const fs::path dir = fs::path(::testing::TempDir()) / "nerola-locales";
  fs::create_directories(dir);
  const std::string command = "localedef -i de_DE -f UTF-8 '" +
                              (dir / kDecimalCommaLocale).string() + "' > '" +
                              (dir / "localedef.log").string() + "' 2>&1";
  // localedef warns (status 1) about parts of the sources it can do without.
  const int status = std::system(command.c_str());
  setenv("LOCPATH", dir.c_str(), 1);
  if (std::setlocale(LC_ALL, kDecimalCommaLocale) != nullptr) return "";
  return std::string("no locale ") + kDecimalCommaLocale + " and localedef could not make it " +
         "(status " + std::to_string(status) + "; Debian package locales)";
}

class DecimalCommaLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unavailable_ = MakeLocaleAvailable();
    std::setlocale(LC_ALL, "C");
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // Switches the process to the locale; false (the test skipped) without it.
  static void UseDecimalCommas() {
    ASSERT_NE(std::setlocale(LC_ALL, kDecimalCommaLocale), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }

  static std::string unavailable_;
};

std::string DecimalCommaLocale::unavailable_;

TEST_F(DecimalCommaLocale, SeriesGivesTheSameNumbers) {
  if (!unavailable_.empty()) GTEST_SKIP() << unavailable_;
  const std::string text =
      "time [d],Municipality_1.Inflow(H2O) [m3/d],Municipality_1.Inflow(S_NH) [g/m3]\n"
      "0,450.5,16.25\n"
      "0.125,+1e3,2.5e-7\n";
  const TimeSeries in_c = ParseSeries(text, "s.csv");
  UseDecimalCommas();
  const TimeSeries in_locale = ParseSeries(text, "s.csv");
  EXPECT_EQ(in_locale.times, in_c.times);
  EXPECT_EQ(in_locale.values, in_c.values);
  EXPECT_EQ(in_locale.times, (std::vector<double>{0, 0.125}));
  EXPECT_EQ(in_locale.values[0], (std::vector<double>{450.5, 1000}));
  EXPECT_EQ(in_locale.values[1], (std::vector<double>{16.25, 2.5e-7}));
}

TEST_F(DecimalCommaLocale, StudyCsvGivesTheSameNumbers) {
  if (!unavailable_.empty()) GTEST_SKIP() << unavailable_;
  StudyFile study;
  study.factors.resize(1);
  study.factors[0].name = "mu_AUT";
  study.outputs.resize(2);
  study.outputs[0].name = "dynamic.Permeate_1.COD";
  study.outputs[1].name = "steady.totalSRT";
  Design design;
  design.factors = 1;
  design.values = {{0.8125}, {1.1}};
  const fs::path file = fs::path(::testing::TempDir()) / "decimal-comma-study.csv";
  const std::vector<RunOutcome> written = {
      {RunStatus::kOk, "", {21.75, 12.5e-3}, 1.5},
      {RunStatus::kFailed, "a message, with a comma", {0.1, 1e300}, 0.25},
  };
  {
    StudyCsvWriter writer(file, study, false);
    for (std::int64_t s = 0; s < 2; ++s) writer.Append(s, design.values[s], written[s]);
  }
  UseDecimalCommas();
  const auto rows = ReadStudyCsv(file, study, design);
  ASSERT_EQ(rows.size(), 2u);
  for (std::int64_t s = 0; s < 2; ++s) {
    EXPECT_EQ(rows.at(s).outputs, written[s].outputs) << "sample " << s;
    EXPECT_EQ(rows.at(s).seconds, written[s].seconds) << "sample " << s;
    EXPECT_EQ(rows.at(s).message, written[s].message) << "sample " << s;
  }
}

}  // namespace
}  // namespace nerola::host::study
