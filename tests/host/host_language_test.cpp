// The host in Portuguese: Qt's own dialogs and menus, and --open's answers.
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/host_setup.h"
#include "host/open_entry.h"
#include "host_support.h"

namespace {

// Returns the action texts as the user reads them, ready to compare with plain words: the &
// mnemonic marks go, and section('\t', 0, 0) drops the shortcut that Qt puts after a tab. A text
// of "&Copiar\tCtrl+C" comes back as "Copiar".
QStringList actionTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text().remove('&').section('\t', 0, 0);
  return texts;
}

TEST(HostLanguage, QtsOwnButtonsMenusAndDialogsSpeakPortuguese) {
  // The translators must be in place before the widgets below are built, because Qt fetches their
  // texts while it builds them. Without them the checks that follow would fail for this one
  // reason, hence ASSERT.
  ASSERT_TRUE(installQtTranslations());
  QMessageBox box(QMessageBox::Question, "t", "x", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Cancelar");
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Sim");
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Não");

  QLineEdit edit;
  edit.setText("abc");
  // createStandardContextMenu leaves the menu to its caller, so the unique_ptr has to delete it.
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  const QStringList texts = actionTexts(menu.get());
  for (const char* t : {"Desfazer", "Recortar", "Copiar", "Colar"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t << " in " << texts.join(", ").toStdString();

  // Qt's own file and colour dialogs, drawn by Qt (no desktop's native dialog offscreen).
  QFileDialog folder(nullptr, QString(), QString());
  folder.setOption(QFileDialog::DontUseNativeDialog);
  folder.setFileMode(QFileDialog::Directory);
  bool cancel = false;
  // One button reading "Cancelar" is enough, so the result is gathered over the whole list. A
  // native dialog would have no QPushButton children to search.
  for (QPushButton* b : folder.findChildren<QPushButton*>()) cancel = cancel || b->text().remove('&') == "Cancelar";
  EXPECT_TRUE(cancel);
  QColorDialog colour;
  colour.setOption(QColorDialog::DontUseNativeDialog);
  auto* buttons = colour.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().remove('&'), "Cancelar");
}

// A small package of entries of each kind, so the cases do not hang on the real one's list.
const vnd::VndPackage& package() {
  using A = vnd::ArgKind;
  // Static, so the returned reference stays valid for the whole run. The text before nullptr is
  // what the refusals for tres and objetos quote in parentheses, such as "a, b, c".
  static const vnd::VndPackage p{
      vnd::kPackageApiVersion,
      "Pkg_test",
      {"U"},
      {{"semArgs", "U", "U.semArgs", {}, vnd::ResultKind::None, true, "", nullptr},
       {"umNumero", "U", "U.umNumero", {A::Int}, vnd::ResultKind::None, true, "página", nullptr},
       {"tres", "U", "U.tres", {A::String, A::String, A::String}, vnd::ResultKind::None, true, "a, b, c", nullptr},
       {"misto", "U", "U.misto", {A::Int, A::String}, vnd::ResultKind::None, true, "tipo, imagem", nullptr},
       {"objetos", "U", "U.objetos", {A::Pointer, A::String}, vnd::ResultKind::None, true, "tela, texto", nullptr}}};
  return p;
}

// A spec is the entry's name, with or without its unit, then optionally a colon and arguments
// split at commas. "tres:,001,0001" gives three strings: the first is empty and still counts, and
// "001" keeps its zeros because the kind is String. An Int argument must be a number as a whole,
// so "1a" is refused.
TEST(HostLanguage, OpenTakesEveryEntryWithItsArgumentsAndRefusesInPortuguese) {
  // Plays the menu, which knows arguments for umNumero alone. A bare "umNumero" therefore opens
  // with 1, "umNumero:0" keeps its own 0, and a bare "tres" finds nothing here and is refused.
  const MenuArgsLookup menu = [](const std::string& name, vnd::PkgArgs& args) {
    if (name != "umNumero") return false;
    args = {1};
    return true;
  };
  struct Case {
    const char* spec;
    vnd::PkgArgs args;  // when it opens
    const char* error;  // when refused
  } cases[] = {
      {"semArgs", {}, nullptr},
      {"U.semArgs", {}, nullptr},
      {"umNumero", {1}, nullptr},  // the menu's arguments
      {"umNumero:0", {0}, nullptr},
      {"tres:,001,0001", {std::string(), std::string("001"), std::string("0001")}, nullptr},
      {"misto:2,/tmp/f.png", {2, std::string("/tmp/f.png")}, nullptr},
      {"nada", {}, "--open: não há ponto de entrada nada"},
      {"tres", {}, "--open: tres pede 3 argumento(s) (a, b, c): --open tres:ARG1,ARG2,ARG3"},
      {"tres:1,2", {}, "--open: tres pede 3 argumento(s) (a, b, c), recebeu 2: --open tres:ARG1,ARG2,ARG3"},
      {"misto:x,img", {}, "--open: o argumento 1 de misto precisa ser um número, não \"x\""},
      {"umNumero:1a", {}, "--open: o argumento 1 de umNumero precisa ser um número, não \"1a\""},
      {"semArgs:1", {}, "--open: semArgs não recebe argumentos"},
      {"objetos:a,b", {}, "--open: objetos recebe objetos da tela que o chama (tela, texto) e só abre a partir dela"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that a result left by the case before cannot satisfy a check.
    std::string name, error;
    vnd::PkgArgs args;
    const bool ok = parseOpenEntry(package(), c.spec, menu, name, args, error);
    EXPECT_EQ(ok, c.error == nullptr) << c.spec << ": " << error;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.spec;
    } else {
      EXPECT_EQ(args, c.args) << c.spec;
      // The name comes back as typed, unit included, without the arguments: "U.semArgs" stays
      // whole, "misto:2,/tmp/f.png" gives "misto". With no colon, find returns npos and substr
      // takes the full spec.
      EXPECT_EQ(name, std::string(c.spec).substr(0, std::string(c.spec).find(':')));
    }
  }
}

// The real package through the real host: an entry with arguments opens, refusals are Portuguese.
TEST(HostLanguage, HostOpensAnEntryWithArgumentsAndRefusesWhatItCannotOpen) {
  QTemporaryDir dir;
  const std::string work = dir.path().toStdString(), data = work + "/vnd.db";
  const auto opened =
      hosttest::runProgram(VND_HOST_EXE,
                           {"--data", data, "--open", "CriaExpConfCaixa:,001,0001", "--quit-after", "600"}, work);
  EXPECT_EQ(opened.exitCode, 0) << opened.err;
  EXPECT_EQ(opened.err.find("--open"), std::string::npos) << opened.err;
  const auto missing = hosttest::runProgram(VND_HOST_EXE, {"--data", data, "--open", "CriaExpConfCaixa"}, work);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("vnd-host: --open: CriaExpConfCaixa pede 3 argumento(s) (parâmetro (vazio), código do "
                             "caixa, código da filial): --open CriaExpConfCaixa:ARG1,ARG2,ARG3"),
            std::string::npos)
      << missing.err;
  const auto objects = hosttest::runProgram(VND_HOST_EXE, {"--data", data, "--open", "CriaLocalizar"}, work);
  EXPECT_EQ(objects.exitCode, 2);
  // The fragment ends inside the parameter list, so the test pins the first parameter's
  // description and leaves the rest free to change.
  EXPECT_NE(objects.err.find("CriaLocalizar recebe objetos da tela que o chama (tela que chama"), std::string::npos)
      << objects.err;
}

}  // namespace
