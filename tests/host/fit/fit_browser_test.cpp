// Opens the fit.html of a short fit in headless Chromium and reads back the
// page's own account of what it drew (#fit-status and the data attributes
// of every plot, written after drawing): no script error, every plot drawn
// with ink, the parameter the data cannot see shown as unbounded.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/host/fit/synthetic_fit.h"
#include "tests/host/test_support.h"
#include "tests/support/headless_browser.h"

namespace nerola::testing {
namespace {

const std::string kFit = R"toml([fit]
days = 1
profile = "all"

[[parameter]]
name = "mu_AUT"
min = 0.3
max = 3
synthetic = 0.9

[[parameter]]
name = "AeratedTank.PermeatePumpEfficiency"
min = 0.2
max = 0.95

[[measured]]
file = "m.csv"
name = "Permeate_1.C(S_NH)"
sd = 0.05
relative_error = 0.05

[[measured]]
file = "m.csv"
name = "MLSS_Aerob"
relative_error = 0.03
)toml";

TEST(FitPageInBrowser, LoadsWithoutErrorsAndDrawsEveryPlot) {
  const fs::path dir = ScratchDir();
  std::ofstream(dir / "fit.toml") << kFit;
  std::string err;
  ASSERT_EQ(RunFit(dir / "fit.toml", dir / "out", LibraryDir(), 4, 5, &err), 0) << err;
  ASSERT_EQ(RunFit(dir / "fit.toml", dir / "out", LibraryDir(), 4, std::nullopt, &err), 0) << err;

  const std::string dom = RenderInChromium(dir / "out" / "fit.html", dir).dom;
  const auto status = Elements(dom, "<div id=\"fit-status\"");
  ASSERT_EQ(status.size(), 1u) << dom.substr(0, 2000);
  EXPECT_EQ(status[0].at("data-state"), "ok") << dom.substr(dom.find("fit-status"), 2000);
  EXPECT_EQ(status[0].at("data-errors"), "0");
  // Per series: measured against simulated, residuals, autocorrelation; the
  // profile of the one estimated parameter; and the objective's history.
  EXPECT_EQ(status[0].at("data-plots"), "8");
  const auto plots = Elements(dom, "<div class=\"plot\"");
  EXPECT_EQ(plots.size(), 8u);
  for (const Attributes& plot : plots) {
    SCOPED_TRACE(plot.at("id"));
    ASSERT_TRUE(plot.count("data-drawn-series")) << "plot not drawn";
    EXPECT_EQ(plot.at("data-drawn-series"), plot.at("data-expected-series"));
    EXPECT_GT(std::stoi(plot.at("data-ink")), 0);
  }
  EXPECT_NE(dom.find("unbounded (not identifiable)"), std::string::npos);
  EXPECT_NE(dom.find("profile likelihood (every parameter is profiled)"), std::string::npos);
}

}  // namespace
}  // namespace nerola::testing
