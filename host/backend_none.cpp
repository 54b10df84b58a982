// The host without the data side (built while the server and database libraries are absent):
// every call says so; the screens then run without data.
#include "host/backend.h"

std::unique_ptr<EmbeddedServer> startEmbedded(const std::string&, std::string& error) {
  error = "embedded server not built into this host";
  return nullptr;
}
bool openLookupConnection(const std::string&, std::string& error) {
  error = "database access not built into this host";
  return false;
}
void closeLookupConnection() {}
std::optional<BranchInfo> lookupBranch(const std::string&, std::string& error) {
  error = "database access not built into this host";
  return std::nullopt;
}
