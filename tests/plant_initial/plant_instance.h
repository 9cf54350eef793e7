// A plant instance made the way the kernel gets one, released at the end of
// the test, with a parameter set whose values are all different so that a
// value copied to the wrong place shows.
#ifndef NEROLA_TESTS_PLANT_INITIAL_PLANT_INSTANCE_H
#define NEROLA_TESTS_PLANT_INITIAL_PLANT_INSTANCE_H

#include <cstdlib>

#include "frame/model_library.h"
#include "plant/layout.h"

namespace nerola::testing {

class PlantInstance {
 public:
  PlantInstance() : instance_(frame::CreateInstance(frame::kModelLibrary)) {}
  ~PlantInstance() {
    for (void* p :
         {static_cast<void*>(instance_->Params), static_cast<void*>(instance_->IndepVars),
          static_cast<void*>(instance_->AlgVars), static_cast<void*>(instance_->States),
          static_cast<void*>(instance_->Derivatives), static_cast<void*>(instance_->PrevVars)}) {
      std::free(p);
    }
    std::free(const_cast<char16_t*>(instance_->VersionTag));
    std::free(const_cast<char16_t*>(instance_->ModelKind));
    std::free(instance_);
  }
  PlantInstance(const PlantInstance&) = delete;
  PlantInstance& operator=(const PlantInstance&) = delete;

  ModelInstance* get() const { return instance_; }
  ModelInstance* operator->() const { return instance_; }
  double* params() const { return instance_->Params; }
  double* states() const { return instance_->States; }
  double* alg() const { return instance_->AlgVars; }
  double* prev() const { return instance_->PrevVars; }

  // Every plant-level parameter gets a value of its own (1000 + index); the
  // composition, yield and fraction parameters get a realistic set whose
  // values differ from each other too.
  void LoadPlantParameters() {
    namespace p = layout::params;
    double* params = instance_->Params;
    for (const layout::PlantParameter& parameter : layout::kPlantParameters) {
      params[parameter.index] = 1000.0 + parameter.index;
    }
    params[p::f_S_I] = 0.05;
    params[p::Y_H] = 0.625;
    params[p::f_X_I] = 0.1;
    params[p::Y_PAO] = 0.6;
    params[p::Y_PO4] = 0.4;
    params[p::Y_PHA] = 0.2;
    params[p::Y_AUT] = 0.24;
    params[p::i_N_S_I] = 0.01;
    params[p::i_N_S_F] = 0.03;
    params[p::i_N_X_I] = 0.02;
    params[p::i_N_X_S] = 0.04;
    params[p::i_N_BM] = 0.07;
    params[p::i_P_S_I] = 0.005;
    params[p::i_P_S_F] = 0.01;
    params[p::i_P_X_I] = 0.015;
    params[p::i_P_X_S] = 0.012;
    params[p::i_P_BM] = 0.02;
    params[p::i_TSS_X_I] = 0.75;
    params[p::i_TSS_X_S] = 0.8;
    params[p::i_TSS_BM] = 0.9;
  }

 private:
  ModelInstance* instance_;
};

// Bases of the three reactors' kinetic blocks and matrices, in flow order.
inline constexpr int kKineticBases[] = {layout::params::AnaerobicTank_Kinetics,
                                        layout::params::AnoxicTank_Kinetics,
                                        layout::params::AeratedTank_Kinetics};
inline constexpr int kMatrixBases[] = {layout::params::AnaerobicTank_Stoich,
                                       layout::params::AnoxicTank_Stoich,
                                       layout::params::AeratedTank_Stoich};

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_PLANT_INITIAL_PLANT_INSTANCE_H
