// The `nerola` program run as a user runs it, for the tests of whole
// commands: its exit status and what it printed. The including test is
// built with NEROLA_HOST_EXE, the program's path.
#ifndef NEROLA_TESTS_HOST_PROGRAM_H
#define NEROLA_TESTS_HOST_PROGRAM_H

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace nerola::testing {

struct ProgramResult {
  int status;
  std::string output;  // standard output and standard error
};

// `nerola <arguments>` through the shell; the arguments are quoted by the
// caller (ShellArg).
inline ProgramResult Nerola(const std::string& arguments) {
  const std::string command = std::string("'") + NEROLA_HOST_EXE + "' " + arguments + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ProgramResult r{-1, {}};
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A path as one shell word.
inline std::string ShellArg(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_HOST_PROGRAM_H
