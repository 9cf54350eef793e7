/*
 * Accumulates a run's boundary flows as snapshots arrive and turns the sums into water, COD, N and
 * P balances on demand. OnRunStart must come first: it clears the previous run, seeds the rates
 * and masses and sets started_, without which the other callbacks return at once. Advance then
 * adds the interval since the last snapshot to integral_ and refreshes the end masses. The sums
 * stay per component until Balances weights them, so ToJson and Print work from the same vectors
 * and can be called at any point of a run.
 */
#include "host/outputs/balance.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "host/common/number_format.h"
#include "plant/composition.h"
#include "plant/layout.h"
#include "plant/processes.h"
#include "plant/units.h"

namespace nerola::host {
namespace {

namespace params = layout::params;
namespace states = layout::states;
namespace alg = layout::alg;

constexpr double kGramsPerKilogram = 1000.0;
constexpr double kPercent = 100.0;

using plant::units::kLags;
using plant::units::kTanks;

using Vector = std::array<double, kComponentCount>;

double Dot(const Vector& weights, const Vector& v) {
  double sum = 0;
  for (int i = 0; i < kComponentCount; ++i) sum += weights[i] * v[i];
  return sum;
}

Vector Difference(const Vector& a, const Vector& b) {
  Vector d{};
  for (int i = 0; i < kComponentCount; ++i) d[i] = a[i] - b[i];
  return d;
}

}  // namespace

// Turns the model's sign convention into the balance's: a municipality outflow of -500 g/d becomes
// an influent of +500, a permeate outflow of -480 becomes 480 leaving. The conversion and oxygen
// sums rely on the zero initialisers in Rates, as they add up tank by tank.
MassBalance::Rates MassBalance::RatesOf(const PlantSnapshot& s) {
  const auto& a = s.alg_vars;
  Rates r;
  for (int i = 0; i < kComponentCount; ++i) {
    // Outflow vectors are negative, a receiving unit's inflow positive.
    r.influent[i] = -a[alg::Municipality_1_Outflow + i];
    r.permeate[i] = -a[alg::AeratedTank_Permeate + i];
    r.waste[i] = a[alg::Waste_1_Inflow + i];
    r.overflow[i] = -a[alg::AeratedTank_Overflow + i];
    for (const plant::TankUnit& t : kTanks) r.conversion[i] += a[t.contents.conversion + i];
  }
  for (const plant::TankUnit& t : kTanks) {
    // The transfer rate is per volume, so it is multiplied by the tank's own volume before
    // summing; adding the bare rates would be wrong for tanks of different size.
    r.oxygen_transfer += a[t.rate + plant::kOxygenTransfer] * a[t.contents.volume];
  }
  return r;
}

// Adds the tanks together per component, so mass moving from one tank to another stays inside the
// sum and needs no flow term of its own.
MassBalance::Vector MassBalance::TankMasses(const PlantSnapshot& s) {
  Vector m{};
  for (const plant::TankUnit& t : kTanks) {
    for (int i = 0; i < kComponentCount; ++i) m[i] += s.states[t.contents.mass + i];
  }
  return m;
}

// A first-order lag delays its inflow F_in into its outflow x with
// dx/dt = (F_in − x)/tau; the mass in transit L changes by F_in − x, which is
// tau·dx/dt, so L = tau·x (zero for a lag that carries nothing).
MassBalance::Vector MassBalance::LagMasses(const PlantSnapshot& s) {
  Vector m{};
  for (const plant::units::LagUnit& lag : kLags) {
    // With tau = 0.01 d and a lag outflow of 2000 g/d, 20 g are in transit.
    const double tau = s.params[lag.time_constant];
    for (int i = 0; i < kComponentCount; ++i) m[i] += tau * s.states[lag.state + i];
  }
  return m;
}

void MassBalance::OnRunStart(const RunStart& start) {
  const PlantSnapshot& initial = start.initial;
  *this = MassBalance();
  started_ = true;
  experiment_ = start.experiment;
  start_day_ = last_time_ = initial.time;
  // Gives the first trapezoid its left edge; without it the first interval would start from zero
  // rates.
  last_rates_ = RatesOf(initial);
  // Start and end begin equal, so a run without any step reports zero storage.
  tanks_start_ = tanks_end_ = TankMasses(initial);
  lags_start_ = lags_end_ = LagMasses(initial);
  // The nitrogen and phosphorus weights depend on the run's own parameters and are fixed here for
  // the whole run; the water and COD weights take no parameters, so Balances fetches them
  // directly.
  const NutrientContents contents = ContentsFromParams(initial.params.data());
  n_content_ = NitrogenWeights(contents);
  p_content_ = PhosphorusWeights(contents);
}

// Moves the integrals forward to the snapshot's time. The new rates are computed first but stored
// last, because the trapezoid needs both edges of the interval.
void MassBalance::Advance(const PlantSnapshot& s) {
  const Rates now = RatesOf(s);
  // Trapezoid rule between this snapshot and the previous one. A repeated
  // time (a restart at a switching time) adds nothing but takes the new rates.
  const double half_dt = 0.5 * (s.time - last_time_);
  // Rates of 100 and 140 g/d over half a day give half_dt = 0.25 and add 0.25 * 240 = 60 g.
  auto add = [half_dt](Vector& sum, const Vector& before, const Vector& after) {
    for (int i = 0; i < kComponentCount; ++i) sum[i] += half_dt * (before[i] + after[i]);
  };
  add(integral_.influent, last_rates_.influent, now.influent);
  add(integral_.permeate, last_rates_.permeate, now.permeate);
  add(integral_.waste, last_rates_.waste, now.waste);
  add(integral_.overflow, last_rates_.overflow, now.overflow);
  add(integral_.conversion, last_rates_.conversion, now.conversion);
  integral_.oxygen_transfer += half_dt * (last_rates_.oxygen_transfer + now.oxygen_transfer);
  last_rates_ = now;
  last_time_ = s.time;
  // Overwritten at each advance, so the masses of the latest snapshot stand as the end of the run,
  // or as the current state while it is still going.
  tanks_end_ = TankMasses(s);
  lags_end_ = LagMasses(s);
}

void MassBalance::OnAcceptedStep(const PlantSnapshot& snapshot) {
  if (!started_) return;
  Advance(snapshot);
  ++steps_;
}

void MassBalance::OnRunEnd(const PlantSnapshot& last, bool complete) {
  if (!started_) return;
  // The last accepted step is usually the final snapshot itself.
  if (last.time != last_time_) Advance(last);
  complete_ = complete;
}

std::array<BalanceTerms, 4> MassBalance::Balances() const {
  struct Quantity {
    const char* name;
    std::string_view unit;
    Vector weights;
    double scale;  // from g to the display unit
  };
  // The order must match kBalanceUnits and the order promised for Balances. Weights turn grams of
  // components into grams of the quantity, and scale then gives m3 for water and kg for the rest.
  const Quantity quantities[4] = {
      {"water", kBalanceUnits[0], WaterWeights(), kWaterSpecificVolume},
      {"COD", kBalanceUnits[1], CodWeights(), 1 / kGramsPerKilogram},
      {"N", kBalanceUnits[2], n_content_, 1 / kGramsPerKilogram},
      {"P", kBalanceUnits[3], p_content_, 1 / kGramsPerKilogram},
  };
  // Storage is the change in component masses, taken once here and weighted separately for the
  // four quantities.
  const Vector tanks = Difference(tanks_end_, tanks_start_);
  const Vector lags = Difference(lags_end_, lags_start_);
  std::array<BalanceTerms, 4> out;
  for (int k = 0; k < 4; ++k) {
    const Quantity& q = quantities[k];
    BalanceTerms& b = out[k];
    b.name = q.name;
    b.unit = q.unit;
    // Name and unit are already set, so before a run the callers still get labelled entries with
    // zero terms.
    if (!started_) continue;
    b.influent = q.scale * Dot(q.weights, integral_.influent);
    b.permeate = q.scale * Dot(q.weights, integral_.permeate);
    b.waste = q.scale * Dot(q.weights, integral_.waste);
    b.overflow = q.scale * Dot(q.weights, integral_.overflow);
    b.stored_tanks = q.scale * Dot(q.weights, tanks);
    b.stored_lags = q.scale * Dot(q.weights, lags);
    b.held_start = q.scale * (Dot(q.weights, tanks_start_) + Dot(q.weights, lags_start_));
    b.held_end = q.scale * (Dot(q.weights, tanks_end_) + Dot(q.weights, lags_end_));
    // The oxygen transferred is dissolved oxygen added, i.e. negative COD.
    if (b.name == "COD") b.removed = q.scale * integral_.oxygen_transfer;
    // A positive error means more came in than was accounted for. With influent 1000, permeate 50,
    // waste 400, overflow 0, stored 30 and removed 515, the error is 5, or 0.5 %.
    b.error =
        b.influent - b.permeate - b.waste - b.overflow - b.stored_tanks - b.stored_lags - b.removed;
    // Dividing by the magnitude keeps the error's sign even when the influent is negative, which
    // COD allows: -2 on -200 gives -1 %, not +1 %.
    b.error_percent = b.influent != 0 ? kPercent * b.error / std::fabs(b.influent) : 0;
  }
  return out;
}

double MassBalance::OxygenTransferredKg() const {
  return integral_.oxygen_transfer / kGramsPerKilogram;
}

// The S_O conversion is the net gain of dissolved oxygen, transfer included. With 500 kg
// transferred and 20 kg gained, 480 kg were consumed; a net loss of 30 kg gives 530 kg.
double MassBalance::OxygenConsumedKg() const {
  return (integral_.oxygen_transfer - integral_.conversion[comp::S_O]) / kGramsPerKilogram;
}

// Counts what the conversions formed in the tanks, so dinitrogen carried in by the influent is not
// part of it.
double MassBalance::NitrogenGasFormedKg() const {
  return integral_.conversion[comp::S_N2] / kGramsPerKilogram;
}

// Valid without a run too: started is then false and the amounts are zero, so a reader should look
// at started before using the numbers.
nlohmann::json MassBalance::ToJson() const {
  nlohmann::json j;
  j["experiment"] = experiment_;
  j["started"] = started_;
  j["complete"] = complete_;
  j["start_day"] = start_day_;
  j["end_day"] = last_time_;
  j["steps"] = steps_;
  nlohmann::json list = nlohmann::json::array();
  for (const BalanceTerms& b : Balances()) {
    list.push_back({{"name", b.name},
                    {"unit", b.unit},
                    {"influent", b.influent},
                    {"permeate", b.permeate},
                    {"waste", b.waste},
                    {"overflow", b.overflow},
                    {"stored_tanks", b.stored_tanks},
                    {"stored_lags", b.stored_lags},
                    {"removed", b.removed},
                    {"held_start", b.held_start},
                    {"held_end", b.held_end},
                    {"error", b.error},
                    {"error_percent", b.error_percent}});
  }
  j["quantities"] = list;
  j["turnover"] = {{"oxygen_transferred", OxygenTransferredKg()},
                   {"oxygen_consumed", OxygenConsumedKg()},
                   {"nitrogen_gas_formed", NitrogenGasFormedKg()},
                   {"unit", kTurnoverUnit}};
  return j;
}

void MassBalance::Print(std::ostream& out) const {
  if (!started_) {
    out << "Mass balances: no run\n";
    return;
  }
  const auto balances = Balances();
  char line[160];
  std::snprintf(line, sizeof line, "Mass balances, %s, day %.4g to %.4g%s\n", experiment_.c_str(),
                start_day_, last_time_, complete_ ? "" : " (incomplete)");
  out << line;
  std::snprintf(line, sizeof line, "  %-22s", "");
  out << line;
  for (const BalanceTerms& b : balances) {
    // The width of 14 is shared with the value cells in row below; change both together or the
    // columns drift apart.
    std::snprintf(line, sizeof line, "%14s", (b.name + " [" + b.unit + "]").c_str());
    out << line;
  }
  out << '\n';
  // The member pointer selects which term a row shows across the four balances, so a new term in
  // the table needs just one more call.
  auto row = [&](const char* label, double BalanceTerms::*field) {
    std::snprintf(line, sizeof line, "  %-22s", label);
    out << line;
    for (const BalanceTerms& b : balances) {
      std::snprintf(line, sizeof line, "%14s",
                    FormatSignificant(b.*field, kTableSignificantDigits).c_str());
      out << line;
    }
    out << '\n';
  };
  row("influent", &BalanceTerms::influent);
  row("permeate", &BalanceTerms::permeate);
  row("waste sludge", &BalanceTerms::waste);
  row("overflow", &BalanceTerms::overflow);
  row("stored in tanks", &BalanceTerms::stored_tanks);
  row("stored in lags", &BalanceTerms::stored_lags);
  row("oxygen transferred", &BalanceTerms::removed);
  row("closure error", &BalanceTerms::error);
  row("closure error [%]", &BalanceTerms::error_percent);
  std::snprintf(line, sizeof line,
                "  oxygen consumed by the biology %s kg O2, nitrogen gas formed %s kg N\n",
                FormatSignificant(OxygenConsumedKg(), kTableSignificantDigits).c_str(),
                FormatSignificant(NitrogenGasFormedKg(), kTableSignificantDigits).c_str());
  out << line;
  // Without this the permeate's negative COD reads like a fault.
  out << "  (COD counts dissolved oxygen, nitrate and dinitrogen as negative oxygen "
         "equivalents,\n"
         "   so a stream rich in nitrate can carry negative COD)\n";
}

}  // namespace nerola::host
