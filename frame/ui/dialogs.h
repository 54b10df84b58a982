// Every dialog of the screens goes through one service, so tests can answer them and drive the
// real handlers offscreen. The Qt service shows real dialogs; the scripted one (tests) replays
// queued answers and records what was shown.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QWidget;
class QPrinter;
class TDataSource;
class TDataSet;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// Button set as bit flags; results use the classic numbering (6 = yes, 7 = no).
enum TMsgDlgBtn : unsigned {
  mbYes = 1,
  mbNo = 2,
  mbOK = 4,
  mbCancel = 8,
  mbAbort = 16,
  mbRetry = 32,
  mbIgnore = 64,
  mbAll = 128
};
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8
};

// A column offered by a pick list: field name and caption (empty caption = field's DisplayLabel).
struct PickColumn {
  std::string field;
  std::string caption;
};

// The parts of a connection string as the "Construir" dialog shows them: "Key=value;..." pairs
// in order, or an address ("postgresql://user:secret@host/db") split into the address without
// its password and the password. `secret`: the password, the one part shown masked.
struct ConnectionPart {
  std::string key, value;
  bool secret = false;
  bool bare = false;  // a piece without "=", kept as it stands
};
std::vector<ConnectionPart> splitConnectionString(const std::string& text);
// The string again from its parts (empty values left out); split then join gives it back.
std::string joinConnectionString(const std::vector<ConnectionPart>& parts);

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Message of a kind; returns the ModalResult of the pressed button. `touch` asks for touch size.
  virtual int message(const std::string& text, TMsgDlgType type, unsigned buttons, bool touch = false) = 0;
  // A question whose default button (the one Enter presses) is `defaultButton`, one of
  // `buttons` (a destructive question defaults to the cautious answer). A service without
  // default buttons may leave it to message().
  virtual int question(const std::string& text, TMsgDlgType type, unsigned buttons, unsigned defaultButton,
                       bool touch = false) {
    return message(text, type, buttons, touch);
  }
  // The same with its own window caption (ApplicationMessageBox: the application's title). A
  // service that shows no caption may leave it to message().
  virtual int messageBox(const std::string& text, const std::string& caption, TMsgDlgType type, unsigned buttons) {
    return message(text, type, buttons, false);
  }
  // Pick one row of the data source's data set; true = picked, the data set is left on that row.
  virtual bool pickRow(TDataSource& source, const std::string& title, const std::vector<PickColumn>& columns,
                       bool touch = false) = 0;
  // Pick several rows; the rows whose key is in `marked` start marked. Returns the keys marked
  // when confirmed (empty optional = cancelled).
  virtual std::optional<std::vector<std::string>> pickMany(TDataSource& source, const std::string& keyField,
                                                           const std::string& title,
                                                           const std::vector<PickColumn>& columns,
                                                           const std::vector<std::string>& marked) = 0;
  // Find a record: returns the field and the text to look for (empty optional = cancelled).
  struct FindRequest {
    std::string field;
    std::string text;
    bool partial = true;
  };
  // `fields`: the fields offered, each under the title the screen shows for it.
  virtual std::optional<FindRequest> find(TDataSet& dataSet, const std::string& title,
                                          const std::vector<PickColumn>& fields) = 0;
  virtual std::optional<std::string> directory(const std::string& title, const std::string& start) = 0;
  virtual std::optional<std::string> connectionString(const std::string& initial) = 0;
  // On-screen keyboard: text to edit and caption; returns the typed text (nullopt = cancelled).
  virtual std::optional<std::string> keyboard(const std::string& text, const std::string& caption) = 0;
  // One line of text under a caption and a prompt; nullopt = cancelled. Not pure, like
  // printSetup.
  virtual std::optional<std::string> inputText(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) {
    return std::nullopt;
  }
  // Printer choice before a report prints: true = print on `printer` as set up (a device or a PDF
  // file), false = cancelled. Not pure, so services written before it still build.
  virtual bool printSetup(QPrinter& printer) { return false; }
  // Print preview of a report titled `title`: `paint` draws the pages on the printer it is given
  // (again on every refresh of the preview). Returns when the preview is closed.
  virtual void preview(QPrinter& printer, const std::string& title, const std::function<void(QPrinter&)>& paint) = 0;
};

