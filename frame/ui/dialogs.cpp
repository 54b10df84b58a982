#include "frame/ui/dialogs.h"

#include <QPrinter>

#include "frame/ui/qt_dialogs.h"

namespace {
DialogService* g_service = nullptr;
std::string g_appTitle = "VND08500 — Parâmetros de Vendas";

template <class Q>
auto takeAnswer(Q& queue, const char* kind, const std::string& what) {
  if (queue.empty())
    throw EUnexpectedDialog(std::string("unanswered ") + kind + " dialog: " + what);
  auto a = std::move(queue.front());
  queue.pop_front();
  return a;
}
}  // namespace

DialogService& dialogs() { return g_service ? *g_service : qtDialogService(); }
void setDialogService(DialogService* service) { g_service = service; }

void setApplicationTitle(const std::string& title) { g_appTitle = title; }
std::string ApplicationTitle() { return g_appTitle; }
int ApplicationMessageBox(const std::string& text, TMsgDlgType type, unsigned buttons) {
  return dialogs().messageBox(text, ApplicationTitle(), type, buttons);
}

void ScriptedDialogs::answerMessage(int result) { messageAnswers_.push_back(result); }
void ScriptedDialogs::answerPickRow(std::function<bool(TDataSource&)> chooser) {
  pickRowAnswers_.push_back(std::move(chooser));
}
void ScriptedDialogs::answerPickMany(std::optional<std::vector<std::string>> keys) {
  pickManyAnswers_.push_back([keys = std::move(keys)](const std::vector<std::string>&) { return keys; });
}
void ScriptedDialogs::answerPickMany(
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& marked)> user) {
  pickManyAnswers_.push_back(std::move(user));
}
void ScriptedDialogs::answerFind(std::optional<FindRequest> req) { findAnswers_.push_back(std::move(req)); }
void ScriptedDialogs::answerDirectory(std::optional<std::string> dir) { directoryAnswers_.push_back(std::move(dir)); }
void ScriptedDialogs::answerConnectionString(std::optional<std::string> s) {
  connectionAnswers_.push_back(std::move(s));
}
void ScriptedDialogs::answerInput(std::optional<std::string> text) { inputAnswers_.push_back(std::move(text)); }
void ScriptedDialogs::answerKeyboard(std::optional<std::string> text) { keyboardAnswers_.push_back(std::move(text)); }
void ScriptedDialogs::answerPrint(std::optional<std::string> pdfPath) { printAnswers_.push_back(std::move(pdfPath)); }
void ScriptedDialogs::answerPreview(std::optional<std::string> pdfPath) {
  previewAnswers_.push_back(std::move(pdfPath));
}

std::vector<std::string> ScriptedDialogs::messages() const {
  std::vector<std::string> out;
  for (const auto& s : shown)
    if (s.kind == "message") out.push_back(s.text);
  return out;
}

int ScriptedDialogs::message(const std::string& text, TMsgDlgType type, unsigned buttons, bool touch) {
  shown.push_back({"message", text, type, touch});
  if (messageAnswers_.empty()) return defaultMessageResult;
  int r = messageAnswers_.front();
  messageAnswers_.pop_front();
  return r;
}

int ScriptedDialogs::messageBox(const std::string& text, const std::string& caption, TMsgDlgType type,
                                unsigned buttons) {
  const int r = message(text, type, buttons, false);
  shown.back().caption = caption;
  return r;
}

bool ScriptedDialogs::pickRow(TDataSource& source, const std::string& title, const std::vector<PickColumn>&,
                              bool touch) {
  shown.push_back({"pickRow", title, TMsgDlgType::mtInformation, touch});
  auto chooser = takeAnswer(pickRowAnswers_, "pickRow", title);
  return chooser ? chooser(source) : false;
}

std::optional<std::vector<std::string>> ScriptedDialogs::pickMany(TDataSource&, const std::string&,
                                                                  const std::string& title,
                                                                  const std::vector<PickColumn>&,
                                                                  const std::vector<std::string>& marked) {
  shown.push_back({"pickMany", title});
  shown.back().marked = marked;
  auto user = takeAnswer(pickManyAnswers_, "pickMany", title);
  return user ? user(marked) : std::nullopt;
}

std::optional<DialogService::FindRequest> ScriptedDialogs::find(TDataSet&, const std::string& title,
                                                                const std::vector<PickColumn>& fields) {
  Shown s{"find", title};
  for (const PickColumn& f : fields) s.offered.push_back(f.caption);
  shown.push_back(std::move(s));
  return takeAnswer(findAnswers_, "find", title);
}

std::optional<std::string> ScriptedDialogs::directory(const std::string& title, const std::string&) {
  shown.push_back({"directory", title});
  return takeAnswer(directoryAnswers_, "directory", title);
}

std::optional<std::string> ScriptedDialogs::connectionString(const std::string&) {
  // The connection string is a secret: neither the initial nor the answered text is recorded.
  shown.push_back({"connectionString", {}});
  return takeAnswer(connectionAnswers_, "connectionString", {});
}

std::optional<std::string> ScriptedDialogs::keyboard(const std::string&, const std::string& caption) {
  shown.push_back({"keyboard", caption});
  return takeAnswer(keyboardAnswers_, "keyboard", caption);
}

std::optional<std::string> ScriptedDialogs::inputText(const std::string&, const std::string& prompt,
                                                      const std::string&) {
  shown.push_back({"input", prompt});
  return takeAnswer(inputAnswers_, "input", prompt);
}

bool ScriptedDialogs::printSetup(QPrinter& printer) {
  shown.push_back({"print", {}});
  auto path = takeAnswer(printAnswers_, "print", {});
  if (!path) return false;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(*path));
  return true;
}

void ScriptedDialogs::preview(QPrinter& printer, const std::string& title,
                              const std::function<void(QPrinter&)>& paint) {
  shown.push_back({"preview", title});
  auto path = takeAnswer(previewAnswers_, "preview", title);
  if (!path) return;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(*path));
  paint(printer);
}
