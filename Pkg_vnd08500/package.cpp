// The screen package: runs the units' initialisations on load in the fixed order and their
// finalisations on unload in reverse, and exports the registry of entry points.
#include "Pkg_vnd08500/package_api.h"

#include <QWidget>

#include "Cli_vnd05510/unit.h"
#include "Cli_vnd08500/unit.h"
#include "Cli_vnd08501/unit.h"
#include "Cli_vnd08502/unit.h"
#include "Cli_vnd08503/unit.h"
#include "Cli_vnd08504/unit.h"
#include "Cli_vnd08505/unit.h"
#include "Cli_vnd08506/unit.h"
#include "Cli_vnd08507/unit.h"
#include "Cli_vnd08508/unit.h"
#include "Cli_vnd08509/unit.h"
#include "Cli_vnd08510/unit.h"
#include "Cli_vnd08511/unit.h"

namespace {

using namespace vnd;

// One row of the start-up table. The functions are plain pointers called without a null check, so
// both must be set.
struct Unit {
  const char* name;
  void (*init)();
  void (*fini)();
};

// Works for a namespace that declares kUnitName, initialization and finalization; a unit lacking
// one of them fails to compile here rather than at load time.
#define VND_UNIT(u) \
  Unit { u::kUnitName, &u::initialization, &u::finalization }
// The order in which the package initialises its units.
const Unit kUnits[] = {
    VND_UNIT(Cli_vnd08501), VND_UNIT(Cli_vnd08502), VND_UNIT(Cli_vnd08503), VND_UNIT(Cli_vnd08504),
    VND_UNIT(Cli_vnd08510), VND_UNIT(Cli_vnd05510), VND_UNIT(Cli_vnd08505), VND_UNIT(Cli_vnd08507),
    VND_UNIT(Cli_vnd08508), VND_UNIT(Cli_vnd08509), VND_UNIT(Cli_vnd08506), VND_UNIT(Cli_vnd08511),
    VND_UNIT(Cli_vnd08500),
};
#undef VND_UNIT

// Ties the units to the lifetime of one static object. kUnits is defined above it in the same
// source file and so is ready before the constructor runs. An initialisation that throws ends the
// program, because nothing can catch an exception leaving the constructor of a namespace-scope
// object.
struct PackageLifetime {
  PackageLifetime() {
    for (const auto& u : kUnits) u.init();
  }
  ~PackageLifetime() {
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it) it->fini();
  }
};
// Constructed when the library is loaded, destroyed when it is unloaded.
const PackageLifetime g_lifetime;

// Neither helper checks the index, and std::get throws std::bad_variant_access on another kind.
// Both rely on callEntry having compared count and kinds with the entry's args first.
const std::string& str(const PkgArgs& a, std::size_t i) { return std::get<std::string>(a[i]); }
int num(const PkgArgs& a, std::size_t i) { return std::get<int>(a[i]); }
template <class T>
T* ptr(const PkgArgs& a, std::size_t i) {
  // The cast undoes a conversion to void* and is valid only if the caller stored exactly a T*.
  // QWidget has more than one base class, so a widget should be converted to QWidget* before it is
  // stored as void*. A null pointer stays null.
  return static_cast<T*>(std::get<void*>(a[i]));
}

