// The host's main window: an MDI area for the screens and the "Vendas" menu of entry points.
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QSize>

#include "Pkg_vnd08500/package_api.h"

class QMdiArea;

// An entry of the menu: an entry point with the arguments the host passes.
struct MenuEntry {
  const char* entry;
  vnd::PkgArgs args;
  const char* label;
};
const std::vector<MenuEntry>& vendasMenu();

class HostMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  HostMainWindow(const vnd::VndPackage* package, const QString& status);
  QMdiArea* mdiArea() const { return mdi_; }
  // Shows the window whole on its screen: centred at its preferred size, or maximised on a
  // screen too small for that.
  void showOnScreen();
  static constexpr QSize kPreferredSize{1280, 860};
  // The window manager's frame, guessed before the window is shown (title bar and borders).
  static constexpr QMargins kFrameAllowance{4, 32, 4, 4};
  // Calls an entry point through the handler boundary; false when it is unknown or failed.
  bool callEntry(const std::string& name, const vnd::PkgArgs& args);

 protected:
  // Each open screen is asked first: one that keeps a pending edit (the user cancels) keeps the
  // host open, so that nothing typed is thrown away with the window.
  void closeEvent(QCloseEvent* e) override;

 private:
  const vnd::VndPackage* package_;
  QMdiArea* mdi_;
};
