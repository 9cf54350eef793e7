// The plant library's array sizes as the binding record carries them: the
// library creates its records with them, and a host checks a loaded library
// against them.
#ifndef NEROLA_PLANT_ARRAY_COUNTS_H
#define NEROLA_PLANT_ARRAY_COUNTS_H

#include <cstdint>

#include "frame/model_library.h"
#include "plant/layout.h"

namespace nerola::plant {

// The only independent variable is the time, d.
inline constexpr int32_t kIndepVarCount = 1;

// Derivatives pair with the states one to one; the plant has no input,
// output or extra variables and no records.
inline constexpr frame::ArrayCounts kArrayCounts = {
    .params = layout::kParamCount,
    .indep_vars = kIndepVarCount,
    .input_vars = 0,
    .output_vars = 0,
    .alg_vars = layout::kAlgVarCount,
    .states = layout::kStateCount,
    .derivatives = layout::kStateCount,
    .prev_vars = layout::kPrevVarCount,
    .extra_vars = 0,
    .records20 = 0,
    .records24 = 0,
};

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_ARRAY_COUNTS_H
