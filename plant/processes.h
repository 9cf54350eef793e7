// The 22 processes of every tank, in the order of the rows of the
// stoichiometric matrix, of the rates rho_j and of the Rate(j) slots.
#ifndef NEROLA_PLANT_PROCESSES_H
#define NEROLA_PLANT_PROCESSES_H

#include "plant/layout.h"

namespace nerola::plant {

enum Process : int {
  kAerobicHydrolysis = 0,
  kAnoxicHydrolysis,
  kAnaerobicHydrolysis,
  kAerobicGrowthOnSF,
  kAerobicGrowthOnSA,
  kAnoxicGrowthOnSF,
  kAnoxicGrowthOnSA,
  kFermentation,
  kLysisXH,
  kStorageXPHA,
  kAerobicStorageXPP,
  kAnoxicStorageXPP,
  kAerobicGrowthXPAO,
  kAnoxicGrowthXPAO,
  kLysisXPAO,
  kLysisXPP,
  kLysisXPHA,
  kAerobicGrowthXAUT,
  kLysisXAUT,
  kPrecipitation,
  kRedissolution,
  // Not a conversion: the transfer of oxygen from the air, the one process
  // that adds mass (dissolved oxygen) to a tank.
  kOxygenTransfer,
};

static_assert(kOxygenTransfer + 1 == layout::kProcessCount);

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_PROCESSES_H
