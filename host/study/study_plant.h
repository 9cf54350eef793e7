// The plant as a study's model: a sample's factor values written into the
// base description's text (in place of the values there, so that every
// message keeps the description's own lines), read back by the description
// reader with all its checks, run as `nerola run` runs it, and the outputs
// read from the summary that run would write.
#ifndef NEROLA_HOST_STUDY_STUDY_PLANT_H
#define NEROLA_HOST_STUDY_STUDY_PLANT_H

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/description/description.h"
#include "host/description/file_messages.h"
#include "host/description/study_file.h"
#include "host/outputs/experiment_outputs.h"
#include "host/study/study_model.h"

namespace nerola::host::study {

// Runs the experiments of one description (steady, dynamic or both, the
// Dynamic from the Steady State where the description asks for it) and
// returns them with their observers' results: the program's own way of
// running, handed in by the command.
using ExperimentsRun = std::function<std::vector<ExperimentOutputs>(const Description&)>;

class PlantModel : public StudyModel {
 public:
  // Resolves every factor and output of `study` against the base
  // description; throws DescriptionError (with the study file's positions)
  // for a name that names nothing.
  PlantModel(const StudyFile& study, ExperimentsRun run);

  std::optional<std::string> Check(std::span<const double> values) const override;
  RunOutcome Run(std::span<const double> values) override;

  // The description of one sample; throws DescriptionError.
  Description DescriptionFor(std::span<const double> values) const;
  // The base description's text with the sample's values written in.
  std::string TextFor(std::span<const double> values) const;
  // The base description's name in messages ("default" for the default plant).
  std::string description_name() const override { return name_; }
  std::string FactorUnit(size_t factor) const override { return factor_units_.at(factor); }
  std::string OutputUnit(size_t output) const override { return output_units_.at(output); }
  // The folder the plant's data folder is set to: the description's.
  const std::filesystem::path& data_folder() const { return base_dir_; }

 private:
  // Where one target's value is written in the text: replacing the number
  // at [begin, end), or as a new line at `begin` (end == begin).
  struct Place {
    size_t begin = 0, end = 0;
    std::string insert_prefix;  // the key (and a section header when there is none)
    int factor = 0;
  };
  // An output as the summary's JSON pointer.
  struct OutputPath {
    std::string pointer;
  };

  void ResolveFactors(const StudyFile& study, FileErrors& errors);
  void ResolveOutputs(const StudyFile& study, const PermitSettings& permit, FileErrors& errors);
  std::string Describe(std::span<const double> values) const;

  const StudyFile& study_;
  ExperimentsRun run_;
  std::string name_;
  std::filesystem::path base_dir_;
  std::string text_;
  std::map<std::string, std::string> files_;  // series text by path, read once
  std::vector<Place> places_;                 // by descending position
  std::vector<OutputPath> outputs_;
  std::vector<std::string> factor_units_, output_units_;
};

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_STUDY_PLANT_H