// The application's title: the caption of ApplicationMessageBox (the host sets it; default
// "VND08500 — Parâmetros de Vendas").
void setApplicationTitle(const std::string& title);
std::string ApplicationTitle();
// A message box with the application's title as its caption; returns the button pressed.
int ApplicationMessageBox(const std::string& text, TMsgDlgType type = TMsgDlgType::mtInformation,
                          unsigned buttons = mbOK);

// The service in use (the Qt one unless a test installed another).
DialogService& dialogs();
void setDialogService(DialogService* service);  // nullptr = back to the Qt service

// Thrown by ScriptedDialogs when a dialog comes that the test did not answer.
class EUnexpectedDialog : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// For tests: answers queued in order; an unexpected dialog fails loudly (throws) instead of blocking.
class ScriptedDialogs : public DialogService {
 public:
  struct Shown {
    std::string kind;  // "message", "pickRow", "pickMany", "find", "directory", "connectionString", "keyboard",
                       // "print", "preview",
                       // "input" (its prompt)
    std::string text;  // message text or title/caption (never the connection string itself)
    TMsgDlgType type = TMsgDlgType::mtInformation;
    bool touch = false;                // asked in touch size
    std::string caption;               // a message box's own caption (empty: the caption of its kind)
    std::vector<std::string> marked;   // pickMany: the keys the list started with marked
    unsigned defaultButton = 0;        // question: its default button (0: the dialog's own)
    std::vector<std::string> offered;  // find: the titles of the fields offered, in order
  };
  using Answer = std::function<void()>;
  std::vector<Shown> shown;  // everything asked, in order

  // Queue answers (consumed in order by the next dialog of that kind).
  void answerMessage(int result);
  void answerPickRow(std::function<bool(TDataSource&)> chooser);  // move the data set, return picked
  void answerPickMany(std::optional<std::vector<std::string>> keys);
  // Answers from the keys the list starts with marked, as a user ticking and unticking would.
  void answerPickMany(
      std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& marked)> user);
  void answerFind(std::optional<FindRequest> req);
  void answerDirectory(std::optional<std::string> dir);
  void answerConnectionString(std::optional<std::string> s);
  void answerKeyboard(std::optional<std::string> text);
  void answerInput(std::optional<std::string> text);
  void answerPrint(std::optional<std::string> pdfPath);  // print to this PDF file; nullopt = cancel
  // The preview draws its pages into this PDF file; nullopt = closed without drawing.
  void answerPreview(std::optional<std::string> pdfPath);
  // Messages with no queued answer return this (mrOk by default) instead of failing.
  int defaultMessageResult = mrOk;
  std::vector<std::string> messages() const;  // texts of the messages shown

  int message(const std::string& text, TMsgDlgType type, unsigned buttons, bool touch) override;
  int messageBox(const std::string& text, const std::string& caption, TMsgDlgType type, unsigned buttons) override;
  int question(const std::string& text, TMsgDlgType type, unsigned buttons, unsigned defaultButton,
               bool touch) override;
  bool pickRow(TDataSource& source, const std::string& title, const std::vector<PickColumn>& columns,
               bool touch) override;
  std::optional<std::vector<std::string>> pickMany(TDataSource& source, const std::string& keyField,
                                                   const std::string& title, const std::vector<PickColumn>& columns,
                                                   const std::vector<std::string>& marked) override;
  std::optional<FindRequest> find(TDataSet& dataSet, const std::string& title,
                                  const std::vector<PickColumn>& fields) override;
  std::optional<std::string> directory(const std::string& title, const std::string& start) override;
  std::optional<std::string> connectionString(const std::string& initial) override;
  std::optional<std::string> keyboard(const std::string& text, const std::string& caption) override;
  std::optional<std::string> inputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;
  bool printSetup(QPrinter& printer) override;
  void preview(QPrinter& printer, const std::string& title, const std::function<void(QPrinter&)>& paint) override;

 private:
  std::deque<int> messageAnswers_;
  std::deque<std::function<bool(TDataSource&)>> pickRowAnswers_;
  std::deque<std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)>> pickManyAnswers_;
  std::deque<std::optional<FindRequest>> findAnswers_;
  std::deque<std::optional<std::string>> directoryAnswers_, connectionAnswers_, keyboardAnswers_, inputAnswers_,
      printAnswers_, previewAnswers_;
};
