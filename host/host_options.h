// Command line of vnd-host.
#pragma once

#include <optional>
#include <string>

struct HostOptions {
  std::string serverUrl;   // empty: embedded server
  std::string serverHost;  // from serverUrl
  int serverPort = 0;
  std::string tokenFile;
  std::string dbSpec;  // no longer used: the lookups go through the server (ignored with a warning)
  std::string branch;  // empty: the first branch
  bool bindBranch = false;
  std::string reportDir;
  std::string open;  // ENTRY[:ARG]
  std::string dataFile;
  std::string packagePath;
  std::string screenshot;
  int quitAfterMs = -1;
  int callTimeout = 0;  // seconds a server call may wait for its reply; 0: the setting, else 120
};

// Splits "http://host:port[/]" into host and port; nullopt when it is not such a URL.
struct ServerAddress {
  std::string host;
  int port;
};
std::optional<ServerAddress> parseServerUrl(const std::string& url);

// $XDG_DATA_HOME/vnd08500/vnd.db, or ~/.local/share/vnd08500/vnd.db.
std::string defaultDataFile();
