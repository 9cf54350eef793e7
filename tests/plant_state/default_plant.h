// The default operating point of the plant, read from the default plant
// description (examples/nerola3.toml): parameter values, the kernel's AlgVars
// inputs and the initial contents of the tanks and lags. Read without the
// host's description reader (and its TOML library), so the 32-bit tests have
// it too.
#ifndef NEROLA_TESTS_PLANT_STATE_DEFAULT_PLANT_H
#define NEROLA_TESTS_PLANT_STATE_DEFAULT_PLANT_H

#include <array>
#include <string_view>
#include <vector>

#include "plant/components.h"
#include "plant/units.h"

namespace nerola::testing {

struct SlotValue {
  int slot;
  double value;
};

// Tank contents: volume (m3) and concentrations of components 1..19 (g/m3).
struct TankContents {
  double volume;
  double conc[kComponentCount - 1];
};

// A lag's contents: the flow it holds (m3/d) and its concentrations (g/m3).
struct LagContents {
  double flow;
  double conc[kComponentCount - 1];
};

struct DefaultPlant {
  std::vector<SlotValue> params;                                    // Params, [parameters]
  std::vector<SlotValue> kernel_inputs;                             // AlgVars, [inputs]
  std::array<TankContents, std::size(plant::units::kTanks)> tanks;  // as units::kTanks
  std::array<LagContents, std::size(plant::units::kLags)> lags;     // as units::kLags
};

// The description's plain `key = number` lines under their [section]
// headers, and `like = "<Tank>"` for a lag; every other line (strings,
// arrays, the run settings) is passed over. A name the symbol table does not
// know stops the reading with an exception that names it.
DefaultPlant ReadPlantDescription(std::string_view text);

// The default plant description, read once.
const DefaultPlant& Default();

inline const TankContents& AnaerobicStart() { return Default().tanks[0]; }
inline const TankContents& AnoxicStart() { return Default().tanks[1]; }
inline const TankContents& AeratedStart() { return Default().tanks[2]; }

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_PLANT_STATE_DEFAULT_PLANT_H
