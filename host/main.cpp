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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("vnd-host");

  QCommandLineParser cli;
  cli.setApplicationDescription("Point-of-sale parameter module host");
  cli.addHelpOption();
  const QCommandLineOption oServer("server", "Application server http://host:port (default: embedded).", "URL");
  const QCommandLineOption oToken("token-file", "File holding the server's bearer token.", "FILE");
  const QCommandLineOption oDb("db", "Lookup database connection (default: the embedded data file, read-only).", "SPEC");
  const QCommandLineOption oBranch("branch", "Login branch code (default: the first branch).", "CODE");
  const QCommandLineOption oBind("bind-branch", "Restrict the module to the login branch.");
  const QCommandLineOption oReports("reports", "Report definition directory.", "DIR");
  const QCommandLineOption oOpen("open", "Call an entry point at start (NAME or NAME:ARG).", "ENTRY");
  const QCommandLineOption oData("data", "Embedded data file.", "FILE");
  const QCommandLineOption oPackage("package", "Screen package to load.", "PATH");
  const QCommandLineOption oQuit("quit-after", "Quit after this many milliseconds.", "MS");
  const QCommandLineOption oShot("screenshot", "Save a picture of the main window before quitting.", "FILE");
  cli.addOptions({oServer, oToken, oDb, oBranch, oBind, oReports, oOpen, oData, oPackage, oQuit, oShot});
  cli.process(app);

  HostOptions o;
  o.serverUrl = cli.value(oServer).toStdString();
  o.tokenFile = cli.value(oToken).toStdString();
  o.dbSpec = cli.value(oDb).toStdString();
  o.branch = cli.value(oBranch).toStdString();
  o.bindBranch = cli.isSet(oBind);
  o.reportDir = cli.isSet(oReports) ? cli.value(oReports).toStdString() : defaultReportDir();
  o.open = cli.value(oOpen).toStdString();
  o.dataFile = cli.isSet(oData) ? cli.value(oData).toStdString() : defaultDataFile();
  o.packagePath = cli.isSet(oPackage)
                      ? cli.value(oPackage).toStdString()
                      : (QCoreApplication::applicationDirPath() + "/../lib/libPkg_vnd08500.so").toStdString();
  o.screenshot = cli.value(oShot).toStdString();
  if (cli.isSet(oQuit)) {
    bool ok = false;
    o.quitAfterMs = cli.value(oQuit).toInt(&ok);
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
  window->showOnScreen();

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