VndPackage buildPackage() {
  using A = ArgKind;
  using R = ResultKind;
  VndPackage p;
  // The constant is compiled into the package, so a host that reads this field sees the version
  // the package was built with.
  p.apiVersion = kPackageApiVersion;
  p.name = "Pkg_vnd08500";
  // Filled from the start-up table, which keeps the published list in initialisation order without
  // a second list to maintain.
  for (const auto& u : kUnits) p.units.push_back(u.name);
  // The calls take arguments checked against `args` (callEntry).
  p.entries = {
      {"criaParGeral",
       "Cli_vnd08500",
       "Cli_vnd08500.criaParGeral",
       {},
       R::None,
       Cli_vnd08500::screenAvailable,
       "",
       [](const PkgArgs&) {
         // The lambdas capture nothing, as the call field is a plain function pointer. The
         // PkgResult factory used has to match the result kind declared in the entry; callEntry
         // checks arguments only. An entry declared R::Bool that returned none() would read as
         // false.
         Cli_vnd08500::criaParGeral();
         return PkgResult::none();
       }},
      {"IniProc",
       "Cli_vnd08500",
       "Cli_vnd08500.IniProc",
       {},
       R::None,
       Cli_vnd08500::screenAvailable,
       "",
       [](const PkgArgs&) {
         Cli_vnd08500::IniProc();
         return PkgResult::none();
       }},
      {"criaExibeHelp",
       "Cli_vnd08501",
       "Cli_vnd08501.criaExibeHelp",
       {A::String, A::String},
       R::None,
       Cli_vnd08501::screenAvailable,
       "título, texto",
       [](const PkgArgs& a) {
         Cli_vnd08501::criaExibeHelp(str(a, 0), str(a, 1));
         return PkgResult::none();
       }},
      {"CriaCadConsumaMin",
       "Cli_vnd08502",
       "Cli_vnd08502.CriaCadConsumaMin",
       {},
       R::None,
       Cli_vnd08502::screenAvailable,
       "",
       [](const PkgArgs&) {
         Cli_vnd08502::CriaCadConsumaMin();
         return PkgResult::none();
       }},
      {"CriaCadAutImp",
       "Cli_vnd08503",
       "Cli_vnd08503.CriaCadAutImp",
       {A::Int},
       R::None,
       Cli_vnd08503::screenAvailable,
       "página (0 cadastramento, 1 exportação de imposto)",
       [](const PkgArgs& a) {
         // The page number is passed on as given; checkArgs confirms that it is an int, not that
         // it is 0 or 1.
         Cli_vnd08503::CriaCadAutImp(num(a, 0));
         return PkgResult::none();
       }},
      {"CriaRelParVenda",
       "Cli_vnd08504",
       "Cli_vnd08504.CriaRelParVenda",
       {},
       R::ModalResult,
       Cli_vnd08504::screenAvailable,
       "",
       [](const PkgArgs&) { return PkgResult::modal(Cli_vnd08504::CriaRelParVenda()); }},
      {"CriaCadAutoCons",
       "Cli_vnd08510",
       "Cli_vnd08510.CriaCadAutoCons",
       {},
       R::None,
       Cli_vnd08510::screenAvailable,
       "",
       [](const PkgArgs&) {
         Cli_vnd08510::CriaCadAutoCons();
         return PkgResult::none();
       }},
      {"CriaCadaAutoP",
       "Cli_vnd05510",
       "Cli_vnd05510.CriaCadaAutoP",
       {},
       R::ModalResult,
       Cli_vnd05510::screenAvailable,
       "",
       [](const PkgArgs&) { return PkgResult::modal(Cli_vnd05510::CriaCadaAutoP()); }},
      {"CriaExpConfCaixa",
       "Cli_vnd08505",
       "Cli_vnd08505.CriaExpConfCaixa",
       {A::String, A::String, A::String},
       R::None,
       Cli_vnd08505::screenAvailable,
       "parâmetro (vazio), código do caixa, código da filial",
       [](const PkgArgs& a) {
         // The order here is register code, then branch code, while CriaCompConfig and
         // CriaCopiaSelecionada take the branch first. All are strings, so checkArgs cannot notice
         // a swap.
         Cli_vnd08505::CriaExpConfCaixa(str(a, 0), str(a, 1), str(a, 2));
         return PkgResult::none();
       }},
      {"CriaCompConfig",
       "Cli_vnd08511",
       "Cli_vnd08511.CriaCompConfig",
       {A::String, A::String, A::String},
       R::None,
       Cli_vnd08511::screenAvailable,
       "kind (caixa, loja, filial), branch code, register or store code",
       [](const PkgArgs& a) {
         Cli_vnd08511::CriaCompConfig(str(a, 0), str(a, 1), str(a, 2));
         return PkgResult::none();
       }},
      {"CriaCopiaSelecionada",
       "Cli_vnd08511",
       "Cli_vnd08511.CriaCopiaSelecionada",
       {A::String, A::String, A::String},
       R::Bool,
       Cli_vnd08511::screenAvailable,
       "kind (caixa, loja), branch code, register or store code",
       [](const PkgArgs& a) {
         // Returns only after the modal dialog has closed; the flag is true if a copy was applied
         // at least once while it was open.
         return PkgResult::boolean(Cli_vnd08511::CriaCopiaSelecionada(str(a, 0), str(a, 1), str(a, 2)));
       }},
      {"CriaCadAutoProdutoLoja",
       "Cli_vnd08507",
       "Cli_vnd08507.CriaCadAutoProdutoLoja",
       {A::String},
       R::Bool,
       Cli_vnd08507::screenAvailable,
       "arquivo da imagem de fundo",
       [](const PkgArgs& a) { return PkgResult::boolean(Cli_vnd08507::CriaCadAutoProdutoLoja(str(a, 0))); }},
      {"CriaCadProdutoLoja",
       "Cli_vnd08508",
       "Cli_vnd08508.CriaCadProdutoLoja",
       {A::Int, A::String},
       R::Bool,
       Cli_vnd08508::screenAvailable,
       "tipo de alteração, arquivo da imagem de fundo",
       [](const PkgArgs& a) { return PkgResult::boolean(Cli_vnd08508::CriaCadProdutoLoja(num(a, 0), str(a, 1))); }},
      {"CriaLocalizar",
       "Cli_vnd08509",
       "Cli_vnd08509.CriaLocalizar",
       {A::Pointer, A::Pointer, A::Pointer, A::String, A::String},
       R::String,
       Cli_vnd08509::screenAvailable,
       "tela que chama (QWidget*), sua grade (QWidget*), seu TClientDataSet*, arquivo da imagem, mensagem",
       [](const PkgArgs& a) {
         // The first three arguments share the kind Pointer, so checkArgs accepts them in any
         // order. The caller must keep to screen, grid, data set, because each is cast to a fixed
         // type here.
         return PkgResult::string(Cli_vnd08509::CriaLocalizar(ptr<QWidget>(a, 0), ptr<QWidget>(a, 1),
                                                              ptr<TClientDataSet>(a, 2), str(a, 3), str(a, 4)));
       }},
      {"CriaProdutoLoja",
       "Cli_vnd08506",
       "Cli_vnd08506.CriaProdutoLoja",
       {A::String},
       R::None,
       Cli_vnd08506::screenAvailable,
       "arquivo da imagem de fundo",
       [](const PkgArgs& a) {
         Cli_vnd08506::CriaProdutoLoja(str(a, 0));
         return PkgResult::none();
       }},
  };
  return p;
}

}  // namespace

// The registry is built on the first call, and later calls return the same object. It belongs to
// the package: its names and call pointers lie inside the library, so a host must stop using them,
// and any copy of an entry, before unloading it.
extern "C" const VndPackage* vnd_package() {
  static const VndPackage package = buildPackage();
  return &package;
}
