/*
 * Supplies the dialog service behind dialogs(): real Qt message boxes by default, or a replacement
 * installed with setDialogService. ScriptedDialogs is such a replacement; it shows nothing, logs
 * each request in shown and takes its replies from one queue per kind of dialog. Replies therefore
 * have to be queued before the code that asks for them runs, and in the order in which it asks.
 */
#include "frame/ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include <stdexcept>

namespace {

// Only message opens a window. The other requests return at once with false or an empty optional,
// so callers get no selection from them.
class QtDialogs : public DialogService {
 public:
  int message(const std::string& text, TMsgDlgType type, unsigned buttons, bool) override {
    QMessageBox box(QApplication::activeWindow());
    box.setText(QString::fromStdString(text));
    switch (type) {
      case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
      case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
      case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
      default: box.setIcon(QMessageBox::Information); break;
    }
    struct Map { unsigned bit; QMessageBox::StandardButton qt; int result; };
    // Read in both directions: from requested bits to Qt buttons before the box opens, and from
    // the pressed button to the result after it. A new button needs one row here, not two edits.
    static const Map map[] = {{mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
                              {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
                              {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
                              {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll}};
    QMessageBox::StandardButtons set;
    // For mbYes | mbNo two rows match, so the box offers Yes and No, and pressing Yes returns
    // mrYes.
    for (const auto& m : map)
      if (buttons & m.bit) set |= m.qt;
    // A request with no known button still gets Ok, so the user has a way to close the box.
    box.setStandardButtons(set ? set : QMessageBox::Ok);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& m : map)
      if (m.qt == pressed) return m.result;
    // Reached when the box returns a value that matches no row of the table.
    return mrCancel;
  }
  bool pickRow(TDataSource&, const std::string&, const std::vector<PickColumn>&, bool) override { return false; }
  std::optional<std::vector<std::string>> pickMany(TDataSource&, const std::string&, const std::string&,
                                                   const std::vector<PickColumn>&) override { return std::nullopt; }
  std::optional<FindRequest> find(TDataSet&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> directory(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> connectionString(const std::string&) override { return std::nullopt; }
  std::optional<std::string> keyboard(const std::string&, const std::string&) override { return std::nullopt; }
};

QtDialogs g_qt;
DialogService* g_service = nullptr;

// Takes the oldest reply from a queue. An empty queue throws and names the dialog, so a request
// nobody scripted stops the run instead of receiving an invented answer.
template <class T>
T next(std::deque<T>& q, const char* kind, const std::string& what) {
  if (q.empty()) throw std::logic_error(std::string("unexpected ") + kind + " dialog: " + what);
  T v = std::move(q.front());
  q.pop_front();
  return v;
}

}  // namespace

// The service is looked up at each call, so a replacement also affects code that has already used
// dialogs().
DialogService& dialogs() { return g_service ? *g_service : g_qt; }
// Stores the pointer without taking ownership: the object must outlive its use here. Passing
// nullptr goes back to the Qt boxes.
void setDialogService(DialogService* service) { g_service = service; }

void ScriptedDialogs::answerMessage(int result) { messageAnswers_.push_back(result); }
void ScriptedDialogs::answerPickRow(std::function<bool(TDataSource&)> chooser) { pickRowAnswers_.push_back(std::move(chooser)); }
void ScriptedDialogs::answerPickMany(std::optional<std::vector<std::string>> keys) { pickManyAnswers_.push_back(std::move(keys)); }
void ScriptedDialogs::answerFind(std::optional<FindRequest> req) { findAnswers_.push_back(std::move(req)); }
void ScriptedDialogs::answerDirectory(std::optional<std::string> dir) { directoryAnswers_.push_back(std::move(dir)); }
void ScriptedDialogs::answerConnectionString(std::optional<std::string> s) { connectionAnswers_.push_back(std::move(s)); }
void ScriptedDialogs::answerKeyboard(std::optional<std::string> text) { keyboardAnswers_.push_back(std::move(text)); }

std::vector<std::string> ScriptedDialogs::messages() const {
  std::vector<std::string> out;
  for (const auto& s : shown)
    if (s.kind == "message") out.push_back(s.text);
  return out;
}

// Unlike the other requests, a message without a queued reply does not throw but returns
// defaultMessageResult. Replies that were queued are used up first.
int ScriptedDialogs::message(const std::string& text, TMsgDlgType type, unsigned, bool) {
  shown.push_back({"message", text, type});
  if (messageAnswers_.empty()) return defaultMessageResult;
  int r = messageAnswers_.front();
  messageAnswers_.pop_front();
  return r;
}
bool ScriptedDialogs::pickRow(TDataSource& source, const std::string& title, const std::vector<PickColumn>&, bool) {
  // Logged before the reply is fetched, so the request is on record even if next throws. The reply
  // is a function, run on the caller's source so that it can move to a row; its result is
  // returned.
  shown.push_back({"pickRow", title});
  return next(pickRowAnswers_, "pickRow", title)(source);
}
std::optional<std::vector<std::string>> ScriptedDialogs::pickMany(TDataSource&, const std::string&, const std::string& title,
                                                                  const std::vector<PickColumn>&) {
  shown.push_back({"pickMany", title});
  return next(pickManyAnswers_, "pickMany", title);
}
std::optional<DialogService::FindRequest> ScriptedDialogs::find(TDataSet&, const std::string& title) {
  shown.push_back({"find", title});
  return next(findAnswers_, "find", title);
}
std::optional<std::string> ScriptedDialogs::directory(const std::string& title, const std::string&) {
  shown.push_back({"directory", title});
  return next(directoryAnswers_, "directory", title);
}
std::optional<std::string> ScriptedDialogs::connectionString(const std::string& initial) {
  shown.push_back({"connectionString", initial});
  return next(connectionAnswers_, "connectionString", initial);
}
std::optional<std::string> ScriptedDialogs::keyboard(const std::string& text, const std::string& caption) {
  shown.push_back({"keyboard", caption});
  return next(keyboardAnswers_, "keyboard", caption);
}
