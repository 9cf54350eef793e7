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

#include "host/outputs/report.h"
#include "tests/host/outputs/report_test_files.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

constexpr int kBrowserTimeoutSeconds = 120;

fs::path FindChromium() {
  if (const char* named = std::getenv("NEROLA_CHROMIUM")) return named;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Rendered {
  std::string dom;
  std::string log;
};

// The page's DOM after loading, and the browser's log.
Rendered Render(const fs::path& page, const fs::path& work) {
  const fs::path chromium = FindChromium();
  if (chromium.empty()) throw std::runtime_error("chromium not found (make deps installs it)");
  std::vector<std::string> args = {"timeout",
                                   std::to_string(kBrowserTimeoutSeconds),
                                   chromium.string(),
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + (work / "profile").string(),
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--dump-dom",
                                   "file://" + fs::absolute(page).string()};
  // Chromium's sandbox refuses to run as root.
  if (geteuid() == 0) args.insert(args.begin() + 4, "--no-sandbox");
  std::string command;
  for (const std::string& a : args) command += Quote(a) + " ";
  const fs::path dom = work / "dom.html", log = work / "browser.log";
  command += "> " + Quote(dom.string()) + " 2> " + Quote(log.string());
  const int status = std::system(command.c_str());
  if (status != 0) {
    throw std::runtime_error("chromium failed (" + std::to_string(status) + "): " + ReadFile(log));
  }
  return {ReadFile(dom), ReadFile(log)};
}

using Attributes = std::map<std::string, std::string>;

// The name="value" pairs of one opening tag.
Attributes ParseAttributes(const std::string& tag) {
  Attributes out;
  size_t at = 0;
  while ((at = tag.find("=\"", at)) != std::string::npos) {
    size_t name_start = at;
    while (name_start > 0 && tag[name_start - 1] != ' ') --name_start;
    const size_t value_end = tag.find('"', at + 2);
    if (value_end == std::string::npos) break;
    out[tag.substr(name_start, at - name_start)] = tag.substr(at + 2, value_end - at - 2);
    at = value_end + 1;
  }
  return out;
}

// The opening tags that start with `prefix`, with their attributes.
std::vector<Attributes> Elements(const std::string& dom, const std::string& prefix) {
  std::vector<Attributes> out;
  for (size_t at = dom.find(prefix); at != std::string::npos; at = dom.find(prefix, at + 1)) {
    const size_t end = dom.find('>', at);
    if (end == std::string::npos) break;
    out.push_back(ParseAttributes(dom.substr(at, end - at)));
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, content ("" = from fixture)
  int drawn_plots;                                         // plots with at least one series
  const char* shows = "";                                  // text the page must show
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
  const Rendered r = Render(dir.path() / "report.html", dir.path());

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
             "Effluent total N"},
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

}  // namespace
}  // namespace nerola::host
