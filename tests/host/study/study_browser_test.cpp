// Opens study.html in headless Chromium and reads back the page's own
// account of what it drew (#study-status and the data attributes of every
// plot, written after drawing): the page must load without script errors
// and draw every plot, for each method's sections. Chromium is a test
// dependency (the Makefile's deps install it); NEROLA_CHROMIUM names another
// binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include "tests/host/study/study_test_support.h"
#include "tests/support/headless_browser.h"

namespace nerola::testing {
namespace {

// A model that fails where x0 is high, so the page has failed samples to list.
class SometimesFailing : public host::study::StudyModel {
 public:
  std::optional<std::string> Check(std::span<const double>) const override { return std::nullopt; }
  host::study::RunOutcome Run(std::span<const double> x) override {
    host::study::RunOutcome o;
    if (x[0] > 0.95) {
      o.status = host::study::RunStatus::kFailed;
      o.message = "the integrator failed";
    }
    o.outputs = {std::sin(6 * x[0]) + x[1] * x[1], x[0] * x[1] + 0.2 * x[2]};
    return o;
  }
};

struct Case {
  const char* name;
  const char* method;
  int plots;  // 2 histograms + 6 scatter plots + the method's own
  const char* section;
};

class StudyPageInBrowser : public ::testing::TestWithParam<Case> {};

TEST_P(StudyPageInBrowser, LoadsWithoutErrorsAndDrawsEveryPlot) {
  const Case& c = GetParam();
  const fs::path dir = ScratchDir();
  SometimesFailing model;
  RunFunctionStudy(std::string("[study]\nmethod = \"") + c.method + "\"\nsamples = " +
                       (std::string(c.method) == "morris" ? "10\nlevels = 4" : "64") +
                       "\n[[factor]]\nname = \"a\"\nmin = 0\nmax = 1\n"
                       "[[factor]]\nname = \"b\"\ndistribution = \"triangular\"\nmin = 0\nmode = "
                       "0.3\nmax = 1\n[[factor]]\nname = \"c\"\nmin = 0\nmax = 1\n"
                       "[[output]]\nname = \"y\"\nmax = 1.2\n[[output]]\nname = \"z\"\nmin = 0.1\n",
                   model, dir);
  const std::string dom = RenderInChromium(dir / "study.html", dir).dom;
  const auto status = Elements(dom, "<div id=\"study-status\"");
  ASSERT_EQ(status.size(), 1u) << dom.substr(0, 2000);
  EXPECT_EQ(status[0].at("data-state"), "ok") << dom.substr(dom.find("study-status"), 2000);
  EXPECT_EQ(status[0].at("data-errors"), "0");
  EXPECT_EQ(status[0].at("data-plots"), std::to_string(c.plots));
  const auto plots = Elements(dom, "<div class=\"plot\"");
  EXPECT_EQ(plots.size(), static_cast<size_t>(c.plots));
  for (const Attributes& plot : plots) {
    SCOPED_TRACE(plot.at("id"));
    ASSERT_TRUE(plot.count("data-drawn-series")) << "plot not drawn";
    EXPECT_EQ(plot.at("data-drawn-series"), plot.at("data-expected-series"));
    EXPECT_GT(std::stoi(plot.at("data-ink")), 0);
  }
  if (*c.section) {
    EXPECT_NE(dom.find(c.section), std::string::npos);
  }
  // The failed samples' table.
  EXPECT_NE(dom.find("the integrator failed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Methods, StudyPageInBrowser,
                         ::testing::Values(Case{"LatinHypercube", "lhs", 8, ""},
                                           Case{"Morris", "morris", 10, "id=\"plot-morris-0\""},
                                           Case{"Sobol", "sobol", 10, "id=\"plot-sobol-0\""}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nerola::testing
