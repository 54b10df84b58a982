// What the host needs from the data side: the embedded server on its data file, and the login
// branch and product-code structure read through the server's lookup queries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class EmbeddedServer {
 public:
  virtual ~EmbeddedServer() = default;
  virtual bool createdDataFile() const = 0;  // this run created the file with the demo data
  // Non-empty when this run upgraded the file's schema (from which version, where the copy is).
  virtual const std::string& upgradeNote() const = 0;
  // The local user's calls touch only this branch (the host bound to its login branch).
  virtual void bindTo(const std::string& branch) = 0;
};

// Creates the data file with the schema and the demo data when it does not exist, upgrades an
// older schema (keeping a copy FILE.versao-N.bak first), refuses a newer one, and serves the
// remote objects in this process, holding the file for this host while it runs. nullptr with
// `error` set on failure, and when another host holds the file.
std::unique_ptr<EmbeddedServer> startEmbedded(const std::string& dataFile, std::string& error);

struct BranchInfo {
  std::string code, name;
};
// What the shared server lets this host's token touch (Vnd.rdmSessao GetIdentidade).
struct ServerIdentity {
  std::string name;
  bool allBranches = true;
  std::vector<std::string> branches;
  bool canWrite = true;
};
std::optional<ServerIdentity> queryServerIdentity(const std::string& host, int port, const std::string& token,
                                                  std::string& error);

// Sends the screens' lookup queries to the application server (empty host: the embedded one).
bool openLookups(const std::string& host, int port, const std::string& token, std::string& error);
void closeLookups();
// The branch with that code, or the first branch (of the identity's scope) when the code is empty.
std::optional<BranchInfo> lookupBranch(const std::string& code, std::string& error);
// The product-code structure from PICTCODIGO; false when the table is empty.
bool loadProductStructure();
