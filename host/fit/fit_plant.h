// The plant as a fit sees it: a vector of parameter values in, the
// simulated values at every measured point out. The values are written into
// the base description's text and read back with all its checks, as a
// study's samples are (study_plant.h); the Dynamic experiment runs as
// `nerola run` runs it, and the measured quantities are read at the output
// rows and interpolated to the measurement times.
#ifndef NEROLA_HOST_FIT_FIT_PLANT_H
#define NEROLA_HOST_FIT_FIT_PLANT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/description/study_file.h"
#include "host/fit/fit_file.h"
#include "host/fit/measurements.h"
#include "host/simulation/experiment.h"
#include "host/study/study_model.h"
#include "host/study/study_plant.h"

namespace nerola::host::fit {

// Runs the Dynamic experiment of a description (after the Steady State it
// starts from, where the description says so), loading the plug-ins of
// `read`, with `observer` watching the Dynamic run: the program's own way of
// running, handed in by the command. With `sensitivities` (else empty) both
// experiments carry the forward sensitivities with respect to them, the
// Dynamic from the Steady State's.
using DynamicRun = std::function<ExperimentResult(
    const Description&, const std::vector<std::string>& read, RunObserver& observer,
    const std::vector<const symbols::Symbol*>& sensitivities)>;

class FitPlant : public study::StudyModel {
 public:
  // Resolves every parameter against the base description; throws
  // DescriptionError at the fit file's positions.
  FitPlant(const FitFile& fit, std::vector<MeasuredSeries> measured, DynamicRun run);
  FitPlant(const FitPlant&) = delete;
  FitPlant& operator=(const FitPlant&) = delete;

  std::optional<std::string> Check(std::span<const double> values) const override;
  // Outputs: the simulated value at every measured point, series after
  // series, in the order of `measured()`.
  study::RunOutcome Run(std::span<const double> values) override;
  // The same run with forward sensitivities with respect to the parameters
  // `sensitive()` names: `derivatives[k][i]` is d output_i / d parameter
  // sensitive()[k].
  study::RunOutcome RunWithSensitivities(std::span<const double> values,
                                         std::vector<std::vector<double>>& derivatives);
  // The parameters that are plant symbols (parameters or constant inputs),
  // whose sensitivities a run can carry.
  const std::vector<int>& sensitive() const { return sensitive_; }
  std::string description_name() const override { return plant_->description_name(); }

  // The start of every parameter: the fit file's, else the description's.
  const std::vector<double>& start() const { return start_; }
  const std::vector<MeasuredSeries>& measured() const { return measured_; }
  size_t point_count() const { return points_; }
  const std::filesystem::path& data_folder() const { return plant_->data_folder(); }
  // The description of one set of values, with the fit's settings.
  Description DescriptionFor(std::span<const double> values) const;

 private:
  study::RunOutcome RunSampled(std::span<const double> values, bool sensitivities,
                               std::vector<std::vector<double>>& derivatives);

  const FitFile& fit_;
  study::StudyFile study_;  // the parameters as a study's factors
  std::unique_ptr<study::PlantModel> plant_;
  std::vector<MeasuredSeries> measured_;
  std::vector<std::string> names_;  // the measured quantities, once each
  DynamicRun run_;
  std::vector<double> start_;
  size_t points_ = 0;
  std::vector<int> sensitive_;
  std::vector<const symbols::Symbol*> sensitive_symbols_;
};

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_FIT_PLANT_H
