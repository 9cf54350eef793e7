/*
 * Carries one sensitivity vector per parameter on the CVODES memory that the integrator owns, so
 * the integrator and the parameter system must outlive this object. Construction attaches the
 * sensitivities to that memory, and each step of the integrator then advances them too. The
 * readers and the restart share one array of work vectors, which they refill from CVODES.
 */
#include "host/simulation/forward_sensitivities.h"

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>

#include <stdexcept>
#include <string>

#include "host/simulation/fast_serial_vector.h"

namespace nerola::host {
namespace {

// Only negative flags are errors; CVODES' positive ones are warnings or notices and pass.
void Check(int flag, const char* call) {
  if (flag < 0)
    throw std::runtime_error(std::string("CVODES: ") + call + " failed: " + CvodeFlagName(flag));
}

// CVODES' central difference quotient of the sensitivities' right-hand
// side; a bound of 0 moves state and parameter together in one quotient
// (two right-hand sides per parameter).
constexpr double kSimultaneousQuotient = 0.0;

}  // namespace

struct ForwardSensitivities::Impl {
  void* cvode = nullptr;
  N_Vector* vectors = nullptr;  // the sensitivities, one per parameter
  int count = 0;
  std::vector<double> scales;
  long carried_rhs_evals = 0;  // before the last CVodeSensReInit

  // Runs also when the constructor throws after the clone, since impl_ is complete by then; the
  // CVODES memory stays the integrator's to free.
  ~Impl() {
    if (vectors != nullptr) N_VDestroyVectorArray(vectors, count);
  }
};

ForwardSensitivities::ForwardSensitivities(Integrator& integrator, ParameterShiftedSystem& system,
                                           std::span<const double> scales,
                                           const std::vector<std::vector<double>>& initial)
    : impl_(std::make_unique<Impl>()),
      integrator_(integrator),
      count_(static_cast<int>(system.values().size())),
      size_(static_cast<int>(integrator.state().size())) {
  Impl& m = *impl_;
  m.cvode = integrator.solver_memory();
  m.count = count_;
  m.scales.assign(scales.begin(), scales.end());
  if (static_cast<int>(initial.size()) != count_ || static_cast<int>(scales.size()) != count_)
    throw std::invalid_argument("sensitivities: one start and one scale per parameter");
  auto context = static_cast<SUNContext>(integrator.solver_context());
  // Only a template: each clone has its own data and the same operations table. A count of 0 gives
  // no array and so throws below.
  N_Vector like = NewFastSerialVector(size_, context);
  if (like == nullptr) throw std::runtime_error("CVODES: N_VNew_Serial failed");
  m.vectors = N_VCloneVectorArray(count_, like);
  N_VDestroy(like);
  if (m.vectors == nullptr) throw std::runtime_error("CVODES: N_VCloneVectorArray failed");
  for (int j = 0; j < count_; ++j) {
    double* s = N_VGetArrayPointer_Serial(m.vectors[j]);
    const std::vector<double>& s0 = initial[static_cast<size_t>(j)];
    if (static_cast<int>(s0.size()) != size_)
      throw std::invalid_argument("sensitivities: a start of the wrong size");
    for (int i = 0; i < size_; ++i) s[i] = s0[static_cast<size_t>(i)];
  }
  Check(CVodeSensInit1(m.cvode, count_, CV_STAGGERED, nullptr, m.vectors), "CVodeSensInit1");
  // CVODES keeps the pointer to the parameter values and shifts them in place for its quotients.
  // Without a parameter list, sensitivity j belongs to value j. A scale of 0 is refused, and Check
  // throws.
  Check(CVodeSetSensParams(m.cvode, system.values().data(), m.scales.data(), nullptr),
        "CVodeSetSensParams");
  Check(CVodeSetSensDQMethod(m.cvode, CV_CENTERED, kSimultaneousQuotient), "CVodeSetSensDQMethod");
  Check(CVodeSensEEtolerances(m.cvode), "CVodeSensEEtolerances");
  Check(CVodeSetSensErrCon(m.cvode, SUNTRUE), "CVodeSetSensErrCon");
}

ForwardSensitivities::~ForwardSensitivities() = default;

std::span<const double> ForwardSensitivities::at(int j) {
  double t = 0;
  Check(CVodeGetSens(impl_->cvode, &t, impl_->vectors), "CVodeGetSens");
  return {N_VGetArrayPointer_Serial(impl_->vectors[j]), static_cast<size_t>(size_)};
}

// Overwrites work vector j, so a span from at(j) then shows the interpolated values.
void ForwardSensitivities::Interpolate(double t, int j, std::span<double> s) const {
  Check(CVodeGetSensDky1(impl_->cvode, t, 0, j, impl_->vectors[j]), "CVodeGetSensDky1");
  const double* v = N_VGetArrayPointer_Serial(impl_->vectors[j]);
  std::copy(v, v + size_, s.begin());
}

void ForwardSensitivities::Reinitialize(double t, std::span<const double> y) {
  Impl& m = *impl_;
  double reached = 0;
  // Interpolate may have left values of another time in the vectors; fetch the last step's before
  // they become the new start.
  Check(CVodeGetSens(m.cvode, &reached, m.vectors), "CVodeGetSens");
  // Taken before the restart zeroes CVODES' counter. The sum already includes earlier stretches,
  // hence the assignment: 100 carried and 40 new give 140.
  m.carried_rhs_evals = rhs_evals();
  integrator_.Reinitialize(t, y);
  Check(CVodeSensReInit(m.cvode, CV_STAGGERED, m.vectors), "CVodeSensReInit");
}

long ForwardSensitivities::rhs_evals() const {
  long for_sensitivities = 0;
  Check(CVodeGetNumRhsEvalsSens(impl_->cvode, &for_sensitivities), "CVodeGetNumRhsEvalsSens");
  return impl_->carried_rhs_evals + for_sensitivities;
}

}  // namespace nerola::host
