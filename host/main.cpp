// vnd-host: loads the screen package, gives it the platform settings and opens its screens.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "frame/ui/platform.h"
#include "host/host_options.h"
#include "host/host_setup.h"
#include "host/main_window.h"
#include "host/package_loader.h"

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "vnd-host: %s\n", text.c_str());
  return 2;
}

std::string defaultReportDir() {
  const QString bin = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {bin + "/../resources/reports", bin + "/../share/vnd08500/reports"})
    if (QFileInfo(candidate).isDir()) return QDir(candidate).canonicalPath().toStdString();
  return std::string(VND_SOURCE_DIR) + "/resources/reports";
}

// "NAME" or "NAME:ARG" (the argument as the entry's one argument kind).
bool parseOpen(const vnd::VndPackage& pkg, const std::string& spec, std::string& name, vnd::PkgArgs& args,
               std::string& error) {
  const auto colon = spec.find(':');
  name = spec.substr(0, colon);
  const vnd::EntryPoint* e = pkg.find(name);
  if (!e) {
    error = "--open: no entry point " + name;
    return false;
  }
  if (colon == std::string::npos) {
    // Without an argument, the menu's arguments for the entry.
    for (const MenuEntry& m : vendasMenu())
      if (name == m.entry || name == e->qualifiedName) {
        args = m.args;
        return true;
      }
    if (e->args.empty()) return true;
    error = "--open: " + name + " takes arguments (" + e->description + ")";
    return false;
  }
  const std::string arg = spec.substr(colon + 1);
  if (e->args.size() != 1 || e->args[0] == vnd::ArgKind::Pointer) {
    error = "--open: " + name + " cannot be given one argument";
    return false;
  }
  if (e->args[0] == vnd::ArgKind::Int) {
    try {
      args = {std::stoi(arg)};
    } catch (...) {
      error = "--open: " + name + " needs a number";
      return false;
    }
  } else {
    args = {arg};
  }
  return true;
}

// The command line, in Portuguese; help and version print before any window system is needed.
struct HostCli {
  QCommandLineParser parser;
  QCommandLineOption help{QStringList{"h", "help"}, QString::fromUtf8("Mostra esta ajuda e termina.")};
  QCommandLineOption server{"server", QString::fromUtf8("Servidor de aplicação http://máquina:porta (padrão: embutido)."), "URL"};
  QCommandLineOption token{"token-file", QString::fromUtf8("Arquivo com o token de acesso ao servidor."), "ARQUIVO"};
  QCommandLineOption db{"db", QString::fromUtf8("Conexão de consulta ao banco (padrão: o arquivo de dados embutido, só leitura)."),
                        "CONEXAO"};
  QCommandLineOption branch{"branch", QString::fromUtf8("Código da filial de login (padrão: a primeira filial)."), "CODIGO"};
  QCommandLineOption bind{"bind-branch", QString::fromUtf8("Restringe o módulo à filial de login.")};
  QCommandLineOption reports{"reports", QString::fromUtf8("Pasta das definições de relatório."), "PASTA"};
  QCommandLineOption open{"open", QString::fromUtf8("Chama uma entrada ao iniciar (NOME ou NOME:ARGUMENTO)."), "ENTRADA"};
  QCommandLineOption data{"data", QString::fromUtf8("Arquivo de dados embutido."), "ARQUIVO"};
  QCommandLineOption package{"package", QString::fromUtf8("Pacote de telas a carregar."), "CAMINHO"};
  QCommandLineOption quit{"quit-after", QString::fromUtf8("Termina após este número de milissegundos."), "MS"};
  QCommandLineOption shot{"screenshot", QString::fromUtf8("Salva uma imagem da janela principal antes de terminar."), "ARQUIVO"};

