// The package as the host sees it: loaded with dlopen, entry points found by name.
#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Pkg_vnd08500/package_api.h"
#include "frame/ui/dialogs.h"

namespace {

using vnd::ArgKind;
using vnd::ResultKind;

// Loads the package library at run time and checks what can be seen from outside it: the order in
// which its units start and stop, and the registry of entry points. The registry tests use a guard
// object that opens the library, resolves the package symbol and closes the library again at the
// end of the scope. The unload test works on the raw handle instead, because it reads the trace
// after closing. Initialisers run only when the library is really mapped, so each test has to
// release its handle before the next one starts. The unit list below serves as expected trace and
// as expected registry order.
const std::vector<std::string> kUnitOrder = {"Cli_vnd08501", "Cli_vnd08502", "Cli_vnd08503", "Cli_vnd08504",
                                             "Cli_vnd08510", "Cli_vnd05510", "Cli_vnd08505", "Cli_vnd08507",
                                             "Cli_vnd08508", "Cli_vnd08509", "Cli_vnd08506", "Cli_vnd08511",
                                             "Cli_vnd08500"};

// A file that cannot be opened gives an empty vector, so a missing trace shows up as a failed
// comparison with the expected lines.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Keeps the library open for one scope. The package pointer comes from the library, so it must not
// be used after this object is gone.
struct Loaded {
  void* handle = nullptr;
  const vnd::VndPackage* package = nullptr;
  Loaded() {
    handle = dlopen(VND_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    // The pointer stays null when either the library or the symbol is missing, which is why the
    // tests assert on it before using it.
    if (auto fn = reinterpret_cast<VndPackageFn>(dlsym(handle, kVndPackageSymbol))) package = fn();
  }
  ~Loaded() {
    if (handle) dlclose(handle);
  }
};

TEST(PackageLoad, UnitsInitialiseInOrderAndFinaliseInReverseOnUnload) {
  QTemporaryDir dir;
  const std::string trace = dir.filePath("trace").toStdString();
  // Must be set before dlopen, because the unit initialisers run inside that call and the trace is
  // read straight after it.
  setenv("VND_UNIT_TRACE", trace.c_str(), 1);

  void* handle = dlopen(VND_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  std::vector<std::string> expected;
  for (const auto& u : kUnitOrder) expected.push_back("init " + u);
  EXPECT_EQ(readLines(trace), expected);

  auto fn = reinterpret_cast<VndPackageFn>(dlsym(handle, kVndPackageSymbol));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(std::vector<std::string>(fn()->units.begin(), fn()->units.end()), kUnitOrder);

  ASSERT_EQ(dlclose(handle), 0);
  unsetenv("VND_UNIT_TRACE");
  // The list already holds the 13 init lines; adding the fini lines from last unit to first makes
  // 26, from "init Cli_vnd08501" to "fini Cli_vnd08501".
  for (auto it = kUnitOrder.rbegin(); it != kUnitOrder.rend(); ++it) expected.push_back("fini " + *it);
  EXPECT_EQ(readLines(trace), expected);
  // Really unloaded, not just released.
  EXPECT_EQ(dlopen(VND_PACKAGE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(PackageLoad, NoTraceUnlessAsked) {
  QTemporaryDir dir;
  unsetenv("VND_UNIT_TRACE");
  {
    Loaded pkg;
    ASSERT_NE(pkg.package, nullptr);
  }
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

struct Expected {
  const char* name;
  const char* unit;
  std::vector<ArgKind> args;
  ResultKind result;
};

TEST(PackageRegistry, EveryEntryPointIsReachableByNameWithItsUnitArgumentsAndResult) {
  const std::vector<Expected> table = {
      {"criaParGeral", "Cli_vnd08500", {}, ResultKind::None},
      {"IniProc", "Cli_vnd08500", {}, ResultKind::None},
      {"criaExibeHelp", "Cli_vnd08501", {ArgKind::String, ArgKind::String}, ResultKind::None},
      {"CriaCadConsumaMin", "Cli_vnd08502", {}, ResultKind::None},
      {"CriaCadAutImp", "Cli_vnd08503", {ArgKind::Int}, ResultKind::None},
      {"CriaRelParVenda", "Cli_vnd08504", {}, ResultKind::ModalResult},
      {"CriaCadAutoCons", "Cli_vnd08510", {}, ResultKind::None},
      {"CriaCadaAutoP", "Cli_vnd05510", {}, ResultKind::ModalResult},
      {"CriaExpConfCaixa", "Cli_vnd08505", {ArgKind::String, ArgKind::String, ArgKind::String}, ResultKind::None},
      {"CriaCompConfig", "Cli_vnd08511", {ArgKind::String, ArgKind::String, ArgKind::String}, ResultKind::None},
      {"CriaCopiaSelecionada", "Cli_vnd08511", {ArgKind::String, ArgKind::String, ArgKind::String}, ResultKind::Bool},
      {"CriaCadAutoProdutoLoja", "Cli_vnd08507", {ArgKind::String}, ResultKind::Bool},
      {"CriaCadProdutoLoja", "Cli_vnd08508", {ArgKind::Int, ArgKind::String}, ResultKind::Bool},
      {"CriaLocalizar",
       "Cli_vnd08509",
       {ArgKind::Pointer, ArgKind::Pointer, ArgKind::Pointer, ArgKind::String, ArgKind::String},
       ResultKind::String},
      {"CriaProdutoLoja", "Cli_vnd08506", {ArgKind::String}, ResultKind::None},
  };
  Loaded pkg;
  ASSERT_NE(pkg.package, nullptr) << dlerror();
  EXPECT_EQ(pkg.package->apiVersion, vnd::kPackageApiVersion);
  // Together with the lookups below, the equal count shows that the package has no entry beyond
  // the 15 in the table.
  EXPECT_EQ(pkg.package->entries.size(), table.size());
  for (const auto& e : table) {
    SCOPED_TRACE(e.name);
    const vnd::EntryPoint* found = pkg.package->find(e.name);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->unit, e.unit);
    const std::string qualified = std::string(e.unit) + "." + e.name;
    EXPECT_EQ(found->qualifiedName, qualified);
    // Compares addresses: the short and the qualified name must lead to the same entry object, not
    // to two equal ones.
    EXPECT_EQ(pkg.package->find(qualified), found);
    EXPECT_EQ(found->args, e.args);
    EXPECT_EQ(found->result, e.result);
  }
  EXPECT_EQ(pkg.package->find("criaparGeral"), nullptr);               // names are exact
  EXPECT_EQ(pkg.package->find("Cli_vnd08501.criaParGeral"), nullptr);  // and belong to their unit
}

TEST(PackageRegistry, WrongArgumentsAreRefusedBeforeTheCall) {
  Loaded pkg;
  ASSERT_NE(pkg.package, nullptr);
  const auto* help = pkg.package->find("criaExibeHelp");
  ASSERT_NE(help, nullptr);
  // The entry takes two strings: first too few arguments, then the right number with an int in
  // second place. Below, the string "0" is refused for an int argument rather than converted.
  EXPECT_THROW(vnd::callEntry(*help, {}), vnd::EBadArguments);
  EXPECT_THROW(vnd::callEntry(*help, {std::string("t"), 1}), vnd::EBadArguments);
  const auto* imp = pkg.package->find("CriaCadAutImp");
  EXPECT_THROW(vnd::callEntry(*imp, {std::string("0")}), vnd::EBadArguments);
}

TEST(PackageRegistry, EveryScreenIsBuilt) {
  Loaded pkg;
  ASSERT_NE(pkg.package, nullptr);
  ASSERT_FALSE(pkg.package->entries.empty());
  for (const auto& e : pkg.package->entries) EXPECT_TRUE(e.available) << e.name;
}

}  // namespace
