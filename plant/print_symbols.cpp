// Prints the plant's symbol table: name, array, index, unit, who fills it.
#include <cstdio>
#include <string_view>

#include "plant/symbols.h"

int main(int argc, char** argv) {
  const std::string_view pattern = argc > 1 ? argv[1] : "";
  for (const auto& s : nerola::symbols::All()) {
    if (!pattern.empty() && s.name.find(pattern) == std::string::npos) continue;
    std::printf("%-40s %-8s %5d  %-14s %s\n", s.name.c_str(),
                std::string(nerola::symbols::ArrayName(s.array)).c_str(), s.index,
                std::string(s.unit_of_measure).c_str(),
                std::string(nerola::symbols::FillerName(s.filler)).c_str());
  }
  return 0;
}
