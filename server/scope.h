// Which branches a call touches, declared once per method (scope.cpp), and the checks the
// registry runs with them before a method runs and on what a read returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/net/rpc.h"

enum class Access {
  Read,        // reads; a named branch must be in scope, rows of other branches are dropped from the reply
  Write,       // writes the branches its arguments name (all must be in scope)
  ChainWrite,  // writes data of the whole chain (products, clients, taxes): every branch needed
  Setup,       // fills in missing default rows, never changes one: any writer; a reader gets a no-op
};

struct ScopeRule {
  Access access = Access::ChainWrite;
  std::vector<int> branchArgs;  // string arguments holding a branch code
  // Change sets: a change set that carries CDFILIAL writes the branch of each row (before and
  // after); one that does not writes chain-wide data.
  bool changeSetBranch = false;
  int registerListArg = -1;  // "CDCAIXA_CDFILIAL_" destinations of a register export
  int branchPacketArg = -1;  // data packet whose CDFILIAL rows are target branches
};

// The declared rule; a method nobody declared is ChainWrite (the narrowest).
const ScopeRule& scopeRule(std::string_view object, std::string_view method);
bool hasScopeRule(std::string_view object, std::string_view method);
// Declares the rule of a method outside the product's own objects (a benchmark's, a tool's);
// a method already declared keeps its rule. Call it before the method is served.
void declareScopeRule(std::string object, std::string method, ScopeRule rule);

// Every branch the call names through its declared arguments, in order, without repeats.
std::vector<std::string> touchedBranches(const ScopeRule& rule, const RpcArgs& args);
// The Portuguese refusal (403) when `who` may not make this call; nullopt when it may.
std::optional<std::string> checkScope(const CallerIdentity& who, const ScopeRule& rule, std::string_view method,
                                      const RpcArgs& args);
// Drops, from a data packet reply, the rows whose CDFILIAL is out of `who`'s scope.
void filterReply(const CallerIdentity& who, RpcValue& reply);
// A connection string's passwords reach only those who may change it: for an identity without
// write access to a row's branch (CDFILIAL; the whole chain for a row without one), every
// "Password=..." of its DSSTRINGCON becomes "Password=***", the form the audit stores.
void maskSecrets(const CallerIdentity& who, RpcValue& reply);
// The text with every "Password=..." value (up to ';' or the end, case-insensitive) as "***".
std::string maskPasswords(const std::string& connectionString);
inline constexpr const char* kMaskedPassword = "***";
// `edited` with each masked password ("Password=***") replaced by the password at the same
// place (the same count of "Password=") of `stored`; the others as they are.
std::string restorePasswords(const std::string& edited, const std::string& stored);
