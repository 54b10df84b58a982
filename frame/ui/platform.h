// Settings the host gives the module: server address, login branch, branch binding, lookup
// database and report directory.
#pragma once

#include <string>

class QWidget;
class TNetConnection;

struct PlatformSettings {
  std::string webUrl;  // application server host; empty = embedded (in-process)
  int webPort = 0;
  std::string token;        // bearer token for a server that asks for one (never shown)
  std::string branch;       // login branch code (FILIAL.CDFILIAL)
  std::string branchName;   // its name
  bool bindBranch = false;  // the module restricts every user to the login branch
  std::string dbSpec;       // lookup database connection spec
  std::string reportDir;    // where report definitions live
};

void setPlatformSettings(const PlatformSettings& s);
const PlatformSettings& platformSettings();

std::string WebURL();
int WebPort();
std::string FiliProc();
std::string NomeFiliProc();
bool ModuFili();

// The host's main window: parent of the screens' windows, anchor of the busy indicator.
void setMainWindow(QWidget* w);
QWidget* mainWindow();
// Shows a short message in the status bar of the main window around `from` (for a while; the
// next message replaces it). Returns false where no window around it has a status bar.
bool ShowStatusMessage(QWidget* from, const std::string& text);
// Shows a non-modal screen as a child window of the main window (brought to front if shown).
void showChildWindow(QWidget* screen);

// The BeforeConnect handler of every screen's connection: host, port and token from the settings,
// read at each connect.
void NetBeforeConnect(TNetConnection& connection);

// Loads the translation table that Trad applies to the screens: a UTF-8 text file of lines
// "text|translation" (blank lines and lines starting with "#" are skipped). Returns false with
// `error` set when the file cannot be read or a line has no "|". The host loads it from its
// --translation option; without one, screens keep their own texts.
bool LoadTranslationTable(const std::string& path, std::string& error);
