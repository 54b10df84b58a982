// Comparison and "Exportar selecionados" opened from the parameter screen's toolbar, on real
// widgets offscreen through the in-process server (SQLite and PostgreSQL); and the parameter
// table's texts against the register page's own labels and message table.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Cli_vnd08511/comp_config.h"
#include "Cli_vnd08511/copia_sel.h"
#include "frame/data/config_params.h"
#include "pargeral_fixture.h"
#include "server/config_copy.h"

namespace {

// Runs `inside` on the modal screen of type T once its loop runs; closes it afterwards.
template <class T>
void whileModal(std::function<void(T&)> inside) {
  // Call it before the click that opens the screen: that click blocks in the modal loop, and the
  // zero timer runs there. T must match the screen that opens, because the cast gives null for
  // another type.
  QTimer::singleShot(0, [inside] {
    T* s = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!s) {
      // A fatal ASSERT here would just leave the lambda, so the failure is recorded and the
      // function returns. Callers also keep a flag to prove that their checks ran.
      ADD_FAILURE() << "no modal screen";
      return;
    }
    inside(*s);
    // A screen still open would keep the click in the test from returning.
    if (s->isVisible()) s->reject();
  });
}

// Fixture for the screens opened from the parameter screen's toolbar: it brings the parameter
// screen to a given register and reads the register table for comparisons.
class ConfigScreens : public ParGeralTest {
 protected:
  // Goes to a register of branch 0001 as a user would. The order matters: the branch is typed
  // first, the move to the grid makes the edit lose focus so its value is taken, and then the
  // wanted register is located.
  void abreCaixa(const std::string& cx) {
    openScreen();
    selectNode("Caixa", 0);
    caixa().medFil->setFocus();
    QApplication::processEvents();
    caixa().medFil->SetText("0001");
    caixa().dbgCaixa->setFocus();
    QApplication::processEvents();
    selectNode("Gerais", 1);
    ASSERT_TRUE(caixa().cdsCaixa.Locate("CDCAIXA", {Variant(cx)}));
    QApplication::processEvents();
  }
  // The fixed order lets two results be compared row by row.
  DataPacket registers() { return db_->query("SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA"); }
};

// Strips the mnemonic marks and a trailing colon of a layout's caption.
std::string caption(QWidget* w) {
  // Gives the plain text of a button or label: "&Valor Abertura:" becomes "Valor Abertura". Any
  // other kind of widget gives an empty string. The second trim removes a space that stood before
  // the colon.
  QString t;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) t = b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) t = l->text();
  t.remove('&');
  t = t.trimmed();
  if (t.endsWith(':')) t.chop(1);
  return t.trimmed().toStdString();
}

TEST_F(ConfigScreens, ParameterTableSpeaksTheRegisterPagesTexts) {
  abreCaixa("001");
  const ConfigTable& t = configTable(ConfigKind::Register);
  // Pairs a table field with the widget that names it on the register page. A check box carries
  // its own text, while an edit is named by the label beside it.
  const std::vector<std::pair<const char*, const char*>> widgets = {
      {"IDUTILCHEQ", "chbExibeCheque"},     {"IDPERTROCAOP", "chbPerTroca"},     {"IDEMIRECSANG", "chbRecSangria"},
      {"IDEMIRELPROD", "chbRelProd"},       {"IDTIPOCAIXA", "chbCaixaGrill"},    {"IDIMPVENDCON", "chbImpComp"},
      {"IDIMPREDZ", "chbImpRedZ"},          {"IDVERIFCOTA", "chbVerCota"},       {"IDINFCLIECAI", "chbInfClie"},
      {"IDEXIMENDESC", "lblDesFinanceiro"}, {"IDTRIBRELPRO", "chbIDTRIBRELPRO"}, {"VRABERCAIX", "lblVrAbertura"},
      {"VRLIMSANGRIA", "lblLimSangria"},    {"CDLOJATEF", "lblCDLOJATEF"},       {"DSENDIPSITEF", "lblDSENDIPSITEF"},
      {"CDTERTEF", "lblCDTERTEF"},          {"CDTIPOOPER", "lblTpOper"},         {"IDCOLETOR", "lblColetor"},
      {"IDTIPINFCONS", "lblInfCons"},       {"IDTPTELAVE", "lblTpVenda"},        {"IDDIGCODPLM", "lblTpTela"},
      {"IDAUTOIMPTAB", "lblIDAUTOIMPTAB"},  {"IDAUTOIMPVEN", "lblIDAUTOIMPVEN"}, {"DSDIRFOTOPR", "lblDirFoto"},
      {"DSDIREXPARQ", "lblExpCaixa"},       {"DSDIRIMPARQ", "lblDirImpArq"},     {"DSDIRBACARQ", "lblDirBacArq"},
      {"NRCONFTELA", "lblCdLayout"},        {"CDFILICONFTE", "lblFiliConfte"}};
  for (const auto& [field, widget] : widgets) {
    SCOPED_TRACE(field);
    QWidget* w = frm_->findChild<QWidget*>(widget);
    ASSERT_NE(w, nullptr) << widget;
    ASSERT_NE(t.find(field), nullptr);
    EXPECT_EQ(t.find(field)->label, caption(w));
  }
  // One field stands behind two check boxes, so it does not fit the list above: "S" is the text of
  // chbTefDial and "T" that of chbTefDedicado.
  const ConfigParam* tef = t.find("IDUTILTEF");
  EXPECT_EQ(configDisplayText(*tef, Variant("S")), caption(frm_->findChild<QWidget*>("chbTefDial")));
  EXPECT_EQ(configDisplayText(*tef, Variant("T")), caption(frm_->findChild<QWidget*>("chbTefDedicado")));
  // Every mapped text is the message of its key in the screen's table.
  int keys = 0;
  // Goes through the three kinds of table. Codes with an empty message key have no entry to
  // compare with and are skipped.
  for (ConfigKind k : {ConfigKind::Register, ConfigKind::Store, ConfigKind::Branch})
    for (const ConfigParam& p : configTable(k).params)
      for (const ConfigCodeText& c : p.codes)
        if (*c.messageKey) {
          ++keys;
          EXPECT_EQ(frm_->Messages().Msg(c.messageKey), c.text) << p.field << " " << c.messageKey;
        }
  // A lower bound, so that the loop cannot pass by having found no keys.
  EXPECT_GE(keys, 20);
  // And the page shows the same text the table gives for the stored code.
  for (const char* field : {"IDCOLETOR", "IDTIPINFCONS", "IDTPTELAVE", "IDAUTOIMPTAB", "IDAUTOIMPVEN", "IDDIGCODPLM"}) {
    SCOPED_TRACE(field);
    TField& f = caixa().cdsCaixa.FieldByName(field);
    // Compares for the register now selected, with whatever code it has stored in each field.
    EXPECT_EQ(f.DisplayText(), configDisplayText(*t.find(field), f.Value()));
  }
}

