// The component vector that indexes every mass, flow and concentration
// vector of the plant and of the boundary models.
#ifndef NEROLA_PLANT_COMPONENTS_H
#define NEROLA_PLANT_COMPONENTS_H

#include <array>
#include <string_view>

namespace nerola {

// clang-format off
#define NEROLA_COMPONENTS(X)                                                                     \
  X(H2O) X(S_I) X(S_O) X(S_N2) X(S_F) X(S_A) X(S_NO) X(S_PO) X(S_NH) X(S_ALK)                    \
  X(X_I) X(X_S) X(X_H) X(X_PAO) X(X_PP) X(X_PHA) X(X_AUT) X(X_TSS) X(X_MeOH) X(X_MeP)
// clang-format on

// Component indices by symbol: comp::X_H == 12.
namespace comp {
enum Index : int {
#define NEROLA_COMPONENT_ENUM(name) name,
  NEROLA_COMPONENTS(NEROLA_COMPONENT_ENUM)
#undef NEROLA_COMPONENT_ENUM
};
}  // namespace comp

inline constexpr int kComponentCount = 20;
// Indices 1..9 are soluble, 10..19 particulate (the membrane passes only a
// fraction of the particulate ones).
inline constexpr int kFirstParticulate = comp::X_I;

inline constexpr std::array<std::string_view, kComponentCount> kComponentNames = {
#define NEROLA_COMPONENT_NAME(name) #name,
    NEROLA_COMPONENTS(NEROLA_COMPONENT_NAME)
#undef NEROLA_COMPONENT_NAME
};

static_assert(comp::X_MeP + 1 == kComponentCount);
static_assert(comp::X_I == 10 && comp::X_H == 12 && comp::S_ALK == 9);

// Phosphorus content of the metal phosphate X_MeP, g P per g: a constant of
// the model (not a parameter), used by every phosphorus total.
inline constexpr double kPhosphorusPerMetalPhosphate = 0.205;

// Specific volume of water, m3 per g, in every unit.
inline constexpr double kWaterSpecificVolume = 1e-06;

}  // namespace nerola

#endif  // NEROLA_PLANT_COMPONENTS_H
