// Opens report.html in headless Chromium and reads back the page's own
// account of what it drew (#report-status and the data attributes of every
// plot, written after drawing): the page must load without script errors and
// draw every plot with all the series it has data for.
//
// Chromium is a test dependency (the Makefile's deps install it); the test
// fails when it is missing. NEROLA_CHROMIUM names another binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/outputs/compare.h"
#include "host/outputs/report.h"
#include "tests/host/outputs/report_test_files.h"
#include "tests/support/headless_browser.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

using testing::Attributes;
using testing::Elements;

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, content ("" = from fixture)
  int drawn_plots;                                         // plots with at least one series
  const char* shows = "";                                  // text the page must show
  std::vector<std::string> also_shows = {};                // more of it
};

class ReportInBrowser : public ::testing::TestWithParam<Case> {};

TEST_P(ReportInBrowser, LoadsWithoutErrorsAndDrawsEveryPlot) {
  const Case& c = GetParam();
  TempDir dir;
  for (const auto& [name, content] : c.files) {
    if (content.empty()) {
      fs::copy_file(fs::path(NEROLA_REPORT_FIXTURE) / name, dir.path() / name);
    } else {
      std::ofstream(dir.path() / name) << content;
    }
  }
  WriteReport(dir.path());
  const testing::RenderedPage r = testing::RenderInChromium(dir.path() / "report.html", dir.path());

  const auto status = Elements(r.dom, "<div id=\"report-status\"");
  ASSERT_EQ(status.size(), 1u) << r.dom.substr(0, 2000);
  EXPECT_EQ(status[0].at("data-state"), "ok") << r.dom.substr(r.dom.find("report-status"), 2000);
  EXPECT_EQ(status[0].at("data-errors"), "0");
  EXPECT_EQ(r.log.find("Uncaught"), std::string::npos) << r.log;

  int drawn = 0;
  for (const Attributes& plot : Elements(r.dom, "<div class=\"plot\"")) {
    SCOPED_TRACE(plot.at("id"));
    ASSERT_TRUE(plot.count("data-drawn-series")) << "plot not drawn";
    EXPECT_EQ(plot.at("data-drawn-series"), plot.at("data-expected-series"));
    if (plot.at("data-expected-series") == "0") continue;
    ++drawn;
    // Coloured pixels in the plotting area: the curves are on the canvas.
    EXPECT_GT(std::stoi(plot.at("data-ink")), 0);
  }
  EXPECT_EQ(drawn, c.drawn_plots);
  EXPECT_NE(r.dom.find(c.shows), std::string::npos) << c.shows;
  for (const std::string& text : c.also_shows)
    EXPECT_NE(r.dom.find(text), std::string::npos) << text;
  EXPECT_EQ(status[0].at("data-plots"), std::to_string(c.drawn_plots));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReportInBrowser,
    ::testing::Values(
        // A whole run of the default plant's output variables: every plot,
        // and the cards the summary's list of quantities names.
        Case{"DefaultOutputs",
             {{"summary.json", ""}, {"dynamic.csv", ""}, {"steady.csv", ""}},
             14,
             "Effluent total N",
             // The permit's table and the indices' cards.
             {"data-key=\"NH4-N.percentile\"", "limits met over days", "Effluent quality index",
              "Sludge production", "data-key=\"OCI\"",
              // The plant diagram with its streams' flows, and the inputs.
              "data-unit=\"AeratedTank\"", "sludge recycle 1,350 m³/d",
              "data-key=\"AnaerobicTank.Vol\""}},
        // A run with other output variables and no summary: the plots without
        // data say so, the others are drawn.
        Case{"FewOutputs",
             {{"dynamic.csv",
               "time [d],AeratedTank.V [m3],AeratedTank.V_Min "
               "[m3]\n0,80,76\n0.5,79.5,76\n1,80,76\n"}},
             1},
        // A run that stopped early: a summary without averages or balances.
        Case{"IncompleteRun",
             {{"summary.json",
               R"({"description": "plant.toml", "complete": false, "experiments": {"dynamic":
                   {"complete": false, "message": "at t = 0.75 d the integrator failed",
                    "start_day": 0, "end_day": 0.75}}})"},
              {"dynamic.csv", "time [d],AeratedTank.V [m3]\n0,80\n0.5,79\n0.75,76\n"}},
             1,
             "Dynamic experiment stopped early: at t = 0.75 d the integrator failed"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The comparison page of two runs (the fixture and the same with a colder
// tank): the table, and the six plots of the Dynamic results, each with both
// runs drawn.
TEST(CompareInBrowser, LoadsWithoutErrorsAndDrawsEveryRun) {
  TempDir dir;
  std::vector<fs::path> runs = {dir.path() / "warm", dir.path() / "cold"};
  for (const fs::path& run : runs) {
    fs::create_directories(run);
    for (const char* name : {"summary.json", "dynamic.csv"})
      fs::copy_file(fs::path(NEROLA_REPORT_FIXTURE) / name, run / name);
  }
  std::ifstream in(runs[1] / "summary.json");
  nlohmann::json cold = nlohmann::json::parse(in);
  in.close();
  cold["inputs"]["values"]["AeratedTank.T_Kernel"]["value"] = 12;
  std::ofstream(runs[1] / "summary.json") << cold.dump();
  const CompareTable table = CompareFolders(runs);
  ASSERT_FALSE(table.rows.empty());
  EXPECT_EQ(table.rows[0].name, "AeratedTank.T_Kernel");
  WriteComparePage(dir.path() / "compare.html", table, runs);
  const testing::RenderedPage r =
      testing::RenderInChromium(dir.path() / "compare.html", dir.path());
  const auto status = Elements(r.dom, "<div id=\"report-status\"");
  ASSERT_EQ(status.size(), 1u) << r.dom.substr(0, 2000);
  EXPECT_EQ(status[0].at("data-state"), "ok") << r.dom.substr(r.dom.find("report-status"), 2000);
  EXPECT_EQ(status[0].at("data-plots"), "6");
  for (const Attributes& plot : Elements(r.dom, "<div class=\"plot\"")) {
    EXPECT_EQ(plot.at("data-drawn-series"), "2") << plot.at("data-key");
    EXPECT_GT(std::stoi(plot.at("data-ink")), 0);
  }
  EXPECT_NE(r.dom.find("data-key=\"inputs.AeratedTank.T_Kernel\""), std::string::npos);
}

}  // namespace
}  // namespace nerola::host
