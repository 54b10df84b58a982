/*
 * Sends the program's dialogs through one replaceable service, the Qt one unless another is
 * installed. ScriptedDialogs stands in for a user: answers are queued beforehand, each dialog is
 * recorded in shown, and then the next answer of its kind is taken. The last part splits a
 * connection string into parts that can be edited one by one, with the password apart, and joins
 * them again; the two functions depend on each other's order and keys.
 */
#include "frame/ui/dialogs.h"

#include <cctype>

#include <QPrinter>

#include "frame/ui/qt_dialogs.h"

namespace {
// Not owned: whoever installs a service keeps it alive until it is replaced. With nullptr,
// dialogs() goes back to the Qt service.
DialogService* g_service = nullptr;
std::string g_appTitle = "VND08500 — Parâmetros de Vendas";

// Answers are used in the order they were queued. An empty queue throws, so a dialog nobody
// scripted does not pass unnoticed; callers add to shown first, which keeps the dialog on record
// even then.
template <class Q>
auto takeAnswer(Q& queue, const char* kind, const std::string& what) {
  if (queue.empty()) throw EUnexpectedDialog(std::string("unanswered ") + kind + " dialog: " + what);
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
  // A fixed answer is wrapped as a function that ignores the marked keys, so both overloads feed
  // one queue.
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
// A path stands for accepting, with the output going to that PDF file; nullopt stands for
// cancelling.
void ScriptedDialogs::answerPrint(std::optional<std::string> pdfPath) { printAnswers_.push_back(std::move(pdfPath)); }
void ScriptedDialogs::answerPreview(std::optional<std::string> pdfPath) {
  previewAnswers_.push_back(std::move(pdfPath));
}

// Questions and message boxes are included, since both go through message().
std::vector<std::string> ScriptedDialogs::messages() const {
  std::vector<std::string> out;
  for (const auto& s : shown)
    if (s.kind == "message") out.push_back(s.text);
  return out;
}

int ScriptedDialogs::message(const std::string& text, TMsgDlgType type, unsigned buttons, bool touch) {
  shown.push_back({"message", text, type, touch});
  // Unlike the other dialogs, a message without a queued answer does not throw but gets the
  // default result.
  if (messageAnswers_.empty()) return defaultMessageResult;
  int r = messageAnswers_.front();
  messageAnswers_.pop_front();
  return r;
}

int ScriptedDialogs::question(const std::string& text, TMsgDlgType type, unsigned buttons, unsigned defaultButton,
                              bool touch) {
  const int r = message(text, type, buttons, touch);
  // message() has just added its entry, so back() is this question; the default button can only be
  // filled in afterwards.
  shown.back().defaultButton = defaultButton;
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
  // An empty chooser counts as cancelling. Otherwise it works on the source itself, as a user
  // moving to a row would, and its result tells whether a row was picked.
  return chooser ? chooser(source) : false;
}

std::optional<std::vector<std::string>> ScriptedDialogs::pickMany(TDataSource&, const std::string&,
                                                                  const std::string& title,
                                                                  const std::vector<PickColumn>&,
                                                                  const std::vector<std::string>& marked) {
  shown.push_back({"pickMany", title});
  // Recorded before the answer is taken, so the preset marks can be read even if takeAnswer()
  // throws.
  shown.back().marked = marked;
  auto user = takeAnswer(pickManyAnswers_, "pickMany", title);
  return user ? user(marked) : std::nullopt;
}

std::optional<DialogService::FindRequest> ScriptedDialogs::find(TDataSet&, const std::string& title,
                                                                const std::vector<PickColumn>& fields) {
  Shown s{"find", title};
  // Keeps the captions offered to the user, so that a script can check which fields could be
  // searched.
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
  // Cancelling leaves the printer's settings untouched.
  if (!path) return false;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(*path));
  return true;
}

void ScriptedDialogs::preview(QPrinter& printer, const std::string& title,
                              const std::function<void(QPrinter&)>& paint) {
  shown.push_back({"preview", title});
  auto path = takeAnswer(previewAnswers_, "preview", title);
  // Without a path nothing is painted; with one, the pages go straight into the PDF and no window
  // opens.
  if (!path) return;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(*path));
  paint(printer);
}

namespace {
bool isPasswordKey(const std::string& key) {
  std::string k;
  // tolower() is undefined for negative char values, hence the cast.
  for (char c : key) k += char(std::tolower(static_cast<unsigned char>(c)));
  return k == "password" || k == "pwd" || k == "senha";
}
// Key of the address part of a URL; joinConnectionString() tells the two forms apart by finding it
// in front.
constexpr const char* kAddressKey = "Endereço";
}  // namespace

std::vector<ConnectionPart> splitConnectionString(const std::string& text) {
  std::vector<ConnectionPart> parts;
  const auto scheme = text.find("://");
  if (scheme != std::string::npos && text.find('=') > scheme) {
    const std::size_t start = scheme + 3;
    const std::size_t at = text.find('@', start);
    const std::size_t colon = at == std::string::npos ? std::string::npos : text.find(':', start);
    if (colon != std::string::npos && colon < at) {
      parts.push_back({kAddressKey, text.substr(0, colon) + text.substr(at)});
      parts.push_back({"Password", text.substr(colon + 1, at - colon - 1), true});
    } else {
      parts.push_back({kAddressKey, text});
    }
    return parts;
  }
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(';', from);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(from, end - from);
    from = end + 1;
    // Empty pieces, as between two ';' in a row, make no part.
    if (item.find_first_not_of(' ') == std::string::npos) continue;
    // The first '=' splits, so "Password=p=q" has the value "p=q".
    const std::size_t eq = item.find('=');
    ConnectionPart p;
    p.key = eq == std::string::npos ? item : item.substr(0, eq);
    p.value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    p.secret = isPasswordKey(p.key);
    // Tells an item without '=' from one with an empty value: joining writes the first back and
    // drops the second.
    p.bare = eq == std::string::npos;
    parts.push_back(std::move(p));
  }
  return parts;
}

std::string joinConnectionString(const std::vector<ConnectionPart>& parts) {
  if (!parts.empty() && parts.front().key == kAddressKey) {
    std::string address = parts.front().value;
    // Relies on the order made by splitConnectionString(): address first, password second.
    const std::string secret = parts.size() > 1 ? parts[1].value : std::string();
    const auto scheme = address.find("://");
    const auto at = scheme == std::string::npos ? std::string::npos : address.find('@', scheme + 3);
    if (!secret.empty() && at != std::string::npos) address.insert(at, ":" + secret);
    return address;
  }
  std::string out;
  // A part whose value was cleared disappears with its key: Server with "a" and Port with nothing
  // give "Server=a;". Each part written ends with ';', the last one too.
  for (const ConnectionPart& p : parts)
    if (p.bare) out += p.key + ";";
    else if (!p.key.empty() && !p.value.empty()) out += p.key + "=" + p.value + ";";
  return out;
}