TEST_F(ConfigScreens, ComparisonFromTheToolbarMarksTheDifferencesAndPrints) {
  // Builds an assignment list that copies each register parameter of 001 into 002, with a comma
  // before each but the first. The two registers are then equal, and the three fields changed
  // below are the only differences to find.
  std::string set;
  for (const ConfigParam& p : configTable(ConfigKind::Register).params)
    set += std::string(set.empty() ? "" : ", ") + p.field + " = (SELECT " + p.field +
           " FROM CAIXA S WHERE S.CDFILIAL = '0001' AND S.CDCAIXA = '001')";
  db_->execute("UPDATE CAIXA SET " + set + " WHERE CDFILIAL = '0001' AND CDCAIXA = '002'");
  db_->execute(
      "UPDATE CAIXA SET IDCOLETOR = 'C', VRABERCAIX = 77, TPEXTFOTOPR = 'JPG' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
  db_->execute(
      "UPDATE CAIXA SET IDCOLETOR = 'R', VRABERCAIX = 88, TPEXTFOTOPR = 'BMP' WHERE CDFILIAL = '0001' AND CDCAIXA = '002'");
  abreCaixa("001");
  // The process number keeps test runs side by side from writing to one file, and removing an old
  // file first means that the one found later came from this run.
  const std::string pdf = ::testing::TempDir() + "/comparacao-" + std::to_string(getpid()) + ".pdf";
  std::filesystem::remove(pdf);
  dlg_.answerPreview(pdf);
  bool ran = false;
  whileModal<TfrmCompConfig>([&](TfrmCompConfig& f) {
    ran = true;
    EXPECT_EQ(f.edtFilialA->text().toStdString(), "0001");
    EXPECT_EQ(f.edtCodigoA->text().toStdString(), "001");
    EXPECT_EQ(f.focusWidget(), f.edtCodigoB);  // the other side is typed next
    f.edtCodigoB->setText("002");
    f.btnComparar->click();
    std::set<std::string> marked;
    std::vector<std::string> titles;
    for (const TColumn& c : f.dbgComparacao->Columns()) titles.push_back(c.Title);
    EXPECT_EQ(titles.front(), "Grupo");
    // Reads the rows shown and finds each cell by field name, so the test does not depend on
    // column order. IDCOLETOR is also checked to show its texts, not the stored codes "C" and "R".
    for (int i = 0; i < f.cdsComparacao.RecordCount(); ++i) {
      const Row& r = f.cdsComparacao.VisibleRow(i);
      if (r[std::size_t(f.cdsComparacao.FieldByName("MARCA").Index())].toString() == "≠")
        marked.insert(r[std::size_t(f.cdsComparacao.FieldByName("PARAMETRO").Index())].toString());
      if (r[std::size_t(f.cdsComparacao.FieldByName("CAMPO").Index())].toString() == "IDCOLETOR") {
        EXPECT_EQ(r[std::size_t(f.cdsComparacao.FieldByName("VALORA").Index())].toString(), "Coletor");
        EXPECT_EQ(r[std::size_t(f.cdsComparacao.FieldByName("VALORB").Index())].toString(), "Recebedor");
      }
    }
    // These are labels, not field names, for IDCOLETOR, VRABERCAIX and TPEXTFOTOPR. An exact set
    // also catches a parameter marked without a difference.
    EXPECT_EQ(marked, (std::set<std::string>{"Tipo de Caixa", "Valor Abertura", "Tipo de Foto"}));
    f.chbSoDiferencas->setChecked(true);
    EXPECT_EQ(f.cdsComparacao.RecordCount(), 3);
    f.btnImprimir->click();
  });
  // Returns once the modal screen has closed; the checks above run during this click.
  frm_->sbtCompConf->click();
  EXPECT_TRUE(ran);
  // No message is expected, so any that came up fails the test with its own text.
  for (const std::string& m : takeMessages()) ADD_FAILURE() << m;
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
  std::filesystem::remove(pdf);
}

TEST_F(ConfigScreens, SelectedGroupsAreCopiedAfterThePreviewAndAStalePreviewIsRefused) {
  abreCaixa("001");
  // Source values taken before the copy. Dereferenced without a check, so register 001 of branch
  // 0001 must exist.
  const ConfigValues src = *readConfigRecord(*db_, ConfigKind::Register, "0001", "001");
  const DataPacket before = registers();
  bool ran = false;
  dlg_.answerMessage(mrYes);
  whileModal<TfrmCopiaSel>([&](TfrmCopiaSel& f) {
    ran = true;
    // Applying needs a current preview, and a new screen has none.
    EXPECT_FALSE(f.btnAplicar->isEnabled());
    f.MarcaGrupo("Diretórios", true);
    f.MarcaDestino("0001", "002", true);
    f.MarcaDestino("0002", "001", true);
    // Each destination is the register, then the branch, each followed by an underscore, in the
    // order they were marked.
    EXPECT_EQ(f.Destinos(), "002_0001_001_0002_");
    f.btnPreviaClick();
    EXPECT_EQ(f.cdsPrevia.RecordCount(), 10);  // five directory parameters per destination
    EXPECT_TRUE(f.btnAplicar->isEnabled());
    // A changed choice makes the preview stale.
    f.MarcaGrupo("TEF", true);
    EXPECT_FALSE(f.btnAplicar->isEnabled());
    // The groups are back to the first choice, and the preview is run again before applying.
    f.MarcaGrupo("TEF", false);
    f.btnPrevia->click();
    f.btnAplicar->click();
    EXPECT_TRUE(f.aplicado);
  });
  frm_->sbtEcpSel->click();
  bool done = false;
  // Other messages, such as the confirmation question, may come along, so the result is looked for
  // among them.
  for (const std::string& m : takeMessages()) done = done || m == "2 registro(s) alterado(s).";
  EXPECT_TRUE(done);
  ASSERT_TRUE(ran);
  const DataPacket after = registers();
  const std::set<std::string> dirs{"DSDIRFOTOPR", "TPEXTFOTOPR", "DSDIRIMPARQ", "DSDIREXPARQ", "DSDIRBACARQ"};
  // The first two columns are branch and register, and both results have the same order, so row i
  // is the same register before and after.
  for (std::size_t i = 0; i < after.rows.size(); ++i) {
    const std::string fil = after.rows[i][0].toString(), cx = after.rows[i][1].toString();
    const bool dest = (fil == "0001" && cx == "002") || (fil == "0002" && cx == "001");
    for (std::size_t c = 0; c < after.fields.size(); ++c) {
      SCOPED_TRACE(fil + "/" + cx + " " + after.fields[c].name);
      // Directory fields of the two destinations must equal the source. All else must be as
      // before: other fields of the destinations, other registers, and the source itself.
      if (dest && dirs.count(after.fields[c].name)) EXPECT_EQ(after.rows[i][c], src.at(after.fields[c].name));
      else EXPECT_EQ(after.rows[i][c], before.rows[i][c]);
    }
  }

  // Someone changes a destination between the preview and the apply: nothing is written.
  ran = false;
  dlg_.answerMessage(mrYes);
  takeMessages();
  whileModal<TfrmCopiaSel>([&](TfrmCopiaSel& f) {
    ran = true;
    f.MarcaGrupo("TEF", true);
    f.MarcaDestino("0001", "003", true);
    f.btnPrevia->click();
    // Plays the other user by writing straight to the database, after the preview has read the old
    // values.
    db_->execute("UPDATE CAIXA SET DSENDIPSITEF = '10.99.99.99' WHERE CDFILIAL = '0001' AND CDCAIXA = '003'");
    // Read after that outside write, so equality later means two things: the apply added nothing,
    // and it did not undo the other user's change.
    const DataPacket mid = db_->query("SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA");
    f.btnAplicar->click();
    EXPECT_FALSE(f.aplicado);
    EXPECT_EQ(db_->query("SELECT * FROM CAIXA ORDER BY CDFILIAL, CDCAIXA"), mid);
  });
  frm_->sbtEcpSel->click();
  ASSERT_TRUE(ran);
  // The refusal is looked for by part of its text, among whatever else was shown.
  bool refused = false;
  for (const std::string& m : takeMessages())
    refused = refused || m.find("alterado depois da prévia") != std::string::npos;
  EXPECT_TRUE(refused);
}

}  // namespace
