// Compares the results of a run of the default plant (its summary.json)
// with the committed answer file, entry by entry in a weighted norm:
//
//   |result - answer| / (rtol * |answer| + atol) <= 1
//
// with rtol = 1e-6 and atol = 1e-9 in each entry's own unit. The answer
// holds what a run computes: the averages, the terms of the mass balances,
// the biology's turnover, the day a run ended and the final states of both
// experiments; solver statistics and timings are not part of it.
//
//   answer_check SUMMARY.json ANSWER            compare, exit 1 on a mismatch
//   answer_check SUMMARY.json ANSWER --write    write ANSWER from the summary
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kRelativeTolerance = 1e-6;
constexpr double kAbsoluteTolerance = 1e-9;
// How many of the worst entries a mismatch report lists.
constexpr int kWorstShown = 12;

using Entries = std::map<std::string, double>;

// The balance terms that carry results; the closure error follows from them.
constexpr const char* kBalanceTerms[] = {"influent", "permeate",     "waste",
                                         "overflow", "stored_tanks", "stored_lags",
                                         "removed",  "held_start",   "held_end"};

void Put(Entries& entries, const std::string& key, const nlohmann::json& value) {
  // A value the summary could not write (NaN, infinity) is null: kept as NaN,
  // which never matches.
  entries[key] = value.is_number() ? value.get<double>() : NAN;
}

Entries Flatten(const nlohmann::json& summary) {
  Entries entries;
  for (const auto& [experiment, e] : summary.at("experiments").items()) {
    const std::string prefix = experiment + ".";
    Put(entries, prefix + "end_day", e.at("end_day"));
    for (const auto& [name, a] : e.at("averages").items()) {
      Put(entries, prefix + "average." + name, a.at("value"));
    }
    const nlohmann::json& balances = e.at("balances");
    for (const nlohmann::json& q : balances.at("quantities")) {
      const std::string name = q.at("name").get<std::string>();
      for (const char* term : kBalanceTerms) {
        Put(entries, prefix + "balance." + name + "." + term, q.at(term));
      }
    }
    for (const auto& [name, value] : balances.at("turnover").items()) {
      if (value.is_number()) Put(entries, prefix + "turnover." + name, value);
    }
    for (const auto& [name, value] : e.at("final_states").items()) {
      Put(entries, prefix + "state." + name, value);
    }
  }
  return entries;
}

bool ReadAnswer(const std::string& file, Entries& entries) {
  std::ifstream in(file);
  if (!in) {
    std::cerr << file << ": cannot read\n";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key, value;
    if (!(fields >> key >> value)) {
      std::cerr << file << ":" << number << ": expected a name and a value\n";
      return false;
    }
    entries[key] = std::stod(value);
  }
  return true;
}

int Write(const Entries& entries, const std::string& file) {
  std::ofstream out(file);
  out << "# Results of the default plant (examples/nerola3.toml), both experiments.\n"
         "# Compared entry by entry: |result - answer| <= 1e-6 * |answer| + 1e-9.\n"
         "# Regenerate on purpose only, when a change of results is intended: `make answer`.\n";
  for (const auto& [key, value] : entries) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    out << key << ' ' << text << '\n';
  }
  if (!out) {
    std::cerr << file << ": write failed\n";
    return 1;
  }
  std::cout << "wrote " << entries.size() << " entries to " << file << '\n';
  return 0;
}

int Compare(const Entries& results, const Entries& answer) {
  struct Miss {
    double weighted;
    std::string text;
  };
  std::vector<Miss> misses;
  for (const auto& [key, expected] : answer) {
    const auto found = results.find(key);
    if (found == results.end()) {
      misses.push_back({INFINITY, key + ": missing from the results"});
      continue;
    }
    const double weighted = std::fabs(found->second - expected) /
                            (kRelativeTolerance * std::fabs(expected) + kAbsoluteTolerance);
    if (!(weighted <= 1.0)) {
      std::ostringstream m;
      m.precision(17);
      m << key << ": " << found->second << " against " << expected << " (weighted error "
        << weighted << ")";
      misses.push_back({std::isnan(weighted) ? INFINITY : weighted, m.str()});
    }
  }
  for (const auto& [key, value] : results) {
    if (answer.find(key) == answer.end()) misses.push_back({INFINITY, key + ": not in the answer"});
  }
  if (misses.empty()) {
    std::cout << answer.size() << " entries match the answer\n";
    return 0;
  }
  std::sort(misses.begin(), misses.end(),
            [](const Miss& a, const Miss& b) { return a.weighted > b.weighted; });
  std::cerr << misses.size() << " of " << answer.size()
            << " entries differ from the answer; the worst:\n";
  for (int i = 0; i < static_cast<int>(misses.size()) && i < kWorstShown; ++i) {
    std::cerr << "  " << misses[i].text << '\n';
  }
  std::cerr << "If the change of results is intended, regenerate the answer (`make answer`) and "
               "say by how much and why it moved.\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--write")) {
    std::cerr << "usage: answer_check SUMMARY.json ANSWER [--write]\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  Entries results;
  try {
    results = Flatten(nlohmann::json::parse(in));
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << '\n';
    return 1;
  }
  if (argc == 4) return Write(results, argv[2]);
  Entries answer;
  if (!ReadAnswer(argv[2], answer)) return 1;
  return Compare(results, answer);
}
