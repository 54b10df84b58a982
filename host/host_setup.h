// What vnd-host does before it shows its window: the application server (embedded on the data
// file, or the address of a shared one), the lookup connection, the login branch and the
// product-code structure, all handed to the screen platform as its settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/ui/platform.h"
#include "host/backend.h"
#include "host/host_options.h"

struct HostSession {
  PlatformSettings settings;                 // as given to setPlatformSettings
  std::unique_ptr<EmbeddedServer> embedded;  // null when a shared server is used
  bool productStructureLoaded = false;       // from PICTCODIGO; otherwise the default structure
  std::vector<std::string> warnings;         // what the host runs without, for its log
};

// Applies the options and sets the platform settings. False with `error` when the host must not
// start: a malformed server URL, an unusable token file, an embedded server that cannot start
// (its data file held by another host among the reasons), a login branch given but not
// registered.
bool startHost(const HostOptions& o, HostSession& s, std::string& error);
// Closes the lookup connection and stops the embedded server (after the screens are gone).
void stopHost(HostSession& s);

// "Filial: 0001 - NAME   |   Servidor: ..." for the main window's status bar.
std::string hostStatusText(const HostOptions& o, const PlatformSettings& s);

// The token is a secret: read from a file that only its owner may read, never echoed.
bool readHostToken(const std::string& path, std::string& token, std::string& error);

// Qt's own texts (standard buttons, the line edit's menu, the file, print and colour dialogs) in
// Portuguese: Qt's qtbase_pt_BR translation from its translations directory, installed on the
// application. False when it is not installed (the host then runs with Qt's English texts).
bool installQtTranslations();
