// What the screen package exports to its host: one registry of entry points, reachable by name.
// Header-only and shared by the host and the package; both are built together, so the registry
// passes standard-library types across the dlopen boundary.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vnd {

// Kinds of the arguments an entry point takes, in order.
enum class ArgKind { String, Int, Pointer };

// One argument: a string, an integer or an object pointer (a screen, a grid, a client data set;
// the entry's description says which).
using PkgArg = std::variant<std::string, int, void*>;
using PkgArgs = std::vector<PkgArg>;

enum class ResultKind { None, ModalResult, Bool, String };

struct PkgResult {
  ResultKind kind = ResultKind::None;
  int modalResult = 0;  // ResultKind::ModalResult
  bool flag = false;    // ResultKind::Bool
  std::string text;     // ResultKind::String

  static PkgResult none() { return {}; }
  static PkgResult modal(int r) {
    PkgResult p;
    p.kind = ResultKind::ModalResult;
    p.modalResult = r;
    return p;
  }
  static PkgResult boolean(bool b) {
    PkgResult p;
    p.kind = ResultKind::Bool;
    p.flag = b;
    return p;
  }
  static PkgResult string(std::string s) {
    PkgResult p;
    p.kind = ResultKind::String;
    p.text = std::move(s);
    return p;
  }
};

// Wrong argument count or kind given to an entry point.
class EBadArguments : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct EntryPoint {
  const char* name;           // "criaParGeral"
  const char* unit;           // "Cli_vnd08500"
  const char* qualifiedName;  // "Cli_vnd08500.criaParGeral"
  std::vector<ArgKind> args;
  ResultKind result;
  bool available;           // false: the screen is not built yet; the call only says so
  const char* description;  // arguments in words, for menus and error texts
  // Calls the entry point with arguments already checked: use vnd::callEntry. Exceptions of
  // the screen pass through to the caller.
  PkgResult (*call)(const PkgArgs& args);
};

struct VndPackage {
  int apiVersion;
  const char* name;                // "Pkg_vnd08500"
  std::vector<const char*> units;  // in initialisation order
  std::vector<EntryPoint> entries;

  // By plain or unit-qualified name; nullptr when absent.
  const EntryPoint* find(std::string_view n) const {
    for (const auto& e : entries)
      if (n == e.name || n == e.qualifiedName) return &e;
    return nullptr;
  }
};

inline constexpr int kPackageApiVersion = 1;

// Checks argument count and kinds against the entry's description.
inline void checkArgs(const EntryPoint& e, const PkgArgs& a) {
  if (a.size() != e.args.size())
    throw EBadArguments(std::string(e.qualifiedName) + ": expected " + std::to_string(e.args.size()) +
                        " argument(s), got " + std::to_string(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool ok = (e.args[i] == ArgKind::String && std::holds_alternative<std::string>(a[i])) ||
                    (e.args[i] == ArgKind::Int && std::holds_alternative<int>(a[i])) ||
                    (e.args[i] == ArgKind::Pointer && std::holds_alternative<void*>(a[i]));
    if (!ok)
      throw EBadArguments(std::string(e.qualifiedName) + ": argument " + std::to_string(i + 1) + " has the wrong kind");
  }
}

// Checks the arguments (EBadArguments) and calls the entry point.
inline PkgResult callEntry(const EntryPoint& e, const PkgArgs& a) {
  checkArgs(e, a);
  return e.call(a);
}

}  // namespace vnd

// The package's one exported C symbol.
extern "C" const vnd::VndPackage* vnd_package();
using VndPackageFn = const vnd::VndPackage* (*)();
inline constexpr const char* kVndPackageSymbol = "vnd_package";
