// What the study tests share: a study file from text, a model that is a
// plain function, and a study run into a scratch folder with its study.json
// read back.
#ifndef NEROLA_TESTS_HOST_STUDY_STUDY_TEST_SUPPORT_H
#define NEROLA_TESTS_HOST_STUDY_STUDY_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/study/study.h"
#include "host/study/study_model.h"
#include "tests/host/test_support.h"

namespace nerola::testing {

// A model whose outputs are a function of the factor values.
class FunctionModel : public host::study::StudyModel {
 public:
  using Function = std::function<std::vector<double>(std::span<const double>)>;
  explicit FunctionModel(Function f) : f_(std::move(f)) {}
  std::optional<std::string> Check(std::span<const double>) const override { return std::nullopt; }
  host::study::RunOutcome Run(std::span<const double> values) override {
    host::study::RunOutcome o;
    o.outputs = f_(values);
    return o;
  }

 private:
  Function f_;
};

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `study_text` on `model` with `workers` worker processes into `dir`;
// returns study.json.
inline nlohmann::json RunFunctionStudy(const std::string& study_text,
                                       host::study::StudyModel& model, const fs::path& dir,
                                       int workers = 3) {
  const host::study::StudyFile study = host::study::ParseStudy(study_text, "test.toml", dir);
  host::study::StudyOptions options;
  options.workers = workers;
  options.out_dir = dir;
  options.quiet = true;
  std::ostringstream out, err;
  const int status = host::study::RunStudy(study, model, options, out, err);
  EXPECT_EQ(status, 0) << err.str();
  return nlohmann::json::parse(ReadText(dir / host::study::kStudyJsonName));
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_HOST_STUDY_STUDY_TEST_SUPPORT_H
