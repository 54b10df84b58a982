/*
 * Builds the main window around one MDI area and turns a fixed table of entry points into its
 * "Vendas" menu. Menu actions and the --open option both end in callEntry, which finds the entry
 * by name in the package and runs it inside guarded. The window only points to the package, so the
 * package must stay loaded as long as the window lives. Closing the window closes the screens
 * first, and one that refuses keeps it open.
 */
#include "host/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include "frame/ui/dialogs.h"
#include "frame/ui/guard.h"
#include "host/window_fit.h"

const std::vector<MenuEntry>& vendasMenu() {
  // The order here is the order in the menu, and for a name listed twice the first row also
  // supplies the arguments of --open. An empty list passes no argument, while {std::string()}
  // passes one argument that is an empty string.
  static const std::vector<MenuEntry> menu = {
      {"criaParGeral", {}, "Parâmetros do CXA"},
      {"IniProc", {}, "Parâmetros do CXA (início)"},
      {"CriaCadConsumaMin", {}, "Cadastro Automático (Consumação mínima)"},
      {"CriaRelParVenda", {}, "Relatório Parâmetros de Vendas"},
      {"CriaCadAutoCons", {}, "Alteração Automática do Consumidor"},
      {"CriaCadaAutoP", {}, "Alteração Automática de Produtos"},
      {"CriaCadAutImp", {0}, "Cadastramento Automático de Imposto"},
      {"CriaCadAutImp", {1}, "Exportação de Imposto"},
      {"CriaProdutoLoja", {std::string()}, "Cadastro de Produtos por Loja"},
      {"CriaCadAutoProdutoLoja", {std::string()}, "Cadastro Automático de Produtos por Loja"},
  };
  return menu;
}

HostMainWindow::HostMainWindow(const vnd::VndPackage* package, const QString& status)
    : package_(package), mdi_(new QMdiArea(this)) {
  setObjectName("frmHost");
  setWindowTitle(QString::fromStdString(ApplicationTitle()));
  mdi_->setObjectName("mdiArea");
  mdi_->setBackground(QColor(0x3a, 0x5f, 0x8a));
  setCentralWidget(mdi_);

  QMenu* arquivo = menuBar()->addMenu(tr("&Arquivo"));
  arquivo->addAction(tr("&Sair"), this, &QWidget::close);

  QMenu* vendas = menuBar()->addMenu(tr("&Vendas"));
  vendas->setObjectName("mnuVendas");
  for (const MenuEntry& m : vendasMenu()) {
    const vnd::EntryPoint* e = package_ ? package_->find(m.entry) : nullptr;
    QString text = QString::fromUtf8(m.label);
    // The label marks two cases, but only an entry the package does not know is disabled below.
    // One that is known and not available keeps an enabled action, and choosing it still goes
    // through callEntry.
    if (!e || !e->available) text += QString::fromUtf8(" (indisponível)");
    QAction* a = vendas->addAction(text);
    a->setObjectName(QString("act_%1").arg(m.entry));
    a->setEnabled(e != nullptr);
    a->setToolTip(e ? QString::fromUtf8(e->qualifiedName) : QString());
    const std::string name = m.entry;
    const vnd::PkgArgs args = m.args;
    connect(a, &QAction::triggered, this, [this, name, args] { callEntry(name, args); });
  }

  QMenu* janela = menuBar()->addMenu(tr("&Janela"));
  janela->addAction(tr("&Cascata"), mdi_, &QMdiArea::cascadeSubWindows);
  janela->addAction(tr("&Lado a lado"), mdi_, &QMdiArea::tileSubWindows);

  auto* label = new QLabel(status, this);
  label->setObjectName("lblStatus");
  label->setContentsMargins(6, 2, 6, 2);  // off the window's edge
  // A normal item, not a permanent one: a screen's short message takes its place for a while
  // instead of being squeezed out by it.
  statusBar()->addWidget(label, 1);
  resize(kPreferredSize);
}

void HostMainWindow::showOnScreen() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    show();
    return;
  }
  const QRect available = screen->availableGeometry();
  // With the frame the window needs 1288 x 896 (1280 + 4 + 4 by 860 + 32 + 4); an available area
  // smaller in either direction gets a maximised window.
  if (mainWindowNeedsMaximise(kPreferredSize, available, kFrameAllowance)) {
    // The window manager maximises later; a screen opened before that is fitted to this size.
    setGeometry(available.marginsRemoved(kFrameAllowance));
    showMaximized();
    return;
  }
  // On an available area of 1920 x 1080 at the origin, the room inside the frame is 1912 x 1044
  // from (4, 32), which puts the window at (320, 124).
  setGeometry(placeMainWindow(kPreferredSize, available, kFrameAllowance));
  show();
}

bool HostMainWindow::callEntry(const std::string& name, const vnd::PkgArgs& args) {
  const vnd::EntryPoint* e = package_ ? package_->find(name) : nullptr;
  // A window built without a package ends here too, with the same message as for an unknown name.
  if (!e) {
    dialogs().message("Entrada desconhecida: " + name, TMsgDlgType::mtError, mbOK);
    return false;
  }
  return guarded([&] { vnd::callEntry(*e, args); });
}

void HostMainWindow::closeEvent(QCloseEvent* e) {
  mdi_->closeAllSubWindows();
  // A closed screen can stay in this list, hidden, until Qt deletes it, so only a visible one
  // counts as a refusal. Screens that did close stay closed even when another keeps the window
  // open.
  for (QMdiSubWindow* sub : mdi_->subWindowList())
    if (sub->isVisible()) {  // refused to close
      e->ignore();
      return;
    }
  QMainWindow::closeEvent(e);
}
