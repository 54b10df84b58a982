/*
 * Exercises the UI service layer against exact expected values: message texts, consistency checks,
 * the handler boundary, touch widgets, dialogs, busy overlay, settings, translation and field
 * declarations. Dialogs are driven in two ways. A ScriptedScope records what would be shown and
 * hands out queued answers, while setDialogService(nullptr) brings up the real Qt dialogs, where a
 * callback given to onNextModal works the window from inside the blocking call. Answers and
 * callbacks must therefore be registered before the call that needs them. Product code structure,
 * platform settings, translation table and main window are process-wide, so tests that change them
 * put them back for those that follow.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "frame/data/busy.h"
#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"
#include "frame/ui/busy_indicator.h"
#include "frame/ui/consist.h"
#include "frame/ui/guard.h"
#include "frame/ui/keyboard.h"
#include "frame/ui/messages.h"
#include "frame/ui/platform.h"
#include "frame/ui/screen_resources.h"
#include "frame/ui/search.h"
#include "frame/ui/touch.h"
#include "test_util.h"

// ------------------------------------------------------------------ message table

TEST(Messages, KeysIgnoreCaseAbsentKeyIsEmpty) {
  // The text mixes LF and CRLF endings and includes a comment, a blank line, a line without a
  // separator and a last line with no line end, so a single parse meets each of these forms.
  TMessages m(
      "PRODUTO|Produto\nLoja_deve|Loja deve ser informada.\r\n# comment|x\n\nsem separador\n"
      "Excl|Primeiro\nEXCL|Segundo\nTexto|a|b");
  EXPECT_EQ(m.Msg("Produto"), "Produto");
  EXPECT_EQ(m.Msg("produto"), "Produto");
  EXPECT_EQ(m.Msg("Loja_Deve"), "Loja deve ser informada.");  // CR of the line dropped
  EXPECT_EQ(m.Msg("Nao_Existe"), "");
  EXPECT_FALSE(m.Exists("# comment"));
  EXPECT_EQ(m.Msg("excl"), "Segundo");  // a key seen again replaces its text
  EXPECT_EQ(m.Msg("Texto"), "a|b");     // the text runs to the end of the line
  // The four entries are PRODUTO, Loja_deve, Excl (merged with EXCL) and Texto. The comment, the
  // blank line and the line without a separator add nothing to the count.
  EXPECT_EQ(m.Count(), 4u);
}

TEST(Messages, ShowMsgReturnsTheButtonAndFormatFillsPlaceholders) {
  ScriptedScope s;
  TMessages m("Excl|Confirma a exclusão do registro?");
  // Queued before ShowMsg runs, because the scripted service answers at once from its queue
  // instead of waiting for a user.
  s.d.answerMessage(mrNo);
  EXPECT_EQ(m.ShowMsg("EXCL", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0), mrNo);
  ASSERT_EQ(s.d.messages(), std::vector<std::string>{"Confirma a exclusão do registro?"});
  EXPECT_EQ(s.d.shown[0].type, TMsgDlgType::mtConfirmation);
  // Arguments fill the %s places in order, and a doubled %% comes out as a single percent sign.
  EXPECT_EQ(FormatMsg("código '%s' em '%s' (100%%)", {"VND085", "/rel"}), "código 'VND085' em '/rel' (100%)");
  // With more placeholders than arguments, the spare one becomes empty text, so a short argument
  // list is not an error.
  EXPECT_EQ(FormatMsg("%s e %s", {"um"}), "um e ");
  EXPECT_THROW(m.LoadFromResource(":/nao/existe.txt"), std::runtime_error);
}

// ------------------------------------------------------------------ consistency functions

TEST(Consist, Ajusta) {
  // The code is trimmed first and then filled with zeros on the left: " 12 " becomes "12" and then
  // "0012". A blank code stays empty instead of turning into "0000", and a code already at or over
  // the width is returned uncut, as with "12345" at width 4 or "7" at width 0.
  struct Case {
    const char* code;
    int width;
    const char* expected;
  } cases[] = {
      {"1", 4, "0001"},      {"0012", 4, "0012"}, {"", 4, ""},   {"   ", 4, ""}, {" 12 ", 4, "0012"},
      {"12345", 4, "12345"}, {"A1", 3, "0A1"},    {"7", 1, "7"}, {"7", 0, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ajusta(c.code, c.width), c.expected) << c.code << "/" << c.width;
}

TEST(Consist, TextHelpersAndMasks) {
  EXPECT_TRUE(EmptyString(""));
  EXPECT_TRUE(EmptyString(" \t "));
  EXPECT_FALSE(EmptyString(" x "));
  EXPECT_EQ(AllTrim("\t a b  "), "a b");
  EXPECT_EQ(Replicate('z', 3), "zzz");
  // A negative count gives empty text, so a caller may pass a computed difference of lengths
  // without checking its sign.
  EXPECT_EQ(Replicate('z', -1), "");
  EXPECT_EQ(Replicate("ab", 2), "abab");
  // In these masks the part after the first semicolon is 0, meaning the dots, slash and dash are
  // not stored with the value; the last part is the blank shown where a digit is missing. An
  // unknown person type gives no mask at all.
  EXPECT_EQ(PictPess("F"), "999.999.999-99;0; ");
  EXPECT_EQ(PictPess("J"), "99.999.999/9999-99;0; ");
  EXPECT_EQ(PictPess(""), "");
  // The position counts from zero and the name matches in any case; -1 tells that the column is
  // absent, so callers must test for it before indexing.
  EXPECT_EQ(IndiceCol({"CDFILIAL", "NMFILIAL"}, "nmfilial"), 1);
  EXPECT_EQ(IndiceCol({"CDFILIAL"}, "CDLOJA"), -1);
}

TEST(Consist, SetChildEnabledLeavesTheContainer) {
  // Qt already treats the children of a disabled widget as disabled, so the box itself has to stay
  // enabled to show that the call worked on its contents. The button lies one level deeper, inside
  // another container, to cover more than direct children.
  QWidget box;
  auto* edit = new QLineEdit(&box);
  auto* inner = new QWidget(&box);
  auto* deep = new QPushButton(inner);
  SetChildEnabled(&box, false);
  EXPECT_TRUE(box.isEnabled());
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(deep->isEnabled());
  SetChildEnabled(&box, true);
  EXPECT_TRUE(deep->isEnabled());
}

TEST(Consist, ProductCodeStructure) {
  // The structure in force has levels of 2, 2, 3 and 4 digits, which gives the groups of the
  // picture.
  EXPECT_EQ(DBPict(0), "99.99.999.9999;0; ");
  EXPECT_EQ(GetTtNiveis(), 4);
  // TamAcNivel adds up the digits down to a level: 2, then 4, 7 and 11. Level 0 gives 0, and a
  // level past the last gives the full length, so 9 also returns 11.
  EXPECT_EQ(TamAcNivel(0), 0);
  EXPECT_EQ(TamAcNivel(1), 2);
  EXPECT_EQ(TamAcNivel(3), 7);
  EXPECT_EQ(TamAcNivel(4), 11);
  EXPECT_EQ(TamAcNivel(9), 11);
  // TamNivel is the width of the level alone, here 4, not the running total of 11.
  EXPECT_EQ(DBPictObj(0)->TamNivel(4), 4);
  // Changing the structure changes the picture and the level count together, since both are worked
  // out from the same list of widths.
  setProductCodeStructure({3, 3});
  EXPECT_EQ(DBPict(0), "999.999;0; ");
  EXPECT_EQ(DBPictObj(0)->GetTtNiveis(), 2);
  // A level of zero digits is refused, as two neighbouring levels would then end at the same
  // position.
  EXPECT_THROW(setProductCodeStructure({2, 0}), std::invalid_argument);
  // Puts the 2-2-3-4 structure back. It is shared by the whole process, and the ValidEx tests
  // below split their codes by it.
  setProductCodeStructure({2, 2, 3, 4});
  EXPECT_EQ(DBPictObj(0)->TamTotal(), 11);
}

TEST(Consist, MensErroShowsOnceAndAborts) {
  ScriptedScope s;
  // The message is shown first and EAbort is thrown afterwards, so the text is already recorded
  // when the exception arrives here.
  EXPECT_THROW(MensErro("Filial deve ser informada.", true), EAbort);
  ASSERT_EQ(s.d.shown.size(), 1u);
  EXPECT_EQ(s.d.shown[0].text, "Filial deve ser informada.");
  EXPECT_EQ(s.d.shown[0].type, TMsgDlgType::mtError);
  // Inside a handler the abort ends it quietly: still one message.
  EXPECT_FALSE(guarded([] { MensErro("Outra.", true); }));
  EXPECT_EQ(s.d.messages(), (std::vector<std::string>{"Filial deve ser informada.", "Outra."}));
}

namespace {
// A single data set shared by several tests, filled on first use and again if it has been closed.
// It holds one row for each level of the code, from 2 to 11 digits. The current row is shared too,
// so a test that depends on the position must call First() beforehand.
TClientDataSet& productList() {
  static TClientDataSet cds("cdsProduto");
  if (!cds.Active()) {
    DataPacket p;
    p.fields = {{"CDARVPROD", FieldType::String, 20}, {"NMPRODUTO", FieldType::String, 50}};
    p.rows = {{Variant("01"), Variant("Bebidas")},
              {Variant("0101"), Variant("Refrigerantes")},
              {Variant("0101001"), Variant("Cola")},
              {Variant("01010010001"), Variant("Cola lata")}};
    cds.setData(p);
  }
  return cds;
}
}  // namespace

TEST(Consist, ValidExChecksPictureLevelsAndList) {
  // ValidEx looks codes up through the data source, so moving to the row found is visible on
  // productList() itself.
  TDataSource src(&productList());
  // The code is passed by reference and comes back without its dots, even when refused. Its length
  // must end on a level: "01.01.001" becomes the 7 digits of three whole levels, while "010" has 3
  // digits and falls between 2 and 4. A blank code passes when veVazio is given and is refused in
  // the row without it.
  struct Case {
    std::string code;
    unsigned options;
    bool ok;
    std::string cleaned;
    std::string located;  // NMPRODUTO of the row the list is left on
  } cases[] = {
      {"01.01.001", veExiste, true, "0101001", "Cola"},
      {"01", veExiste, true, "01", "Bebidas"},
      {"01.01.001.0001", veExiste | veUltNivel, true, "01010010001", "Cola lata"},
      {"0101", veExiste | veUltNivel, false, "0101", ""},  // not of the last level
      {"02", veExiste, false, "02", ""},                   // not in the list
      {"02", 0, true, "02", ""},                           // picture only
      {"010", veExiste, false, "010", ""},                 // ends inside a level
      {"0A", 0, false, "0A", ""},                          // not digits
      {"", veExiste, false, "", ""},
      {" ", veVazio | veExiste, true, "", ""},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each case, so a dialog shown by one code cannot be counted against the
    // next.
    ScriptedScope s;
    std::string code = c.code;
    // Starts from "Bebidas", so finding the list on "Cola" or "Cola lata" afterwards proves that
    // ValidEx moved it.
    productList().First();
    bool ok = ValidEx(src, 0, code, c.options, "", false);
    EXPECT_EQ(ok, c.ok) << c.code;
    EXPECT_EQ(code, c.cleaned) << c.code;
    EXPECT_TRUE(s.d.shown.empty()) << c.code;  // showError = false: silent
    // An empty name means the case makes no claim about which row the list is left on.
    if (!c.located.empty()) {
      EXPECT_EQ(productList().FieldByName("NMPRODUTO").AsString(), c.located) << c.code;
    }
  }
  // With showError the refusal is a MensErro with the given text.
  ScriptedScope s;
  // "99" is well formed, a complete first level, so the refusal comes from the lookup in the list
  // and not from the picture.
  std::string code = "99";
  EXPECT_THROW(ValidEx(src, 0, code, veExiste, "Produto não cadastrado.", true), EAbort);
  EXPECT_EQ(s.d.messages(), std::vector<std::string>{"Produto não cadastrado."});
}

TEST(Consist, ValidExTakesGroupCodesOfAListOfSellableProducts) {
  // What the product lookups hold: the sellable products only (last level).
  TClientDataSet cds("cdsProdutoFilial");
  DataPacket p;
  p.fields = {{"CDARVPROD", FieldType::String, 20}, {"NMPRODUTO", FieldType::String, 50}};
  p.rows = {{Variant("01010010001"), Variant("Cola lata")},
            {Variant("01010020003"), Variant("Guaraná pet")},
            {Variant("02030010001"), Variant("Arroz 1kg")}};
  cds.setData(p);
  TDataSource src(&cds);
  // A group code passes when some listed product begins with it: "0101002" is covered by
  // 01010020003, while no product begins with "0101003". A code of the full 11 digits has no
  // longer code to begin, so it needs a row equal to itself.
  struct Case {
    const char* code;
    bool ok;
  } cases[] = {
      {"01", true},    {"0101", true},     {"0101001", true},      {"0101002", true},
      {"02", true},    {"0203001", true},  {"01010010001", true},  {"03", false},
      {"0102", false}, {"0101003", false}, {"01010010002", false},  // a sellable code must be in the list itself
  };
  for (const Case& c : cases) {
    ScriptedScope s;
    std::string code = c.code;
    EXPECT_EQ(ValidEx(src, 0, code, veExiste, "Produto não cadastrado.", false), c.ok) << c.code;
  }
  // The last-level option still refuses a group.
  std::string group = "0101";
  // "0101" passes veExiste through its products, so the false here is due to veUltNivel, which
  // asks for all 11 digits.
  EXPECT_FALSE(ValidEx(src, 0, group, veExiste | veUltNivel, "", false));
}

// ------------------------------------------------------------------ handler boundary

TEST(Guard, AbortIsSilentOtherErrorsShownOnce) {
  ScriptedScope s;
  // guarded returns true when the body runs to its end and false when anything is thrown. The
  // return value alone does not tell an abort from an error; the recorded messages do.
  EXPECT_FALSE(guarded([] { throw EAbort(); }));
  EXPECT_TRUE(s.d.shown.empty());
  EXPECT_FALSE(guarded([] { throw std::runtime_error("Falha de conexão"); }));
  ASSERT_EQ(s.d.shown.size(), 1u);
  EXPECT_EQ(s.d.shown[0].text, "Falha de conexão");
  EXPECT_EQ(s.d.shown[0].type, TMsgDlgType::mtError);
  // A thrown value that is not an exception carries no text, yet it is caught and still gives the
  // user one message.
  EXPECT_FALSE(guarded([] { throw 42; }));
  EXPECT_EQ(s.d.shown.size(), 2u);
  bool ran = false;
  EXPECT_TRUE(guarded([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(s.d.shown.size(), 2u);
}

TEST(Guard, ServerErrorIsShownByTheResultCheckOnly) {
  // The result checks reach the dialogs through the services set up here, so this comes before the
  // first reply is checked.
  installUiServices();
  ScriptedScope s;
  // CheckResultServ shows the server's text itself and then leaves by an exception. A single
  // recorded message means guarded recognises that exception as already shown and does not repeat
  // it.
  EXPECT_FALSE(guarded([] { CheckResultServ(RpcReply::failure("Filial bloqueada."), true, 0); }));
  ASSERT_EQ(s.d.messages(), std::vector<std::string>{"Filial bloqueada."});
  EXPECT_FALSE(s.d.shown[0].touch);
  // Emptied so that the touch variant's message is again at index 0.
  s.d.shown.clear();
  // The touch variant shows in touch size, also once.
  EXPECT_FALSE(guarded([] { TouchCheckResultServ(RpcReply::failure("Loja bloqueada."), true, 0); }));
  ASSERT_EQ(s.d.shown.size(), 1u);
  EXPECT_EQ(s.d.shown[0].text, "Loja bloqueada.");
  EXPECT_TRUE(s.d.shown[0].touch);
  // A successful reply passes straight through: the check hands back the value it carried and
  // shows nothing.
  RpcValue v = TouchCheckResultServ(RpcReply::success(RpcValue(std::string("ok"))), true, 0);
  EXPECT_TRUE(v == RpcValue(std::string("ok")));
}

TEST(Guard, UnansweredScriptedDialogFailsLoudly) {
  ScriptedScope s;
  // A keyboard or pick list with no queued answer throws, whereas the error messages in the other
  // tests are recorded without one. A dialog that a test did not expect therefore cannot pass as a
  // cancel.
  EXPECT_THROW(s.d.keyboard("", "Nome"), EUnexpectedDialog);
  TDataSource src;
  EXPECT_THROW(s.d.pickMany(src, "CDFILIAL", "Filial", {}, {}), EUnexpectedDialog);
}

// ------------------------------------------------------------------ touch functions

TEST(Touch, MensErroAndMessageAreTouchSize) {
  ScriptedScope s;
  EXPECT_THROW(TouchMensErro("Loja deve ser informada.", true), EAbort);
  // Queued after the error message has been shown, so that this answer is left for the question
  // that follows.
  s.d.answerMessage(mrYes);
  EXPECT_EQ(TouchMessageDlg("Deseja excluir o produto?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
  ASSERT_EQ(s.d.shown.size(), 2u);
  EXPECT_TRUE(s.d.shown[0].touch);
  EXPECT_EQ(s.d.shown[0].type, TMsgDlgType::mtError);
  EXPECT_TRUE(s.d.shown[1].touch);
}

TEST(Touch, KeyboardReturnsTypedTextOrKeepsItOnCancel) {
  ScriptedScope s;
  // Answers are used in the order they were queued. std::nullopt stands for a cancel, upon which
  // TecladoAlfanumerico returns the text it was given, here "CA".
  s.d.answerKeyboard(std::string("CAFE"));
  s.d.answerKeyboard(std::nullopt);
  EXPECT_EQ(TecladoAlfanumerico("CA", "Produto"), "CAFE");
  EXPECT_EQ(TecladoAlfanumerico("CA", "Produto"), "CA");
  ASSERT_EQ(s.d.shown.size(), 2u);
  EXPECT_EQ(s.d.shown[0].kind, "keyboard");
  EXPECT_EQ(s.d.shown[0].text, "Produto");
}

TEST(Touch, QtKeyboardTypesWhenItsKeysAreClicked) {
  // Built directly and not run as a modal dialog, so the keys can be clicked one after another
  // without a callback.
  TOnScreenKeyboard kbd("AB", "Nome do produto");
  EXPECT_EQ(kbd.lblCaption->text(), "Nome do produto");
  // Starting from "AB" the text grows to "ABC1 Z"; Apagar takes the Z off again and Ç ends it as
  // "ABC1 Ç". Keys are looked up by the face they show, so the special keys are found by their
  // Portuguese captions.
  for (const char* face : {"C", "1", "Espaço", "Z", "Apagar", "Ç"}) {
    QPushButton* k = kbd.key(QString::fromUtf8(face));
    ASSERT_NE(k, nullptr) << face;
    EXPECT_GE(k->minimumHeight(), 64);
    QTest::mouseClick(k, Qt::LeftButton);
  }
  EXPECT_EQ(kbd.text(), QString::fromUtf8("ABC1 Ç"));
  QTest::mouseClick(kbd.key("Limpar"), Qt::LeftButton);
  EXPECT_EQ(kbd.text(), "");
}

TEST(Touch, QtServiceKeyboardReturnsTextOnOkAndNothingOnCancel) {
  // With no scripted service installed, the call opens the real Qt keyboard and blocks until that
  // closes, which is why the clicks are made from the callback.
  setDialogService(nullptr);
  onNextModal([](QWidget* w) {
    auto* kbd = qobject_cast<TOnScreenKeyboard*>(w);
    ASSERT_NE(kbd, nullptr);
    QTest::mouseClick(kbd->key("X"), Qt::LeftButton);
    QTest::mouseClick(kbd->key("OK"), Qt::LeftButton);
  });
  // The trailing blank of the initial text is kept, so X lands after it.
  EXPECT_EQ(TecladoAlfanumerico("CAFE ", "Produto"), "CAFE X");
  onNextModal([](QWidget* w) {
    auto* kbd = qobject_cast<TOnScreenKeyboard*>(w);
    ASSERT_NE(kbd, nullptr);
    QTest::mouseClick(kbd->key("Y"), Qt::LeftButton);
    QTest::mouseClick(kbd->key("Cancelar"), Qt::LeftButton);
  });
  // The Y typed before Cancelar is dropped with the rest of the edit, and the caller gets its own
  // text back.
  EXPECT_EQ(TecladoAlfanumerico("CAFE", "Produto"), "CAFE");
}

// Enter (the main key and the keypad's) does what OK does; the accent keys type Portuguese words.
TEST(Touch, KeyboardEnterIsOkAndAccentKeysTypeAccentedLetters) {
  setDialogService(nullptr);
  // Qt reports the main key as Key_Return and the keypad's as Key_Enter with the keypad modifier,
  // so each needs its own pass.
  for (auto [key, mods] : {std::pair{Qt::Key_Return, Qt::NoModifier}, std::pair{Qt::Key_Enter, Qt::KeypadModifier}}) {
    // The pair's parts are copied into new captures because C++17 does not let a lambda capture
    // structured bindings directly.
    onNextModal([key = key, mods = mods](QWidget* w) {
      auto* kbd = qobject_cast<TOnScreenKeyboard*>(w);
      ASSERT_NE(kbd, nullptr);
      for (const char* face : {"Ã", "O"}) {
        QPushButton* k = kbd->key(QString::fromUtf8(face));
        // A plain check in place of ASSERT_NE: the keyboard has to be closed before leaving, or
        // the blocked TecladoAlfanumerico call would not return and the test would hang.
        if (!k) {
          ADD_FAILURE() << "no key " << face;
          kbd->reject();
          return;
        }
        EXPECT_GE(k->minimumWidth(), 72);
        EXPECT_GE(k->minimumHeight(), 64);
        QTest::mouseClick(k, Qt::LeftButton);
      }
      QTest::keyClick(kbd->edtTexto, key, mods);
      // Enter closed it: a keyboard still open is closed as a cancel, which the result shows.
      if (kbd->isVisible()) kbd->reject();
    });
    // A keyboard closed as a cancel would give back "FEIJ", so the full word proves both that the
    // accent key typed and that Enter accepted.
    EXPECT_EQ(TecladoAlfanumerico("FEIJ", "Produto"), QString::fromUtf8("FEIJÃO").toStdString()) << key;
  }
  // The case key turns the accented letters too.
  TOnScreenKeyboard kbd("F", "Produto");
  // Once lower case is on, the keys are found by their lower-case faces. The "F" already in the
  // text is left as it was, which gives "Feijão".
  kbd.setLowerCase(true);
  for (const char* face : {"e", "i", "j", "ã", "o"}) {
    ASSERT_NE(kbd.key(QString::fromUtf8(face)), nullptr) << face;
    QTest::mouseClick(kbd.key(QString::fromUtf8(face)), Qt::LeftButton);
  }
  EXPECT_EQ(kbd.text(), QString::fromUtf8("Feijão"));
}

TEST(Touch, ButtonActsOnItsLetterOnlyWhenEnabled) {
  QWidget screen;
  // The button takes its letter from the character after the ampersand, here the x and not the
  // leading E.
  auto* b = new TTouchButton(QStringLiteral("E&xcluir"), &screen);
  screen.show();
  int clicks = 0;
  QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
  EXPECT_EQ(b->Key(), QChar('X'));
  EXPECT_GE(b->minimumHeight(), 64);
  // Qt::Key_X has the code of the capital X, so these two calls cover the character in lower case
  // and the key code from an event. The return value tells the caller whether the key was used up.
  EXPECT_TRUE(b->handleKey('x'));
  EXPECT_TRUE(b->handleKey(Qt::Key_X));
  EXPECT_FALSE(b->handleKey('e'));
  b->setEnabled(false);
  EXPECT_FALSE(b->handleKey('x'));
  // Two clicks for the two accepted keys; the wrong letter and the disabled button returned false
  // without clicking.
  EXPECT_EQ(clicks, 2);
  b->setKey('S');
  b->setCaption(QStringLiteral("&Sair"));
  b->setEnabled(true);
  EXPECT_TRUE(b->handleKey('s'));
}

// A layout file builds the button with its parent only, then sets the caption with setText and
// the key and picture through properties.
TEST(Touch, ButtonFromALayoutTakesItsCaptionLetterKeyAndPicture) {
  QWidget screen;
  auto* caption = new TTouchButton(&screen);
  // setText has to pick up the letter as well, since this constructor was given no caption to read
  // it from.
  caption->setText(QStringLiteral("Auto&mático"));
  EXPECT_EQ(caption->Key(), QChar('M'));
  EXPECT_TRUE(caption->keyText().isEmpty());  // no key of its own: the caption's letter
  EXPECT_GE(caption->minimumWidth(), kTouchMinKey);
  EXPECT_GE(caption->minimumHeight(), kTouchMinKey);
  // Without a focus policy a tap on the button leaves the focus where it was, so the control the
  // user was working in keeps receiving the keys.
  EXPECT_EQ(caption->focusPolicy(), Qt::NoFocus);

  auto* search = new TTouchButton(&screen);
  // setProperty returns true when the name is a declared property of the class. With an undeclared
  // name Qt would store a dynamic property and return false, and the key would not change.
  EXPECT_TRUE(search->setProperty("key", QStringLiteral("f")));
  EXPECT_EQ(search->Key(), QChar('F'));
  search->setText(QStringLiteral("&Loja"));  // a key of its own outlives the caption's letter
  EXPECT_EQ(search->Key(), QChar('F'));
  EXPECT_TRUE(search->icon().isNull());
  // The picture is named by the enumerator of QStyle's standard icons, as text, because that is
  // what a layout file can hold.
  EXPECT_TRUE(search->setProperty("standardIcon", QStringLiteral("SP_ArrowLeft")));
  EXPECT_FALSE(search->icon().isNull());
  EXPECT_EQ(search->standardIcon(), QStringLiteral("SP_ArrowLeft"));
  // An unknown picture name throws, so a misspelt layout fails when it is built and does not show
  // a button without its icon.
  EXPECT_THROW(search->setStandardIcon(QStringLiteral("SP_NoSuchPicture")), std::invalid_argument);

  screen.show();
  int clicks = 0;
  QObject::connect(search, &QPushButton::clicked, [&] { ++clicks; });
  // While "f" is set as the key, the L of "&Loja" does nothing.
  EXPECT_FALSE(search->handleKey('l'));
  EXPECT_TRUE(search->handleKey('f'));
  search->setKeyText({});  // cleared: the caption's letter again
  EXPECT_TRUE(search->handleKey('l'));
  // One click from f and one from l after the key was cleared; the earlier l did not count.
  EXPECT_EQ(clicks, 2);
}

TEST(Touch, DisplayIsAFingerHighFramedValue) {
  QWidget screen;
  // The parent gets a known size before the display is created, so that "larger than 14" compares
  // against a fixed starting point.
  QFont f = screen.font();
  f.setPointSize(14);
  screen.setFont(f);
  auto* d = new TTouchDisplay(&screen);
  EXPECT_GE(d->minimumHeight(), kTouchMinKey);
  EXPECT_GT(d->font().pointSize(), 14);
  // A fixed vertical policy keeps a layout from stretching or squeezing the display, so the finger
  // height holds on any screen size.
  EXPECT_EQ(d->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_TRUE(d->styleSheet().contains(QStringLiteral("border")));
  d->setText(QStringLiteral("0001 - Filial"));
  screen.resize(400, 100);
  screen.show();
  EXPECT_GE(d->height(), kTouchMinKey);
}

TEST(Touch, KeyboardHasTheScreensCharactersAndLowerCase) {
  TOnScreenKeyboard kbd("", "Produtos por Loja");
  // Every key is big enough for a finger.
  for (QPushButton* k : kbd.findChildren<QPushButton*>()) {
    EXPECT_GE(k->minimumWidth(), kTouchMinKey) << k->text().toStdString();
    EXPECT_GE(k->minimumHeight(), kTouchMinKey) << k->text().toStdString();
  }
  // ASSERT_NE leaves this lambda and not the test, so a missing key is reported by its face and
  // the remaining keys are still pressed.
  auto press = [&](const char* face) {
    QPushButton* k = kbd.key(QString::fromUtf8(face));
    ASSERT_NE(k, nullptr) << face;
    QTest::mouseClick(k, Qt::LeftButton);
  };
  // "abc" and "ABC" switch the case and type nothing. Between them the letters must be asked for
  // in lower case, as key() compares with the face currently shown; digits and signs are found in
  // either state.
  for (const char* face : {"P", "D", "V", "abc", "a", "d", "m", "@", "l", "o", "j", "a", ".", "c", "o",
                           "m", ",", "ç", "ABC", "X", ":", "9", "1", "0", "0", "_", "'", "/", "-"})
    press(face);
  EXPECT_EQ(kbd.text(), QString::fromUtf8("PDVadm@loja.com,çX:9100_'/-"));
  EXPECT_FALSE(kbd.lowerCase());
  EXPECT_EQ(kbd.key("a"), nullptr);  // upper case again: the letters show upper-case faces
  EXPECT_NE(kbd.key("A"), nullptr);
}

TEST(Touch, ScreenShowsItsPictureOnlyWhenTheFileExists) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const QString dir = QDir::tempPath() + "/vnd_touch_" + QString::number(QCoreApplication::applicationPid());
  QDir().mkpath(dir);
  const QString png = dir + "/fundo.png";
  // A single flat colour, so the pixel checked below is the same however the 40 by 30 picture is
  // scaled to the screen.
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(QColor(200, 30, 30));
  ASSERT_TRUE(img.save(png));
  QFile bad(dir + "/fundo.txt");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a picture");
  bad.close();

  TfrmTouch screen;
  screen.resize(200, 150);
  EXPECT_TRUE(screen.setBackgroundPicture(png.toStdString()));
  EXPECT_TRUE(screen.backgroundShown());
  QImage shot = screen.grab().toImage();
  // The middle of the 200 by 150 screen. Reading a drawn pixel shows that the picture is painted
  // and not merely loaded.
  EXPECT_EQ(QColor(shot.pixel(100, 75)), QColor(200, 30, 30));
  // Four ways to have no picture: an empty name, a missing file, a file that is not an image, and
  // a folder. The good picture is still up when the loop starts, so the first failure must also
  // take it down.
  for (const QString& none : {QString(), dir + "/nao_existe.png", bad.fileName(), dir}) {
    ScriptedScope s;  // any dialog would fail the test
    EXPECT_FALSE(screen.setBackgroundPicture(none.toStdString())) << none.toStdString();
    EXPECT_FALSE(screen.backgroundShown());
    EXPECT_NE(QColor(screen.grab().toImage().pixel(100, 75)), QColor(200, 30, 30));
    EXPECT_TRUE(s.d.shown.empty());
  }
  QDir(dir).removeRecursively();
}

TEST(Touch, ScreenKeysEscLeavesAltF4SwallowedLettersPressButtons) {
  for (bool noAltF4 : {false, true}) {
    auto* screen = new TfrmTouch;
    screen->setNoAltF4(noAltF4);
    auto* excluir = new TTouchButton(QStringLiteral("E&xcluir"), screen);
    auto* editar = new TTouchButton(QStringLiteral("&Editar"), screen);
    // A focused edit would normally take typed letters as text, which makes it the hard case: the
    // screen has to see the key before the control does.
    auto* grid = new QLineEdit(screen);  // a focused control inside the screen
    // The widgets are moved apart because children without a layout would otherwise all sit in the
    // same corner.
    grid->move(0, 80);
    editar->move(120, 0);
    int excl = 0, edit = 0;
    // onClick runs the handler inside the boundary, so the exception thrown by the second one
    // becomes a message and does not escape into Qt's event loop.
    screen->onClick(excluir, [&] { ++excl; });
    screen->onClick(editar, [&] {
      ++edit;
      throw std::runtime_error("falhou");  // a failing handler is caught at the boundary
    });
    screen->show();
    // Focus is given once the window is really on screen, since keys sent earlier might not reach
    // the focused control as they would for a user.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    grid->setFocus();
    {
      ScriptedScope s;
      QTest::keyClick(grid, Qt::Key_X);
      QTest::keyClick(grid, Qt::Key_X, Qt::AltModifier);  // whatever modifier is held
      QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
      // X alone and Alt+X each press the button, so a held modifier does not turn the letter into
      // something else.
      EXPECT_EQ(excl, 2);
      EXPECT_EQ(edit, 1);
      EXPECT_EQ(s.d.messages(), std::vector<std::string>{"falhou"});
      EXPECT_TRUE(grid->text().isEmpty());  // the letters went to the buttons, not the edit
      excluir->setEnabled(false);
      QTest::keyClick(grid, Qt::Key_X);
      EXPECT_EQ(excl, 2);
      EXPECT_EQ(grid->text(), "x");  // a disabled button's letter is an ordinary key
    }
    QTest::keyClick(grid, Qt::Key_F4, Qt::AltModifier);
    screen->close();  // what the window manager does on Alt+F4 or the close box
    QApplication::processEvents();
    // The same close request ends an ordinary screen and is ignored by one with NoAltF4 set, so
    // visibility afterwards equals the flag.
    EXPECT_EQ(screen->isVisible(), noAltF4);
    EXPECT_EQ(bool(screen->windowFlags() & Qt::WindowCloseButtonHint), !noAltF4);
    // No window manager frame either, so no close box that would do nothing can be drawn.
    EXPECT_EQ(bool(screen->windowFlags() & Qt::FramelessWindowHint), noAltF4);
    // Esc stays a way out even when closing is blocked, and it ends the dialog as Rejected so the
    // caller sees a cancel.
    if (noAltF4) {
      QTest::keyClick(grid, Qt::Key_Escape);
      EXPECT_FALSE(screen->isVisible());
      EXPECT_EQ(screen->result(), QDialog::Rejected);
    }
    // The screen was created without a parent, so nothing else would free it; its buttons and edit
    // go with it.
    delete screen;
  }
  // EscLeaves off: Esc does nothing.
  TfrmTouch stay;
  stay.EscLeaves = false;
  stay.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stay));
  QTest::keyClick(&stay, Qt::Key_Escape);
  EXPECT_TRUE(stay.isVisible());
}

TEST(Touch, TradRunsTextsThroughTheTable) {
  QWidget screen;
  screen.setWindowTitle("Filial");
  auto* l = new QLabel("Loja", &screen);
  auto* b = new QPushButton("Sair", &screen);
  Trad(&screen);  // empty table: identity
  EXPECT_EQ(l->text(), "Loja");
  // Trad replaces the texts on the widgets themselves, including the window title. The label
  // therefore keeps "Tienda" after the table is emptied two lines below.
  setTranslationTable({{"Loja", "Tienda"}, {"Filial", "Sucursal"}});
  Trad(&screen);
  setTranslationTable({});
  EXPECT_EQ(l->text(), "Tienda");
  EXPECT_EQ(screen.windowTitle(), "Sucursal");
  EXPECT_EQ(b->text(), "Sair");
}

// ------------------------------------------------------------------ Qt dialogs

TEST(QtDialogs, MessageHasPortugueseButtonsAndReturnsThePressedOne) {
  setDialogService(nullptr);
  QStringList faces;
  onNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    for (auto* b : box->buttons()) faces << b->text();
    // The button is found by its face because the order of buttons in a QMessageBox depends on the
    // platform's style.
    for (auto* b : box->buttons())
      if (b->text() == QString::fromUtf8("Não")) b->click();
  });
  EXPECT_EQ(dialogs().message("Confirma?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
  EXPECT_TRUE(faces.contains("Sim"));
  EXPECT_TRUE(faces.contains(QString::fromUtf8("Não")));
  onNextModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    for (auto* b : box->buttons()) EXPECT_GE(b->minimumHeight(), 64);  // touch size
    box->buttons().front()->click();
  });
  // The last argument asks for touch size. With mbOK alone there is a single button, so pressing
  // the first one is enough.
  EXPECT_EQ(dialogs().message("Erro", TMsgDlgType::mtError, mbOK, true), mrOk);
}

// Every part of the string shows whole on a line of its own; only the password is masked, also
// in the whole text shown under the parts.
TEST(QtDialogs, ConnectionStringShowsEveryPartAndMasksOnlyThePassword) {
  setDialogService(nullptr);
  // In the second case User and Password are offered as empty lines although the string lacks
  // them; once edited, Password is added and the empty User is left out. In the URL case the
  // password is taken out of the address and put back after the user name on joining. The preview
  // shows eight asterisks for a password of seven letters, so it does not give away the length.
  struct Case {
    std::string initial;
    std::vector<std::pair<std::string, std::string>> shown;  // part, value (visible unless Password)
    std::string newPassword, result, preview;
  } cases[] = {
      {"Driver=SQLite;Database=/srv/pdv/caixa01.db;User=pdv;Password=alterar;",
       {{"Driver", "SQLite"}, {"Database", "/srv/pdv/caixa01.db"}, {"User", "pdv"}, {"Password", "alterar"}},
       "novo",
       "Driver=SQLite;Database=/srv/pdv/caixa01.db;User=pdv;Password=novo;",
       "Driver=SQLite;Database=/srv/pdv/caixa01.db;User=pdv;Password=********;"},
      {"Driver=SQLite;Database=/srv/pdv/caixa02.db;",
       {{"Driver", "SQLite"}, {"Database", "/srv/pdv/caixa02.db"}, {"User", ""}, {"Password", ""}},
       "s3",
       "Driver=SQLite;Database=/srv/pdv/caixa02.db;Password=s3;",
       "Driver=SQLite;Database=/srv/pdv/caixa02.db;"},
      {"postgresql://u:segredo@h/db",
       {{"Endereço", "postgresql://u@h/db"}, {"Password", "segredo"}},
       "outro",
       "postgresql://u:outro@h/db",
       "postgresql://u:********@h/db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial);
    std::vector<std::pair<std::string, std::string>> seen;
    std::vector<std::string> masked;
    QString preview;
    onNextModal([&](QWidget* w) {
      for (QLineEdit* e : w->findChildren<QLineEdit*>()) {
        // The part's name follows the fixed prefix of the edit's object name, so cutting the
        // prefix gives the key to compare.
        const std::string key = e->objectName().mid(QStringLiteral("edtParte_").size()).toStdString();
        seen.emplace_back(key, e->text().toStdString());
        if (e->echoMode() == QLineEdit::Password) masked.push_back(key);
      }
      // Read before the new password is typed, so the expected preview belongs to the initial
      // string. That is why the second case has no Password in it.
      if (auto* l = w->findChild<QLabel*>("lblConexao")) preview = l->text();
      if (auto* pw = w->findChild<QLineEdit*>("edtParte_Password")) pw->setText(QString::fromStdString(c.newPassword));
      w->findChild<QDialogButtonBox*>()->buttons().front()->click();
    });
    auto s = dialogs().connectionString(c.initial);
    EXPECT_EQ(seen, c.shown);
    // Comparing the whole list of masked edits also catches a part that is hidden without being
    // the password.
    EXPECT_EQ(masked, std::vector<std::string>{"Password"});
    EXPECT_EQ(preview.toStdString(), "Texto de conexão: " + c.preview);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, c.result);
  }
  // The parts and back give the string again.
  for (const char* text : {"Driver=SQLite;Database=/a b/c.db;User=pdv;Password=x;y;", "postgresql://u:p@h:5432/db",
                           "postgresql://h/db", "Provider=SQLOLEDB;Data Source=srv;Pwd=abc;"})
    EXPECT_EQ(joinConnectionString(splitConnectionString(text)), text) << text;
  // The scripted service never records the secret.
  ScriptedScope sc;
  // Both the initial string and the answer contain a secret, while the recorded text stays empty.
  sc.d.answerConnectionString(std::string("postgresql://u:segredo@h/db"));
  sc.d.connectionString("sqlite:/tmp/segredo.db");
  EXPECT_EQ(sc.d.shown[0].text, "");
}

TEST(QtDialogs, PickRowLeavesTheDataSetOnThePickedRow) {
  setDialogService(nullptr);
  TDataSource src(&productList());
  // Puts the list on "Bebidas", so ending on "Cola lata" shows that the pick moved the data set.
  productList().First();
  onNextModal([](QWidget* w) {
    auto* filter = w->findChild<QLineEdit*>("edtFiltro");
    ASSERT_NE(filter, nullptr);
    // No row is selected by hand: accepting takes the row the filter left, so the dialog must keep
    // a current row as the list shrinks.
    filter->setText("lata");  // one row left
    w->findChild<QDialogButtonBox*>()->buttons().at(0)->click();
  });
  EXPECT_TRUE(dialogs().pickRow(src, "Produto", {{"CDARVPROD", "Código"}, {"NMPRODUTO", ""}}));
  EXPECT_EQ(productList().FieldByName("NMPRODUTO").AsString(), "Cola lata");
}

TEST(QtDialogs, PickRowArrowsTypedInTheFilterMoveThroughTheList) {
  setDialogService(nullptr);
  TDataSource src(&productList());
  productList().First();
  onNextModal([](QWidget* w) {
    auto* filter = w->findChild<QLineEdit*>("edtFiltro");
    ASSERT_NE(filter, nullptr);
    filter->setFocus();
    filter->setText("cola");  // "Cola" and "Cola lata"
    // The focus stays in the filter line, so the dialog has to pass Down on to the list. It goes
    // from "Cola" to "Cola lata", and Return then accepts that row.
    QTest::keyClick(filter, Qt::Key_Down);
    QTest::keyClick(filter, Qt::Key_Return);
  });
  EXPECT_TRUE(dialogs().pickRow(src, "Produto", {{"CDARVPROD", "Código"}, {"NMPRODUTO", ""}}));
  EXPECT_EQ(productList().FieldByName("NMPRODUTO").AsString(), "Cola lata");
}

// A touch on the touch list's filter line opens the on-screen keyboard; the list follows each key
// typed on it (case and accents ignored), OK keeps the filter, Cancelar puts the old one back.
TEST(QtDialogs, TouchPickFilterOpensTheKeyboardAndTheListFollowsItsKeys) {
  setDialogService(nullptr);
  TClientDataSet cds("cdsListaProduto");
  DataPacket p;
  p.fields = {{"CDARVPROD", FieldType::String, 20}, {"NMPRODUTO", FieldType::String, 50}};
  // "Feijoada" shares "feijo" but not "feija" with the others, so it separates a real match from
  // one that ignores too much.
  p.rows = {{Variant("0101001"), Variant("Feijão Carioca")},
            {Variant("0101002"), Variant("Feijoada")},
            {Variant("0101003"), Variant("Arroz Branco")},
            {Variant("0101004"), Variant("FEIJÃO PRETO")}};
  cds.setData(p);
  TDataSource src(&cds);
  // The faces and the exit key go in; the rows and the filter text are filled in by the callback
  // and checked after the dialog has closed.
  struct Run {
    QStringList faces;  // pressed on the keyboard
    QString exit;       // "OK" or "Cancelar"
    QStringList rowsWhileTyping, rowsAfter;
    QString filterAfter;
  };
  auto names = [](QTableView* view) {
    QStringList n;
    for (int r = 0; r < view->model()->rowCount(); ++r) n << view->model()->index(r, 1).data().toString();
    return n;
  };
  auto run = [&](Run& r) {
    onNextModal([&](QWidget* w) {
      auto* filter = w->findChild<QLineEdit*>("edtFiltro");
      auto* view = w->findChild<QTableView*>("dbgLista");
      ASSERT_NE(filter, nullptr);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(filter->placeholderText(), "Filtrar...");
      EXPECT_GE(filter->height(), kTouchMinKey);
      bool keyboard = false;
      // The click on the filter does not return until the keyboard has closed, so the keys cannot
      // be pressed after it. A timer fires inside the keyboard's own event loop and does the
      // typing from there.
      QTimer poll;  // lives while the finger's touch runs (the keyboard's modal loop inside it)
      poll.setInterval(5);
      QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* kbd = qobject_cast<TOnScreenKeyboard*>(QApplication::activeModalWidget());
        // Until the keyboard opens, the active modal window is the pick list itself; the cast then
        // gives null and the next tick tries again.
        if (!kbd) return;
        // Stopped before any key is pressed, so that events handled during the clicks cannot start
        // the typing a second time.
        poll.stop();
        keyboard = true;
        for (const QString& f : r.faces) {
          if (!kbd->key(f)) {
            ADD_FAILURE() << "no key " << f.toStdString();
            kbd->reject();
            return;
          }
          QTest::mouseClick(kbd->key(f), Qt::LeftButton);
        }
        // Taken while the keyboard is still open, to show that the list follows each key and does
        // not wait for OK.
        r.rowsWhileTyping = names(view);
        QTest::mouseClick(kbd->key(r.exit), Qt::LeftButton);
      });
      poll.start();
      QTest::mouseClick(filter, Qt::LeftButton);  // the finger on "Filtrar..."
      QApplication::processEvents();
      // Without this, a touch that opened no keyboard would leave the rows unfiltered and the
      // cause unclear.
      EXPECT_TRUE(keyboard);
      r.rowsAfter = names(view);
      r.filterAfter = filter->text();
      for (auto* b : w->findChild<QDialogButtonBox*>()->buttons())
        if (b->text() == "OK") b->click();
    });
    return dialogs().pickRow(src, "Produto inicial", {}, true);
  };
  // "abc" switches to lower case and types nothing. The rest spells "feijao", which matches
  // "Feijão Carioca" and "FEIJÃO PRETO" but not "Feijoada".
  Run ok{{"abc", "f", "e", "i", "j", "a", "o"}, "OK"};
  EXPECT_TRUE(run(ok));
  EXPECT_EQ(ok.rowsWhileTyping, (QStringList{QString::fromUtf8("Feijão Carioca"), QString::fromUtf8("FEIJÃO PRETO")}));
  EXPECT_EQ(ok.rowsAfter, ok.rowsWhileTyping);
  EXPECT_EQ(ok.filterAfter, "feijao");
  EXPECT_EQ(cds.FieldByName("NMPRODUTO").AsString(), "Feijão Carioca");  // the first row left
  // Cancelar closes the keyboard and not the list. The old empty filter brings all four rows back,
  // and the list's own OK still makes the pick succeed.
  Run cancel{{"A", "R", "R"}, "Cancelar"};
  EXPECT_TRUE(run(cancel));
  EXPECT_EQ(cancel.rowsWhileTyping, QStringList{"Arroz Branco"});
  EXPECT_EQ(cancel.filterAfter, "");
  EXPECT_EQ(cancel.rowsAfter.size(), 4);
}

// A masked code is found typed as the list shows it or as it is stored.
TEST(QtDialogs, PickFilterFindsAMaskedCodeAsShownAndAsStored) {
  setDialogService(nullptr);
  TClientDataSet cds("cdsListaProduto");
  DataPacket p;
  p.fields = {{"CDARVPROD", FieldType::String, 20}, {"NMPRODUTO", FieldType::String, 50}};
  p.rows = {{Variant("0101001"), Variant("Arroz")}, {Variant("0101002"), Variant("Feijão")}};
  cds.setData(p);
  // The mask gives 0101002 the shown form 01.01.002, so stored and displayed text differ and the
  // filter has to try both.
  cds.FieldByName("CDARVPROD").EditMask = "99.99.999;0; ";
  TDataSource src(&cds);
  for (const char* typed : {"01.01.002", "0101002"}) {
    QStringList left;
    onNextModal([&](QWidget* w) {
      w->findChild<QLineEdit*>("edtFiltro")->setText(QString::fromUtf8(typed));
      auto* view = w->findChild<QTableView*>("dbgLista");
      for (int r = 0; r < view->model()->rowCount(); ++r) left << view->model()->index(r, 0).data().toString();
      w->findChild<QDialogButtonBox*>()->buttons().at(0)->click();
    });
    EXPECT_TRUE(dialogs().pickRow(src, "Produto", {}, true)) << typed;
    // The row left shows the masked code in both runs, whichever form was typed.
    EXPECT_EQ(left, QStringList{"01.01.002"}) << typed;
    EXPECT_EQ(cds.FieldByName("NMPRODUTO").AsString(), "Feijão") << typed;
  }
}

// A question can name its default button: Enter answers it.
TEST(QtDialogs, TouchQuestionDefaultsToTheButtonItNames) {
  setDialogService(nullptr);
  QString def;
  onNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    if (box->defaultButton()) def = box->defaultButton()->text();
    // Sent to the box and not to a button, so the answer comes from the default button.
    QTest::keyClick(box, Qt::Key_Return);
    if (box->isVisible()) box->reject();
  });
  // The fourth argument names No as the default, so Enter on this question gives mrNo and the
  // product is not deleted by a stray key.
  EXPECT_EQ(TouchMessageDlg("Deseja excluir o produto 01.01 Arroz?", TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo),
            mrNo);
  EXPECT_EQ(def, QString::fromUtf8("Não"));
}

// The multi-pick list opens with the given keys marked; what the user adds is marked with them.
TEST(QtDialogs, PickManyStartsWithTheGivenKeysMarked) {
  setDialogService(nullptr);
  TClientDataSet caixas("adqPesqCaixa");
  DataPacket p;
  p.fields = {{"CDCAIXA", FieldType::String, 3}, {"NMCAIXA", FieldType::String, 30}};
  p.rows = {{"002", "Caixa 2"}, {"003", "Caixa 3"}, {"004", "Caixa 4"}, {"005", "Caixa 5"}};
  caixas.setData(p);
  TDataSource src(&caixas);
  QStringList marcadas;
  onNextModal([&](QWidget* w) {
    auto* view = w->findChild<QTableView*>("dbgLista");
    ASSERT_NE(view, nullptr);
    auto* model = view->model();
    // The mark is the check state of the first column, the same role that is written below to tick
    // a row as a user would.
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
        marcadas << model->index(r, 0).data().toString();
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->index(r, 0).data().toString() == "004")
        model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
    for (auto* b : w->findChild<QDialogButtonBox*>()->buttons())
      if (b->text() == "OK") b->click();
  });
  std::string lista;
  // The keys are given as 003 and 002, yet the result follows the order of the list. It has a
  // comma at both ends, so a code can be searched for as ",003," without matching part of another.
  EXPECT_TRUE(PesquisaLista(src, "CDCAIXA", "Caixa", false, lista, {"003", "002"}));
  EXPECT_EQ(marcadas, (QStringList{"002", "003"}));
  EXPECT_EQ(lista, ",002,003,004,");
}

// ------------------------------------------------------------------ busy indicator

TEST(Busy, NestedShowsAreCountedAndTheOverlayCoversTheMainWindow) {
  installUiServices();
  QMainWindow main;
  main.resize(640, 480);
  main.show();
  // The overlay is placed on the window registered here, so this must come before the first
  // BusyScope.
  setMainWindow(&main);
  {
    BusyScope outer(0);
    QWidget* overlay = qtBusyIndicator().overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->parentWidget(), &main);
    // The overlay is a child of the main window, so its geometry is in that window's coordinates
    // and equals rect() when it covers all of it.
    EXPECT_EQ(overlay->geometry(), main.rect());
    // The exception leaves the inner scope early. The depth falls from 2 to 1 all the same,
    // because the destructor does the hide and runs while the stack unwinds.
    try {
      BusyScope inner(1);
      EXPECT_EQ(qtBusyIndicator().depth(), 2);
      throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(qtBusyIndicator().depth(), 1);
    EXPECT_TRUE(overlay->isVisible());  // still inside the outer pair
  }
  EXPECT_EQ(qtBusyIndicator().depth(), 0);
  EXPECT_FALSE(qtBusyIndicator().overlay()->isVisible());
  DeactiveShowAvi();  // an unpaired hide does not go below zero
  EXPECT_EQ(qtBusyIndicator().depth(), 0);
  // The window is local to this test, so the registered pointer is cleared before the window is
  // destroyed.
  setMainWindow(nullptr);
}

// ------------------------------------------------------------------ settings

TEST(Platform, SettingsAndBeforeConnect) {
  PlatformSettings s;
  s.webUrl = "srv.local";
  s.webPort = 8085;
  s.token = "tok";
  s.branch = "0001";
  s.branchName = "Matriz";
  s.bindBranch = true;
  // The settings are replaced as a whole, and the functions checked below read from what was set
  // last.
  setPlatformSettings(s);
  EXPECT_EQ(WebURL(), "srv.local");
  EXPECT_EQ(WebPort(), 8085);
  EXPECT_EQ(FiliProc(), "0001");
  EXPECT_EQ(NomeFiliProc(), "Matriz");
  EXPECT_TRUE(ModuFili());
  TNetConnection c("Vnd08500.rdmParGeral");
  // Copies host, port and token from the settings into the connection, so it has to run before the
  // connection is opened.
  NetBeforeConnect(c);
  EXPECT_EQ(c.Host, "srv.local");
  EXPECT_EQ(c.Port, 8085);
  EXPECT_EQ(c.Token, "tok");
  // Back to default values, so that no later test sees this host, token or branch.
  setPlatformSettings({});
}

TEST(QtDialogs, PickListColumnsAreSizedToTheirContentAndShowMasks) {
  setDialogService(nullptr);
  TClientDataSet clients("qryCliente");
  DataPacket p;
  p.fields = {{"CDCLIENTE", FieldType::String, 11},
              {"IDTPPESSOA", FieldType::String, 1},
              {"NRINSJURCLIE", FieldType::String, 14},
              {"NMRAZSOCCLIE", FieldType::String, 40}};
  p.rows = {{"00000000001", "J", "12345678000190", "Comercial de Alimentos Sabor do Campo Ltda"},
            {"00000000002", "F", "12345678901", "Maria"}};
  clients.setData(p);
  // The mask makes the shown number longer than the stored one, 18 characters for 14 digits, so a
  // width taken from the raw value would be too small.
  clients.FieldByName("NRINSJURCLIE").EditMask = "99.999.999/9999-99;0;_";
  TDataSource src(&clients);
  std::vector<std::pair<int, int>> widths;  // column width, width of its widest text
  QString shownNumber;
  onNextModal([&](QWidget* w) {
    auto* view = w->findChild<QTableView*>("dbgLista");
    ASSERT_NE(view, nullptr);
    const QFontMetrics fm = view->fontMetrics();
    for (int c = 0; c < view->model()->columnCount() - 1; ++c) {  // the last stretches
      // The heading counts as well as the cells: for "Tipo" it is wider than the single letters
      // under it.
      int widest = fm.horizontalAdvance(view->model()->headerData(c, Qt::Horizontal).toString());
      for (int r = 0; r < view->model()->rowCount(); ++r)
        widest = std::max(widest, fm.horizontalAdvance(view->model()->index(r, c).data().toString()));
      widths.emplace_back(view->columnWidth(c), widest);
    }
    shownNumber = view->model()->index(0, 2).data().toString();
    w->findChild<QDialogButtonBox*>()->buttons().at(0)->click();
  });
  EXPECT_TRUE(dialogs().pickRow(
      src, "Cliente",
      {{"CDCLIENTE", "Código"}, {"IDTPPESSOA", "Tipo"}, {"NRINSJURCLIE", "CNPJ/CPF"}, {"NMRAZSOCCLIE", "Nome"}}));
  // Four columns less the last one, which stretches over the space left and so says nothing about
  // its content.
  ASSERT_EQ(widths.size(), 3u);
  for (auto [width, widest] : widths) EXPECT_GE(width, widest);
  // The one-letter column takes no more than it needs.
  EXPECT_LT(widths[1].first, widths[0].first);
  EXPECT_EQ(shownNumber.toStdString(), "12.345.678/0001-90");
}

TEST(Translation, TheTableLoadedFromAFileTranslatesAScreen) {
  const std::string path = ::testing::TempDir() + "/vnd-trad-" + std::to_string(::getpid()) + ".txt";
  {
    // The block closes the stream, which writes the text out before the table is loaded. The text
    // has a comment, a blank line and a CRLF ending, each of which the loader has to cope with.
    std::ofstream out(path);
    out << "# telas de toque\nProduto|Artículo\r\nSair|Salir\n\nLoja|Tienda\n";
  }
  std::string error;
  ASSERT_TRUE(LoadTranslationTable(path, error)) << error;
  QWidget screen;
  screen.setWindowTitle("Loja");
  auto* label = new QLabel("Produto", &screen);
  auto* button = new QPushButton("Sair", &screen);
  auto* untouched = new QLabel("Preço", &screen);
  Trad(&screen);
  EXPECT_EQ(screen.windowTitle().toStdString(), "Tienda");
  EXPECT_EQ(label->text().toStdString(), "Artículo");
  EXPECT_EQ(button->text().toStdString(), "Salir");
  EXPECT_EQ(untouched->text().toStdString(), "Preço");  // texts not in the table stay

  {
    // Opening the stream again empties the file, so the bad line is now the second.
    std::ofstream out(path);
    out << "Produto|Artículo\nlinha sem separador\n";
  }
  EXPECT_FALSE(LoadTranslationTable(path, error));
  // The error names the file and the line, counted from 1, and the form that was expected, so
  // whoever edits the file can find the place.
  EXPECT_EQ(error, path + ", linha 2: esperado \"texto|tradução\"");
  EXPECT_FALSE(LoadTranslationTable(path + ".nada", error));
  EXPECT_EQ(error, "não foi possível ler o arquivo de tradução " + path + ".nada");
  std::remove(path.c_str());
  setTranslationTable({});
}

// ------------------------------------------------------------------ screen data

TEST(ScreenResources, FieldSettingsDeclareEachLineOnItsDataSet) {
  TClientDataSet produtos("cdsProdutos"), lojas("cdsLojas");
  // The parts are data set, field, label, mask and flags. Parts at the end may be left out, as in
  // the line for cdsLojas, and flags are joined by commas. The mask has semicolons of its own,
  // which is why the parts are split at the bar. Both data sets are still closed here: the
  // settings themselves create the fields.
  vnd::screen::applyFieldSettings(
      "# comment\r\n"
      "\n"
      "cdsProdutos|CDPRODUTO|Código||hidden\r\n"
      "cdsProdutos|CDARVPROD|Código|99.99;0; |required\n"
      "cdsLojas|CDLOJA\n"
      "cdsProdutos|NMPRODUTO|Nome||readonly,required\n",
      {&produtos, &lojas});
  struct Case {
    TClientDataSet* ds;
    const char* field;
    const char* label;
    const char* mask;
    bool visible, required, readOnly;
  } cases[] = {
      {&produtos, "CDPRODUTO", "Código", "", false, false, false},
      {&produtos, "CDARVPROD", "Código", "99.99;0; ", true, true, false},
      {&produtos, "NMPRODUTO", "Nome", "", true, true, true},
      {&lojas, "CDLOJA", "", "", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField& f = c.ds->FieldByName(c.field);
    EXPECT_EQ(f.DisplayLabel, c.label);
    EXPECT_EQ(f.EditMask, c.mask);
    EXPECT_EQ(f.Visible, c.visible);
    EXPECT_EQ(f.Required, c.required);
    EXPECT_EQ(f.ReadOnly, c.readOnly);
  }
  EXPECT_EQ(lojas.FieldByName("CDLOJA").DisplayName(), "CDLOJA");  // an empty label keeps the name
  // The settings hold across a load of the packet.
  DataPacket p;
  // The packet brings the fields in another order than they were declared, so the settings must be
  // matched by name for the checks below to hold.
  p.fields = {{"NMPRODUTO", FieldType::String, 50},
              {"CDARVPROD", FieldType::String, 20},
              {"CDPRODUTO", FieldType::String, 10}};
  p.rows = {{Variant("Arroz"), Variant("0101"), Variant("1")}};
  produtos.setData(p);
  ASSERT_TRUE(produtos.Active());
  EXPECT_EQ(produtos.FieldByName("CDARVPROD").EditMask, "99.99;0; ");
  EXPECT_FALSE(produtos.FieldByName("CDPRODUTO").Visible);
}

TEST(ScreenResources, BadLineUnknownDataSetAndMissingResourceAreErrors) {
  TClientDataSet produtos("cdsProdutos");
  // The first line names no field, and the second names a data set that was not passed in. Both
  // throw, so a mistake in the resource cannot leave a field without its settings unnoticed.
  for (const char* text : {"cdsProdutos\n", "cdsOutro|CDPRODUTO|Código||\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(vnd::screen::applyFieldSettings(text, {&produtos}), std::runtime_error);
  }
  // An empty lookup function must also end in a runtime_error. Calling it unchecked would throw
  // std::bad_function_call, which is not of that type and would fail this test.
  EXPECT_THROW(vnd::screen::applyFieldSettings("cdsProdutos|CDPRODUTO\n",
                                               std::function<TDataSet*(const std::string&)>()),
               std::runtime_error);
  EXPECT_THROW(vnd::screen::loadResourceText(":/no/such/fields.txt"), std::runtime_error);
  // Loads from an ordinary file, so the loader is shown to take disk paths as well as resource
  // paths.
  const QString path =
      QDir::temp().filePath(QStringLiteral("vnd_screen_resources_%1.txt").arg(QCoreApplication::applicationPid()));
  {
    // Closed at the end of the block, so the text is on disk before it is read back.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("cdsProdutos|NMPRODUTO|Descrição||\n");
  }
  const std::string text = vnd::screen::loadResourceText(path.toUtf8().constData());
  QFile::remove(path);
  // The accented label comes through unchanged, which shows that the text stays UTF-8 from the
  // file to the field.
  vnd::screen::applyFieldSettings(text, {&produtos});
  EXPECT_EQ(produtos.FieldByName("NMPRODUTO").DisplayLabel, "Descrição");
}
