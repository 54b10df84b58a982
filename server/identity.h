// Who may call the server: the identities file (docs/security.md) maps each token, kept only as
// its SHA-256, to a name, the branches it may touch and whether it may write. A file holding a
// single token on its first line is one identity with every branch.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/net/rpc.h"

// "sha256:<64 hex digits>" of a token.
std::string tokenHash(const std::string& token);
// A new random token (64 hex digits) for an identities file line.
std::string newToken();

// The identity of calls that name none: the embedded server's user, or a server without tokens.
CallerPtr localIdentity();
// An identity bound to one branch (the embedded host started with its branch bound).
CallerPtr boundLocalIdentity(const std::string& branch);

class IdentityStore {
 public:
  // Throws std::runtime_error with the file and line of the first fault; nothing is kept.
  explicit IdentityStore(const std::string& path);

  // The identity whose token is `bearer`, or null. Every entry is compared, in time that does
  // not depend on where a hash differs. Thread-safe, also against reload().
  CallerPtr identify(const std::string& bearer) const;
  // Reads the file again; on a fault the identities in use stay and the error is thrown.
  void reload();
  std::size_t size() const;
  bool singleToken() const;  // the file is the older single-token form

  struct Entry {
    CallerPtr identity;
    std::string hash;  // "sha256:..."
  };
  // Parses the text of an identities file (for tests and reload). Throws std::runtime_error.
  static std::vector<Entry> parse(const std::string& text, const std::string& where, bool* single = nullptr);

 private:
  std::string path_;
  mutable std::mutex mu_;
  std::shared_ptr<const std::vector<Entry>> entries_;
  bool single_ = false;
};

// The caller of the call running on this thread (set by the registry for the length of the call);
// localIdentity() outside a call.
const CallerIdentity& currentCaller();
class CurrentCallerScope {
 public:
  explicit CurrentCallerScope(const CallerIdentity& who);
  ~CurrentCallerScope();
  CurrentCallerScope(const CurrentCallerScope&) = delete;
  CurrentCallerScope& operator=(const CurrentCallerScope&) = delete;

 private:
  const CallerIdentity* previous_;
};
