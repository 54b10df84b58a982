// vnd-host: loads the screen package, gives it the platform settings and opens its screens.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "frame/ui/platform.h"
#include "host/host_options.h"
#include "host/host_setup.h"
#include "host/main_window.h"
#include "host/open_entry.h"
#include "host/package_loader.h"
#include "server/version.h"

namespace {

// Gives back exit code 2, the one the help text names for a start that failed, so that main can
// end with `return fail(...)`.
int fail(const std::string& text) {
  std::fprintf(stderr, "vnd-host: %s\n", text.c_str());
  return 2;
}

// Everything the host loads is found from its own executable: installed (bin/ beside
// lib/vnd08500/ and share/vnd08500/) or in the build tree (bin/ beside lib/ and share/).
std::string besideProgram(const QStringList& candidates) {
  // Qt knows this directory only once the application object exists, so the default paths are
  // worked out after it is built.
  const QString bin = QCoreApplication::applicationDirPath();
  for (const QString& c : candidates)
    if (QFileInfo::exists(bin + "/" + c)) return QDir(bin + "/" + c).absolutePath().toStdString();
  // When no candidate exists the first one, the installed place, is returned, and the code that
  // opens it reports the failure. The list must therefore not be empty.
  return QDir(bin + "/" + candidates.front()).absolutePath().toStdString();
}

std::string defaultReportDir() { return besideProgram({"../share/vnd08500/reports", "../resources/reports"}); }

std::string defaultPackagePath() {
  return besideProgram({"../lib/vnd08500/libPkg_vnd08500.so", "../lib/libPkg_vnd08500.so"});
}

// The help text, in Portuguese (Qt's own is English).
std::string helpText(const QList<QCommandLineOption>& options) {
  std::string out = "Uso: vnd-host [opções]\nAnfitrião do módulo de parâmetros de vendas (VND08500).\n\nOpções:\n";
  for (const QCommandLineOption& o : options) {
    std::string names;
    for (const QString& n : o.names())
      names += (names.empty() ? "" : ", ") + std::string(n.size() == 1 ? "-" : "--") + n.toStdString();
    if (!o.valueName().isEmpty()) names += " <" + o.valueName().toStdString() + ">";
    // Pads the names to 28 characters so that the descriptions line up: "-h, --help" has 10 and
    // gets 18 spaces. Names of 28 or more get a single space.
    out += "  " + names + std::string(names.size() < 28 ? 28 - names.size() : 1, ' ') + o.description().toStdString() +
           "\n";
  }
  out += "\nCódigos de saída: 0 normal; 2 opção inválida, ou o anfitrião não pôde iniciar (a mensagem diz por quê).\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Options are read before the display is opened: --help and option errors need none.
  QCommandLineParser cli;
  // With this mode "-server" means the same as "--server"; Qt's default would read it as the short
  // options s, e, r and so on.
  cli.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption oHelp(QStringList{"h", "help"}, "Mostra esta ajuda e termina.");
  const QCommandLineOption oVersion("version", "Mostra a versão e termina.");
  const QCommandLineOption oServer("server", "Servidor de aplicação http://host:porta (padrão: embutido).", "URL");
  const QCommandLineOption oToken("token-file", "Arquivo com o token de acesso ao servidor.", "ARQUIVO");
  const QCommandLineOption oDb("db", "Obsoleta: ignorada (as consultas passam pelo servidor de aplicação).", "CONEXAO");
  const QCommandLineOption oBranch("branch", "Código da filial de login (padrão: a primeira filial).", "CODIGO");
  const QCommandLineOption oBind("bind-branch", "Restringe o módulo à filial de login.");
  const QCommandLineOption oReports("reports", "Diretório das definições de relatório.", "DIR");
  const QCommandLineOption oOpen("open", "Chama um ponto de entrada ao iniciar (NOME ou NOME:ARG1,ARG2,...).",
                                 "ENTRADA");
  const QCommandLineOption oData("data", "Arquivo de dados embutido.", "ARQUIVO");
  const QCommandLineOption oPackage("package", "Pacote de telas a carregar.", "CAMINHO");
  const QCommandLineOption oQuit("quit-after", "Termina depois de tantos milissegundos.", "MS");
  const QCommandLineOption oShot("screenshot", "Salva uma imagem da janela principal antes de terminar.", "ARQUIVO");
  const QCommandLineOption oTranslation("translation", "Arquivo de tradução das telas (linhas \"texto|tradução\").",
                                        "ARQUIVO");
  const QCommandLineOption oTimeout("call-timeout",
                                    "Espera máxima pela resposta do servidor, em segundos (padrão: 120).", "S");
  // This list is what the parser accepts and what helpText prints, in this order. An option left
  // out of it would be refused as unknown.
  const QList<QCommandLineOption> options{oHelp, oVersion, oServer,  oToken, oDb,   oBranch,  oBind,       oReports,
                                          oOpen, oData,    oPackage, oQuit,  oShot, oTimeout, oTranslation};
  cli.addOptions(options);
  QStringList arguments;
  // Collected by hand because there is no application object yet to ask. The program name stays in
  // front: the parser expects it there and skips it.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (!cli.parse(arguments)) {
    // Unknown names are looked at first; when there are none, the parse failed over an option
    // given without its value.
    if (!cli.unknownOptionNames().isEmpty())
      return fail("opção desconhecida: " + cli.unknownOptionNames().join(", ").toStdString() + " (veja --help)");
    return fail("opção sem o valor que ela exige (veja --help)");
  }
  // Help and version end the program before the remaining arguments are checked, so "--help extra"
  // still prints the help.
  if (cli.isSet(oHelp)) {
    std::fputs(helpText(options).c_str(), stdout);
    return 0;
  }
  if (cli.isSet(oVersion)) {
    std::printf("vnd-host %s\n", vndVersionText());
    return 0;
  }
  if (!cli.positionalArguments().isEmpty())
    return fail("argumento inesperado: " + cli.positionalArguments().join(" ").toStdString() + " (veja --help)");
  int callTimeoutSeconds = 0;
  if (cli.isSet(oTimeout)) {
    bool ok = false;
    callTimeoutSeconds = cli.value(oTimeout).toInt(&ok);
    // Zero is refused although HostOptions uses it, because there it means that no timeout was
    // given. "2.5" and "10s" fail in toInt.
    if (!ok || callTimeoutSeconds <= 0) return fail("--call-timeout precisa de um número de segundos");
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("vnd-host");
  if (!installQtTranslations())
    std::fprintf(stderr,
                 "vnd-host: sem as traduções do Qt (qt6-translations-l10n); os diálogos do Qt ficam em inglês\n");
  if (cli.isSet(oTranslation)) {
    std::string error;
    if (!LoadTranslationTable(cli.value(oTranslation).toStdString(), error)) return fail(error);
  }

  // An option that was not given yields an empty string, which HostOptions takes as absent. The
  // three options with a computed default ask isSet instead, so an empty value given on purpose is
  // kept.
  HostOptions o;
  o.serverUrl = cli.value(oServer).toStdString();
  o.tokenFile = cli.value(oToken).toStdString();
  o.dbSpec = cli.value(oDb).toStdString();
  o.branch = cli.value(oBranch).toStdString();
  o.bindBranch = cli.isSet(oBind);
  o.reportDir = cli.isSet(oReports) ? cli.value(oReports).toStdString() : defaultReportDir();
  o.open = cli.value(oOpen).toStdString();
  o.dataFile = cli.isSet(oData) ? cli.value(oData).toStdString() : defaultDataFile();
  o.packagePath = cli.isSet(oPackage) ? cli.value(oPackage).toStdString() : defaultPackagePath();
  o.screenshot = cli.value(oShot).toStdString();
  if (cli.isSet(oQuit)) {
    bool ok = false;
    o.quitAfterMs = cli.value(oQuit).toInt(&ok);
    // 0 is accepted and quits as soon as the event loop runs; negative values are refused because
    // -1 stands for no automatic end.
    if (!ok || o.quitAfterMs < 0) return fail("--quit-after precisa de milissegundos");
  }
  // The image is saved by the quit timer below, so --screenshot alone needs a time to quit: 1500
  // ms. A --quit-after that was given, even 0, is kept.
  if (!o.screenshot.empty() && o.quitAfterMs < 0) o.quitAfterMs = 1500;

  o.callTimeout = callTimeoutSeconds;

  // Declared before the loader and the window: locals are destroyed in reverse order, so on an
  // early return the window goes first, then the package, then the embedded server.
  HostSession session;
  {
    std::string error;
    if (!startHost(o, session, error)) return fail(error);
    if (session.embedded && session.embedded->createdDataFile())
      std::fprintf(stderr, "vnd-host: criado %s com dados de demonstração\n", o.dataFile.c_str());
    if (session.embedded && !session.embedded->upgradeNote().empty())
      std::fprintf(stderr, "vnd-host: %s\n", session.embedded->upgradeNote().c_str());
    for (const std::string& w : session.warnings) std::fprintf(stderr, "vnd-host: %s\n", w.c_str());
  }

  // Loaded after startHost has set the platform settings, so they are in place before any code of
  // the package runs.
  PackageLoader loader;
  if (!loader.load(o.packagePath)) return fail(loader.error());

  const QString status = QString::fromStdString(hostStatusText(o, session.settings));
  // Held by pointer so that it can be destroyed by hand after the event loop, before the package
  // is unloaded.
  auto window = std::make_unique<HostMainWindow>(loader.package(), status);
  setMainWindow(window.get());
  window->showOnScreen();

  if (!o.open.empty()) {
    std::string name, error;
    vnd::PkgArgs args;
    // Gives parseOpenEntry the arguments of the first menu row with that name. CriaCadAutImp has
    // two rows, so "--open CriaCadAutImp" gets 0, and the other row's action needs
    // "CriaCadAutImp:1".
    const auto menuArgs = [](const std::string& entry, vnd::PkgArgs& a) {
      for (const MenuEntry& m : vendasMenu())
        if (entry == m.entry) {
          a = m.args;
          return true;
        }
      return false;
    };
    if (!parseOpenEntry(*loader.package(), o.open, menuArgs, name, args, error)) return fail(error);
    // Delayed until the event loop runs, since an entry may open a screen. Name and arguments are
    // copied because this block ends before the call; with the window as context the call is
    // dropped if the window is gone.
    QTimer::singleShot(0, window.get(), [w = window.get(), name, args] { w->callEntry(name, args); });
  }
  if (o.quitAfterMs >= 0) {
    // Capturing by reference works because main's locals outlive app.exec(). The image is taken
    // before the windows close, and a failed save is only reported: it does not change the exit
    // code.
    QTimer::singleShot(o.quitAfterMs, &app, [&] {
      if (!o.screenshot.empty() && !window->grab().save(QString::fromStdString(o.screenshot)))
        std::fprintf(stderr, "vnd-host: não foi possível salvar %s\n", o.screenshot.c_str());
      QApplication::closeAllWindows();
      QApplication::quit();
    });
  }
  const int rc = app.exec();

  // Screens go before the package whose code they run; the package before the platform.
  setMainWindow(nullptr);
  window.reset();
  // Done by hand although the loader's destructor unloads too: that would run only at the end of
  // main, after stopHost.
  loader.unload();
  stopHost(session);
  return rc;
}
