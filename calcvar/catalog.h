// The nine calculated-variable plug-ins (catalog.def): for each, its variable
// name, the experiment it belongs to, its file name (without ".so"), its type
// identifier, its unit of measure, its label, its formula and the paths its
// compute function reads, in call order.
//
// The plug-ins themselves are built from this table (each one selects its
// entry by variable name), so the paths a plug-in asks for are exactly the
// ones listed here. The host uses the table to find the plug-in files and to
// order them: an entry that reads another calculated variable (".MLSS_Aerob")
// comes after it, which the checks at the end hold. The build reads the
// same catalog.def for the list of plug-ins to make.
#ifndef NEROLA_CALCVAR_CATALOG_H
#define NEROLA_CALCVAR_CATALOG_H

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "calcvar/formulas.h"

namespace nerola::calcvar {

struct CatalogEntry {
  std::string_view variable;    // "MLSS_Aerob"
  std::string_view experiment;  // "Steady State" or "Dynamic"
  std::string_view file_stem;   // "Nerola3.Dynamic.CalcVar.MLSS_Aerob"
  const char16_t* identifier;   // u"Zephal.NXLE.CalcVar.MLSS_Aerob", what _GetID returns
  std::string_view unit;        // unit of measure of Value
  std::string_view label;       // "MLSS aerated", what a page calls it
  Formula formula;
  std::span<const char16_t* const> paths;  // in call order, repeats included
};

namespace paths {

// The twelve reads of a tank's suspended solids, in SuspendedSolidsCall order.
#define NEROLA_SUSPENDED_SOLIDS_PATHS(tank)                                               \
  {                                                                                       \
    u".i_TSS_BM", u"." tank ".C(X_H)", u".i_TSS_BM", u"." tank ".C(X_PAO)", u".i_TSS_BM", \
        u"." tank ".C(X_AUT)", u".i_TSS_X_S", u"." tank ".C(X_S)", u".i_TSS_X_I",         \
        u"." tank ".C(X_I)", u"." tank ".C(X_PP)", u"." tank ".C(X_PHA)"                  \
  }

inline constexpr const char16_t* kMlssAnaerob[] = NEROLA_SUSPENDED_SOLIDS_PATHS("AnaerobicTank");
inline constexpr const char16_t* kMlssAerob[] = NEROLA_SUSPENDED_SOLIDS_PATHS("AeratedTank");
inline constexpr const char16_t* kMlssAnoxic[] = NEROLA_SUSPENDED_SOLIDS_PATHS("AnoxicTank");

#undef NEROLA_SUSPENDED_SOLIDS_PATHS

inline constexpr const char16_t* kInflow[] = {u".Municipality_1.Inflow(H2O)"};

// In TotalSludgeAgeCall order.
inline constexpr const char16_t* kTotalSrt[] = {
    u".MLSS_Aerob",   u".AeratedTank.V_Min", u".MLSS_Anoxic",          u".AnoxicTank.Vol",
    u".MLSS_Anaerob", u".AnaerobicTank.Vol", u".Waste_1.Outflow(H2O)", u".MLSS_Aerob"};

// In RetentionTimeCall order: volume, then flow. The fixed-volume tanks are
// read through their volume parameter, the aerated tank through its current
// volume.
inline constexpr const char16_t* kAnaerobicTankHrtActual[] = {u".AnaerobicTank.Vol",
                                                              u".AnaerobicTank.Inflow(H2O)"};
inline constexpr const char16_t* kAeratedTankHrt[] = {u".AeratedTank.V",
                                                      u".Municipality_1.Inflow(H2O)"};
inline constexpr const char16_t* kAeratedTankHrtActual[] = {u".AeratedTank.V",
                                                            u".AeratedTank.Inflow(H2O)"};
inline constexpr const char16_t* kAnoxicTankHrtActual[] = {u".AnoxicTank.Vol",
                                                           u".AnoxicTank.Inflow(H2O)"};

}  // namespace paths

// One entry; the variable name is written once and spelled into the file name
// and the identifier.
#define NEROLA_CALCVAR(name, experiment_name, unit_of_measure, page_label, formula_family, \
                       path_list)                                                          \
  CatalogEntry{.variable = #name,                                                          \
               .experiment = experiment_name,                                              \
               .file_stem = "Nerola3." experiment_name ".CalcVar." #name,                  \
               .identifier = u"Zephal.NXLE.CalcVar." #name,                                \
               .unit = unit_of_measure,                                                    \
               .label = page_label,                                                        \
               .formula = Formula::formula_family,                                         \
               .paths = paths::path_list},

inline constexpr std::array kCatalog = {
#include "calcvar/catalog.def"
};

#undef NEROLA_CALCVAR

inline constexpr std::size_t kCatalogSize = kCatalog.size();

// Index of the entry for `variable`, or kCatalogSize.
constexpr std::size_t IndexOfVariable(std::string_view variable) {
  for (std::size_t i = 0; i < kCatalogSize; ++i) {
    if (kCatalog[i].variable == variable) return i;
  }
  return kCatalogSize;
}

// Index of the calculated variable a path names (".MLSS_Aerob" names
// MLSS_Aerob), or kCatalogSize when the path names a model quantity.
constexpr std::size_t IndexOfPathVariable(const char16_t* path) {
  if (path[0] != u'.') return kCatalogSize;
  for (std::size_t i = 0; i < kCatalogSize; ++i) {
    const std::string_view name = kCatalog[i].variable;
    std::size_t k = 0;
    while (k < name.size() && path[k + 1] == static_cast<char16_t>(name[k])) ++k;
    if (k == name.size() && path[k + 1] == u'\0') return i;
  }
  return kCatalogSize;
}

namespace catalog_checks {

constexpr bool PathCountsMatchFormulas() {
  for (const CatalogEntry& entry : kCatalog) {
    if (entry.paths.size() != CallCount(entry.formula)) return false;
  }
  return true;
}

// Every calculated variable an entry reads is computed by an earlier entry, so
// evaluating the plug-ins in table order keeps every read current.
constexpr bool DependenciesComeFirst() {
  for (std::size_t i = 0; i < kCatalogSize; ++i) {
    for (const char16_t* path : kCatalog[i].paths) {
      if (IndexOfPathVariable(path) != kCatalogSize && IndexOfPathVariable(path) >= i) {
        return false;
      }
    }
  }
  return true;
}

constexpr bool VariablesAreUnique() {
  for (std::size_t i = 0; i < kCatalogSize; ++i) {
    if (IndexOfVariable(kCatalog[i].variable) != i) return false;
  }
  return true;
}

static_assert(PathCountsMatchFormulas(), "a path list does not fit its formula's calls");
static_assert(DependenciesComeFirst(), "an entry reads a calculated variable listed after it");
static_assert(VariablesAreUnique(), "a variable is listed twice");
static_assert(IndexOfPathVariable(u".MLSS_Aerob") == IndexOfVariable("MLSS_Aerob"));
static_assert(IndexOfPathVariable(u".MLSS_Aerobic") == kCatalogSize);
static_assert(IndexOfPathVariable(u".i_TSS_BM") == kCatalogSize);

}  // namespace catalog_checks

}  // namespace nerola::calcvar

#endif  // NEROLA_CALCVAR_CATALOG_H
