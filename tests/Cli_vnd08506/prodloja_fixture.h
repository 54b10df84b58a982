// The products-per-store touch screens on a fresh demo database (SQLite, or PostgreSQL with
// VND_PRODLOJA_ENGINE=PostgreSQL): the remote objects in-process with every call recorded, the
// screens shown modally offscreen and driven through their own buttons, the real touch pick list
// and the real on-screen keyboard. Messages are answered by the scripted service.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/db/connection.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/touch.h"
#include "server/registry.h"
#include "tests/support/demo_db.h"
#include "tests/support/recording_dispatcher.h"

class QWidget;
class TfrmProdutoLoja;

// Scripted messages; the touch pick list and the keyboard are the real Qt dialogs, each driven
// by the next queued driver while it is open.
class TouchDialogs : public ScriptedDialogs {
 public:
  using Driver = std::function<void(QWidget* dialog)>;
  void drivePick(Driver d) { picks_.push_back(std::move(d)); }
  void driveKeyboard(Driver d) { keyboards_.push_back(std::move(d)); }
  bool pickRow(TDataSource& source, const std::string& title, const std::vector<PickColumn>& columns,
               bool touch) override;
  std::optional<std::string> keyboard(const std::string& text, const std::string& caption) override;
  std::size_t pendingDrivers() const { return picks_.size() + keyboards_.size(); }

 private:
  std::deque<Driver> picks_, keyboards_;
};

// Drivers of the real dialogs.
// Picks the row of the touch list that has a cell equal to `cell` (first column by default).
TouchDialogs::Driver pickCell(const QString& cell);
TouchDialogs::Driver pickCancel();
// Presses these keys of the on-screen keyboard, by their faces ("A", "@", "abc", "OK", ...).
TouchDialogs::Driver pressKeys(const QStringList& faces);
// The faces that type `text` (letters in the case given, switching the case key as needed),
// followed by "OK".
QStringList facesFor(const QString& text);

// Types text on the physical keyboard, a key event per character (accented letters too).
void typeKeys(QWidget* target, const QString& text);

// Clicks a button as a finger does (nothing happens when it is disabled).
void press(QAbstractButton* button);

// Runs `body` on the modal screen of type Screen that `open` shows, from inside its modal loop;
// a screen still open after the body is closed, so a failed check cannot hang the run. False
// when no such screen came up.
template <class Screen>
bool withModal(const std::function<void()>& open, const std::function<void(Screen*)>& body);
bool waitForModal(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& fn);

class ProdLojaTest : public ::testing::Test {
 protected:
  static Engine engine();
  void SetUp() override;
  void TearDown() override;
  virtual int demoProducts() const { return 120; }

  // The products-per-store screen's modal run, with `body` inside it.
  void withProdutoLoja(const std::function<void(TfrmProdutoLoja*)>& body, const std::string& picture = {});
  // Chooses branch and store through the screen's buttons and the touch pick list.
  void chooseStore(TfrmProdutoLoja* frm, const std::string& filial, const std::string& loja);

  std::string scalar(const std::string& sql, const SqlParams& p = {});
  int count(const std::string& sql, const SqlParams& p = {});
  std::vector<std::string> takeMessages();
  // How many times the screens called this server method.
  int calls(const std::string& method) const;

  std::unique_ptr<DemoDatabase> tdb_;
  DbConnection* db_ = nullptr;  // tdb_'s
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<RecordingDispatcher> recorder_;
  TouchDialogs dlg_;
};

// ------------------------------------------------------------------ template

template <class Screen>
bool withModal(const std::function<void()>& open, const std::function<void(Screen*)>& body) {
  bool ran = false;
  waitForModal([](QWidget* w) { return dynamic_cast<Screen*>(w) != nullptr; },
               [&](QWidget* w) {
                 ran = true;
                 QPointer<Screen> s(static_cast<Screen*>(w));
                 body(s.data());
                 if (s && s->isVisible()) s->CloseScreen(0);
               });
  open();
  return ran;
}
