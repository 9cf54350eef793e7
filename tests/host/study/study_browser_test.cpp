// Opens study.html in headless Chromium and reads back the page's own
// account of what it drew (#study-status and the data attributes of every
// plot, written after drawing): the page must load without script errors
// and draw every plot, for each method's sections, with the ranked table of
// the factors first and no two labels overlapping (the page writes each
// label's box once laid out). Chromium is a test
// dependency (the Makefile's deps install it); NEROLA_CHROMIUM names another
// binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>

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
  // 2 histograms, 6 scatter plots, the run times, the failure map and the
  // method's own (Morris: one per output; Sobol: the convergence per output)
  int plots;
  const char* section;
};

struct Box {
  double left, top, right, bottom;
  std::string text;
};

// The boxes of the page's labels (of points, of bars, of the ranked
// factors): each carries data-box="left,top,right,bottom".
std::vector<Box> LabelBoxes(const std::string& dom) {
  std::vector<Box> boxes;
  for (const char* prefix :
       {"<div class=\"plot-label\"", "<div class=\"bar-label\"", "<span class=\"factor-label\""}) {
    for (size_t at = dom.find(prefix); at != std::string::npos; at = dom.find(prefix, at + 1)) {
      const size_t end = dom.find('>', at);
      const Attributes a = ParseAttributes(dom.substr(at, end - at));
      EXPECT_TRUE(a.count("data-box")) << dom.substr(at, 200);
      if (!a.count("data-box")) continue;
      Box b;
      char comma;
      std::istringstream(a.at("data-box")) >> b.left >> comma >> b.top >> comma >> b.right >>
          comma >> b.bottom;
      b.text = dom.substr(end + 1, dom.find('<', end) - end - 1);
      boxes.push_back(b);
    }
  }
  return boxes;
}

class StudyPageInBrowser : public ::testing::TestWithParam<Case> {};

TEST_P(StudyPageInBrowser, LoadsWithoutErrorsAndDrawsEveryPlot) {
  const Case& c = GetParam();
  const fs::path dir = ScratchDir();
  SometimesFailing model;
  RunFunctionStudy(
      std::string("[study]\nmethod = \"") + c.method +
          "\"\nsamples = " + (std::string(c.method) == "morris" ? "10\nlevels = 4" : "64") +
          "\n[[factor]]\nname = \"OxygenController.SetPoint\"\nmin = 0\nmax = 1\n"
          "[[factor]]\nname = \"WasteTimer.Output1\"\ndistribution = \"triangular\"\nmin = 0\nmode "
          "= "
          "0.3\nmax = 1\n[[factor]]\nname = \"AnoxicSplitter.Demand\"\nmin = 0\nmax = 1\n"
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
  // The failures by reason, and the ranked factors before every plot.
  EXPECT_NE(dom.find("the integrator failed"), std::string::npos);
  const size_t ranking = dom.find("id=\"rank-0\"");
  ASSERT_NE(ranking, std::string::npos);
  EXPECT_LT(ranking, dom.find("class=\"plot\""));
  EXPECT_LT(ranking, dom.find("id=\"failure-groups\""));
  const std::vector<Box> labels = LabelBoxes(dom);
  EXPECT_GE(labels.size(), 6u);
  for (size_t i = 0; i < labels.size(); ++i) {
    for (size_t j = i + 1; j < labels.size(); ++j) {
      const Box &a = labels[i], &b = labels[j];
      const bool overlap =
          a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      EXPECT_FALSE(overlap) << "'" << a.text << "' and '" << b.text << "' overlap";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, StudyPageInBrowser,
                         ::testing::Values(Case{"LatinHypercube", "lhs", 10, ""},
                                           Case{"Morris", "morris", 12, "id=\"plot-morris-0\""},
                                           Case{"Sobol", "sobol", 12, "id=\"sobol-bars-0\""}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nerola::testing
