/*
 * Checks the --server address and splits it into host and port, and works out where the data file
 * lies when no --data is given.
 */
#include "host/host_options.h"

#include <cstdlib>
#include <regex>

std::optional<ServerAddress> parseServerUrl(const std::string& url) {
  static const std::regex re(R"(^http://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\]):([0-9]{1,5})/?$)");
  std::smatch m;
  if (!std::regex_match(url, m, re)) return std::nullopt;
  // The pattern lets at most five digits through, so stoi cannot overflow; 0 and 70000 match it
  // and are refused by the range test.
  const int port = std::stoi(m[2].str());
  if (port < 1 || port > 65535) return std::nullopt;
  return ServerAddress{m[1].str(), port};
}

std::string defaultDataFile() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : ".") + "/.local/share";
  }
  return base + "/vnd08500/vnd.db";
}
