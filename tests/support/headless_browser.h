// A page loaded in headless Chromium, for the tests of the pages the host
// writes: the DOM after the page's scripts ran, the browser's log, and the
// attributes of elements the scripts mark their state on.
#ifndef NEROLA_TESTS_SUPPORT_HEADLESS_BROWSER_H
#define NEROLA_TESTS_SUPPORT_HEADLESS_BROWSER_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace nerola::testing {

inline constexpr int kBrowserTimeoutSeconds = 120;

// NEROLA_CHROMIUM, or chromium on PATH (users' browsers live elsewhere than
// Debian's); empty when there is none.
inline std::filesystem::path FindChromium() {
  if (const char* named = std::getenv("NEROLA_CHROMIUM")) return named;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

inline std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RenderedPage {
  std::string dom;
  std::string log;
};

// Loads `page` with a fresh profile in `work`; throws when the browser is
// missing or fails.
inline RenderedPage RenderInChromium(const std::filesystem::path& page,
                                     const std::filesystem::path& work) {
  const std::filesystem::path chromium = FindChromium();
  if (chromium.empty()) throw std::runtime_error("chromium not found (make deps installs it)");
  std::vector<std::string> args = {"timeout",
                                   std::to_string(kBrowserTimeoutSeconds),
                                   chromium.string(),
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + (work / "profile").string(),
                                   "--window-size=1400,1000",
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--dump-dom",
                                   "file://" + std::filesystem::absolute(page).string()};
  // Chromium's sandbox refuses to run as root.
  if (geteuid() == 0) args.insert(args.begin() + 4, "--no-sandbox");
  std::string command;
  for (const std::string& a : args) command += ShellQuoted(a) + " ";
  const std::filesystem::path dom = work / "dom.html", log = work / "browser.log";
  command += "> " + ShellQuoted(dom.string()) + " 2> " + ShellQuoted(log.string());
  const int status = std::system(command.c_str());
  if (status != 0) {
    throw std::runtime_error("chromium failed (" + std::to_string(status) + "): " + FileText(log));
  }
  return {FileText(dom), FileText(log)};
}

using Attributes = std::map<std::string, std::string>;

// The name="value" pairs of one opening tag.
inline Attributes ParseAttributes(const std::string& tag) {
  Attributes out;
  size_t at = 0;
  while ((at = tag.find("=\"", at)) != std::string::npos) {
    size_t name_start = at;
    while (name_start > 0 && tag[name_start - 1] != ' ') --name_start;
    const size_t value_end = tag.find('"', at + 2);
    if (value_end == std::string::npos) break;
    out[tag.substr(name_start, at - name_start)] = tag.substr(at + 2, value_end - at - 2);
    at = value_end + 1;
  }
  return out;
}

// The opening tags that start with `prefix`, with their attributes.
inline std::vector<Attributes> Elements(const std::string& dom, const std::string& prefix) {
  std::vector<Attributes> out;
  for (size_t at = dom.find(prefix); at != std::string::npos; at = dom.find(prefix, at + 1)) {
    const size_t end = dom.find('>', at);
    if (end == std::string::npos) break;
    out.push_back(ParseAttributes(dom.substr(at, end - at)));
  }
  return out;
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_SUPPORT_HEADLESS_BROWSER_H
