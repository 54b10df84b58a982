/*
 * Builds a HostSession from the options and hands its settings to the screen platform. startHost
 * goes in a fixed order: the server, the token, the branch scope of the server's identity, the
 * lookups and last the settings, because later steps use the address, token and branch that
 * earlier ones stored. A failure the host cannot run with returns false with `error`; the others
 * become warnings in the session, for the caller to print. stopHost takes the session down again,
 * also for a start that fails once the lookups are open.
 */
#include "host/host_setup.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"

bool readHostToken(const std::string& path, std::string& token, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = "não foi possível ler o arquivo de token " + path;
    return false;
  }
  // Any permission bit for group or others is refused: mode 0640 fails here, 0600 and 0400 pass.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    error = "o arquivo de token " + path + " pode ser lido por outros usuários (use chmod 600)";
    return false;
  }
  std::ifstream in(path);
  // Only the first line is the token. Its trailing blanks and carriage return are cut, so a file
  // with CRLF line ends gives the same token.
  std::getline(in, token);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
  if (token.empty()) {
    error = "o arquivo de token " + path + " está vazio";
    return false;
  }
  return true;
}

bool startHost(const HostOptions& o, HostSession& s, std::string& error) {
  s = HostSession{};
  // A server that stops answering must not hold the user for ever (0: the default).
  setCallTimeout(o.callTimeout);
  PlatformSettings& st = s.settings;
  if (!o.serverUrl.empty()) {
    auto addr = parseServerUrl(o.serverUrl);
    if (!addr) {
      error = "--server precisa de http://host:porta, recebeu " + o.serverUrl;
      return false;
    }
    st.webUrl = addr->host;
    st.webPort = addr->port;
  } else {
    std::error_code ec;
    // The overloads with an error code do not throw: when the directory cannot be made,
    // startEmbedded is still tried and decides whether the host starts.
    const auto dir = std::filesystem::absolute(o.dataFile, ec).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    s.embedded = startEmbedded(o.dataFile, error);
    // Without its server the host would open screens that can do nothing.
    if (!s.embedded) return false;
  }
  if (!o.tokenFile.empty() && !readHostToken(o.tokenFile, st.token, error)) {
    // The embedded server is already running when the token is read, so it is stopped before the
    // failure is returned.
    s.embedded.reset();
    return false;
  }
  // The lookups go through the server in both modes: a store's host holds no database
  // credentials. A --db of older start scripts is ignored, and said so.
  if (!o.dbSpec.empty())
    s.warnings.push_back(
        "--db ignorado: as consultas passam pelo servidor de aplicação e o host não abre conexão "
        "com o banco");
  st.dbSpec = o.serverUrl.empty() ? "sqlite:" + o.dataFile : std::string();
  st.reportDir = o.reportDir;
  st.bindBranch = o.bindBranch;
  st.branch = o.branch;

  // A shared server's identity with a branch scope binds the host to its branch, whatever the
  // command line says: the login branch when it is in scope, else the first of the scope.
  if (!o.serverUrl.empty()) {
    std::string why;
    // Asked before the lookups, so that lookupBranch below checks the branch the scope has settled
    // on. A server that does not tell its identity costs only a warning.
    if (auto id = queryServerIdentity(st.webUrl, st.webPort, st.token, why)) {
      if (!id->allBranches) {
        st.bindBranch = true;
        bool inScope = false;
        for (const auto& b : id->branches) inScope = inScope || b == st.branch;
        if (!inScope) st.branch = id->branches.front();
      }
    } else {
      s.warnings.push_back("identidade no servidor: " + why);
    }
  }

  std::string why;
  if (openLookups(o.serverUrl.empty() ? std::string() : st.webUrl, st.webPort, st.token, why)) {
    if (auto b = lookupBranch(st.branch, why)) {
      st.branch = b->code;
      st.branchName = b->name;
    } else if (!o.branch.empty()) {
      // The test is on o.branch: only a branch named on the command line ends the start when it is
      // not found. Without one the host goes on with a warning.
      error = "filial " + st.branch + ": " + why;
      stopHost(s);
      return false;
    } else {
      s.warnings.push_back("filial de login: " + why);
    }
    try {
      s.productStructureLoaded = loadProductStructure();
      if (!s.productStructureLoaded)
        s.warnings.push_back("estrutura do código de produto: PICTCODIGO está vazia; usada a padrão");
    } catch (const std::exception& e) {
      s.warnings.push_back(std::string("estrutura do código de produto: ") + e.what() + "; usada a padrão");
    }
  } else {
    s.warnings.push_back("consultas: " + why);
  }
  // Comes after the lookup, so without --branch the server is bound to the code the lookup
  // returned; an empty code binds nothing.
  if (s.embedded && st.bindBranch && !st.branch.empty()) s.embedded->bindTo(st.branch);
  setPlatformSettings(st);
  return true;
}

// The lookups go through the server, so they are closed before the embedded one is destroyed.
void stopHost(HostSession& s) {
  closeLookups();
  s.embedded.reset();
}

std::string hostStatusText(const HostOptions& o, const PlatformSettings& s) {
  std::string branch = s.branch.empty() ? "—" : s.branch;
  if (!s.branchName.empty()) branch += " - " + s.branchName;
  if (s.bindBranch) branch += " (exclusiva)";
  const std::string server = o.serverUrl.empty() ? "embutido (" + o.dataFile + ")" : o.serverUrl;
  return "Filial: " + branch + "   |   Servidor: " + server;
}

bool installQtTranslations() {
  // Remembers the installed translator, so a second call does not install another; after a failure
  // it stays null and the next call tries again.
  static QTranslator* qt = nullptr;
  if (qt) return true;
  auto* t = new QTranslator(QCoreApplication::instance());
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* name : {"qtbase_pt_BR", "qtbase_pt"})
    if (t->load(QString::fromLatin1(name), dir)) {
      QCoreApplication::installTranslator(t);
      qt = t;
      return true;
    }
  delete t;
  return false;
}
