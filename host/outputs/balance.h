// Mass balances of one run: water, COD, nitrogen and phosphorus that enter
// with the influent against what leaves (permeate, waste, overflow), what the
// tanks and the recycle lags store, and what the biology turns over.
//
// The observer integrates every boundary stream component by component with
// the trapezoid rule between accepted steps; the stored amounts come from the
// states at the start and at the end. The quantities are weighted sums of the
// 20 components, with the weights of plant/composition.h (the electron
// acceptors counted as negative COD).
//
// With the acceptors counted the biology conserves every one of them; only the
// oxygen transfer adds dissolved oxygen and so removes COD. Closure error =
// influent − outflows − stored − removed, in % of the influent.
#ifndef NEROLA_HOST_OUTPUTS_BALANCE_H
#define NEROLA_HOST_OUTPUTS_BALANCE_H

#include <array>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "host/simulation/run_observer.h"
#include "plant/components.h"

namespace nerola::host {

// The balances' display units, in the order water, COD, N, P, and that of
// the turnover (oxygen transferred and consumed, nitrogen gas formed).
inline constexpr std::string_view kBalanceUnits[] = {"m3", "kg COD", "kg N", "kg P"};
inline constexpr std::string_view kTurnoverUnit = "kg";

// One balance in its display unit (m3 for water, kg for the others). Flows
// leaving the plant are counted positive here.
struct BalanceTerms {
  std::string name;  // "water", "COD", "N", "P"
  std::string unit;  // "m3", "kg COD", "kg N", "kg P"
  double influent = 0;
  double permeate = 0;
  double waste = 0;
  double overflow = 0;
  double stored_tanks = 0;   // increase over the run
  double stored_lags = 0;    // increase of the mass in transit in the recycle lags
  double removed = 0;        // taken out by a process (COD: oxygen transferred)
  double held_start = 0;     // in the tanks and lags at the start
  double held_end = 0;       // and at the end
  double error = 0;          // influent − outflows − stored − removed
  double error_percent = 0;  // error in % of the influent (0 without influent)
};

class MassBalance : public RunObserver {
 public:
  void OnRunStart(const RunStart& start) override;
  void OnAcceptedStep(const PlantSnapshot& snapshot) override;
  void OnRunEnd(const PlantSnapshot& last, bool complete) override;

  // Water, COD, N and P, in this order; empty before the first run.
  std::array<BalanceTerms, 4> Balances() const;
  // What the biology turned over, kg: oxygen transferred into the tanks,
  // oxygen consumed by the biology (transferred minus the dissolved oxygen
  // gained), nitrogen gas formed.
  double OxygenTransferredKg() const;
  double OxygenConsumedKg() const;
  double NitrogenGasFormedKg() const;

  bool started() const { return started_; }

  nlohmann::json ToJson() const;
  // A readable table of the balances.
  void Print(std::ostream& out) const;

 private:
  using Vector = std::array<double, kComponentCount>;

  // The boundary flows and turnover rates of one snapshot, g/d.
  struct Rates {
    Vector influent{};  // into the plant (positive)
    Vector permeate{};  // out of the plant (positive)
    Vector waste{};
    Vector overflow{};
    Vector conversion{};  // formed by conversion in the three tanks
    double oxygen_transfer = 0;
  };
  static Rates RatesOf(const PlantSnapshot& snapshot);
  // Masses held in the three tanks, and in transit in the two lags, g.
  static Vector TankMasses(const PlantSnapshot& snapshot);
  static Vector LagMasses(const PlantSnapshot& snapshot);
  void Advance(const PlantSnapshot& snapshot);

  bool started_ = false;
  bool complete_ = false;
  std::string experiment_;
  double start_day_ = 0;
  double last_time_ = 0;
  long steps_ = 0;
  Rates last_rates_;
  // Integrals over the run, g.
  Rates integral_;
  Vector tanks_start_{}, tanks_end_{};
  Vector lags_start_{}, lags_end_{};
  // Composition parameters of the run (i_N_*, i_P_*), from its params.
  Vector n_content_{}, p_content_{};
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_BALANCE_H
