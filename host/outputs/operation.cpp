/*
 * Works out from the mass balance and the averages how sludge left the plant, and reports it as
 * facts, JSON and warnings. OperationOf does the arithmetic; the JSON and the warnings both start
 * from it, and the JSON includes the warnings. An unknown sludge age travels as NaN and is tested
 * for where it is written out.
 */
#include "host/outputs/operation.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "host/common/number_format.h"

namespace nerola::host {
namespace {

constexpr int kCodBalance = 1;  // water, COD, N, P
constexpr double kPercent = 100.0;
constexpr char kTotalSrt[] = "totalSRT";

// Searches the averages by name. A missing name gives NaN, which carries through the products that
// use it.
double AverageOf(const ExperimentOutputs& o, const std::string& name) {
  for (const AverageValue& a : o.averages.Results()) {
    if (a.name == name) return a.value;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Four significant digits, not decimals: 1234.56 becomes 1235 and 0.0123456 becomes 0.01235.
std::string Figure(double value) {
  std::ostringstream m;
  m.precision(4);
  m << value;
  return m.str();
}

}  // namespace

OperationFacts OperationOf(const ExperimentOutputs& o) {
  OperationFacts f;
  f.total_srt = AverageOf(o, kTotalSrt);
  // Set before the early return, so that a run without a balance reports an unknown age and not
  // the default 0.
  f.effective_srt = std::numeric_limits<double>::quiet_NaN();
  if (!o.balance.started()) return f;
  const BalanceTerms cod = o.balance.Balances()[kCodBalance];
  f.have_balance = true;
  f.waste_sludge = cod.waste;
  f.overflow_sludge = cod.overflow;
  const double leaving = cod.waste + cod.overflow;
  // Waste 90 and overflow 10 give a share of 0.1, and a totalSRT of 20 d then counts as 18 d. With
  // nothing leaving, the share is 0 and the age stays totalSRT.
  f.overflow_share = leaving > 0 ? cod.overflow / leaving : 0.0;
  f.effective_srt = f.total_srt * (1.0 - f.overflow_share);
  return f;
}

nlohmann::json OperationJson(const ExperimentOutputs& o) {
  const OperationFacts f = OperationOf(o);
  const ExperimentResult& r = o.result;
  nlohmann::json j = nlohmann::json::object();
  if (f.have_balance) {
    j["overflow_sludge_share"] = f.overflow_share;
    // Null here means the age is unknown; without a balance both keys are absent.
    j["effective_SRT"] =
        std::isfinite(f.effective_srt) ? nlohmann::json(f.effective_srt) : nlohmann::json();
  }
  j["protection"] = {{"enabled", r.protection_enabled},
                     {"days_at_V_Min", r.protection.days_at_v_min},
                     {"permeate_not_delivered", r.protection.permeate_not_delivered},
                     {"sludge_withdrawal_cut", r.protection.sludge_withdrawal_cut}};
  j["warnings"] = OperationWarnings(o);
  return j;
}

std::vector<std::string> OperationWarnings(const ExperimentOutputs& o) {
  std::vector<std::string> warnings;
  const std::string key = ExperimentKey(o.result.kind);
  const OperationFacts f = OperationOf(o);
  // The comparison is strict, so a share of exactly the threshold gives no warning.
  if (f.have_balance && f.overflow_share > kOverflowSludgeWarningShare) {
    std::string m = key + ": the overflow carried " + Figure(f.overflow_share * kPercent) +
                    " % of the sludge leaving the plant (" + Figure(f.overflow_sludge) +
                    " kg COD against " + Figure(f.waste_sludge) + " kg COD in the waste sludge)";
    // The sentence on sludge age is left out when totalSRT was not among the averages, as both
    // figures would be NaN.
    if (std::isfinite(f.effective_srt)) {
      m += "; counting it, the sludge age is " + Figure(f.effective_srt) + " d, not the " +
           Figure(f.total_srt) + " d of totalSRT";
    }
    warnings.push_back(m);
  }
  const ProtectionTotals& p = o.result.protection;
  // Protection that was enabled but never held the tank at its minimum adds no warning.
  if (o.result.protection_enabled && p.days_at_v_min > 0) {
    warnings.push_back(key + ": the low-level protection held the aerated tank at V_Min for " +
                       Figure(p.days_at_v_min) + " d: permeate not delivered " +
                       Figure(p.permeate_not_delivered) + " m3, sludge withdrawal cut " +
                       Figure(p.sludge_withdrawal_cut) +
                       " m3; the permeate and withdrawal demands exceed the inflow (level "
                       "control follows it)");
  }
  return warnings;
}

}  // namespace nerola::host