  HostCli() {
    parser.setApplicationDescription(QString::fromUtf8("Host do módulo de parâmetros de vendas (VND08500)."));
    parser.addOptions({help, server, token, db, branch, bind, reports, open, data, package, quit, shot});
  }
  // Parses; on help (or, unless only looking for help, a bad command line) prints and ends.
  void process(const QStringList& args, bool helpOnly = false) {
    const bool ok = parser.parse(args);
    if (parser.isSet(help)) {
      QString text = parser.helpText();
      text.replace(QStringLiteral("Usage: "), QString::fromUtf8("Uso: "));
      text.replace(QStringLiteral("[options]"), QString::fromUtf8("[opções]"));
      text.replace(QStringLiteral("Options:"), QString::fromUtf8("Opções:"));
      std::fputs(text.toLocal8Bit().constData(), stdout);
      std::exit(0);
    }
    if (ok || helpOnly) return;
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
      std::fprintf(stderr, "vnd-host: opção desconhecida: %s (veja --help)\n", unknown.join(", ").toLocal8Bit().constData());
    else
      std::fprintf(stderr, "vnd-host: opção sem o valor que pede ou com um valor que não aceita (veja --help)\n");
    std::exit(2);
  }
};


}  // namespace

int main(int argc, char** argv) {
  {
    // Help (and a bad option) without a display: checked before the window system starts.
    QCoreApplication probe(argc, argv);
    HostCli cli;
    cli.process(QCoreApplication::arguments(), true);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("vnd-host");
  HostCli cli;
  cli.process(QCoreApplication::arguments());
  const QCommandLineParser& c = cli.parser;

  HostOptions o;
  o.serverUrl = c.value(cli.server).toStdString();
  o.tokenFile = c.value(cli.token).toStdString();
  o.dbSpec = c.value(cli.db).toStdString();
  o.branch = c.value(cli.branch).toStdString();
  o.bindBranch = c.isSet(cli.bind);
  o.reportDir = c.isSet(cli.reports) ? c.value(cli.reports).toStdString() : defaultReportDir();
  o.open = c.value(cli.open).toStdString();
  o.dataFile = c.isSet(cli.data) ? c.value(cli.data).toStdString() : defaultDataFile();
  o.packagePath = c.isSet(cli.package)
                      ? c.value(cli.package).toStdString()
                      : (QCoreApplication::applicationDirPath() + "/../lib/libPkg_vnd08500.so").toStdString();
  o.screenshot = c.value(cli.shot).toStdString();
  if (c.isSet(cli.quit)) {
    bool ok = false;
    o.quitAfterMs = c.value(cli.quit).toInt(&ok);
    if (!ok || o.quitAfterMs < 0) return fail("--quit-after needs milliseconds");
  }
  if (!o.screenshot.empty() && o.quitAfterMs < 0) o.quitAfterMs = 1500;

  HostSession session;
  {
    std::string error;
    if (!startHost(o, session, error)) return fail(error);
    if (session.embedded && session.embedded->createdDataFile())
      std::fprintf(stderr, "vnd-host: created %s with demo data\n", o.dataFile.c_str());
    for (const std::string& w : session.warnings) std::fprintf(stderr, "vnd-host: %s\n", w.c_str());
  }

  PackageLoader loader;
  if (!loader.load(o.packagePath)) return fail(loader.error());

  const QString status = QString::fromStdString(hostStatusText(o, session.settings));
  auto window = std::make_unique<HostMainWindow>(loader.package(), status);
  setMainWindow(window.get());
  window->show();

  if (!o.open.empty()) {
    std::string name, error;
    vnd::PkgArgs args;
    if (!parseOpen(*loader.package(), o.open, name, args, error)) return fail(error);
    QTimer::singleShot(0, window.get(), [w = window.get(), name, args] { w->callEntry(name, args); });
  }
  if (o.quitAfterMs >= 0) {
    QTimer::singleShot(o.quitAfterMs, &app, [&] {
      if (!o.screenshot.empty() && !window->grab().save(QString::fromStdString(o.screenshot)))
        std::fprintf(stderr, "vnd-host: cannot save %s\n", o.screenshot.c_str());
      QApplication::closeAllWindows();
      QApplication::quit();
    });
  }
  const int rc = app.exec();

  // Screens go before the package whose code they run; the package before the platform.
  setMainWindow(nullptr);
  window.reset();
  loader.unload();
  stopHost(session);
  return rc;
}
