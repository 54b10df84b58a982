// Pages "Geral" and "Filial": unbound controls written on post and read back from the server,
// refused saves, the validation routines with their lookups, and the stock-update help.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTabBar>
#include <QTimer>

#include <functional>

#include "Cli_vnd08501/exibe_help.h"
#include "Cli_vnd08501/unit.h"
#include "frame/ui/consist.h"
#include "tests/pargeral/pargeral_fixture.h"

namespace {

// Goes to the branch record of `filial` on the inner page of `node`.
void goTo(ParGeralTest* t, TfrmParGeral& f, const std::string& filial) {
  // Moving to the record is what loads the controls. A failed ASSERT here ends only this helper:
  // the failure is recorded, but the calling test goes on with the record it had.
  ASSERT_TRUE(f.cdsParaVend.Locate("CDFILIAL", {Variant(filial)}));
}

// Opens the screen anew for each test. The tests change the record through its controls, post with
// confirm() and then compare with stored(), which reads the table directly and so does not depend
// on what the screen believes it saved.
class ParGeralFilial : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    // A skip in the base set-up returns only from that function, so it has to be checked here
    // before the screen is opened.
    if (IsSkipped()) return;
    openScreen();
  }
  // Post through the toolbar as the user confirms.
  void confirm() { frm_->sbtConfirmar->click(); }
  std::string stored(const char* column, const std::string& filial = "0001") {
    // The column name becomes part of the SQL text, since a name cannot be bound; the branch is
    // passed as a parameter. A NULL column comes back as an empty string.
    return scalar(std::string("SELECT ") + column + " FROM PARAVEND WHERE CDFILIAL = :P", {{"P", Variant(filial)}});
  }
};

// Sets controls that are not bound to a field, posts once, and checks each column in the table. It
// then fetches the records again to see the same values travel back into the controls.
TEST_F(ParGeralFilial, PostWritesTheUnboundControlsAndTheServerKeepsThem) {
  selectNode("Controle de Caixa (Cxa)");
  goTo(this, *frm_, "0002");
  frm_->cbbCusFormPreco->setItemIndex(0);  // a change starts editing
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsEdit);
  frm_->medPerTrocTckt->SetText("5");
  frm_->rdbNSolicita->setChecked(true);
  frm_->chbDLL->setChecked(false);
  frm_->chbIdManuVenda->setChecked(true);
  frm_->chbIdPrecDifCom->setChecked(true);
  frm_->rdgSeqECF->setItemIndex(1);
  frm_->speDia->setValue(15);
  frm_->speNrDiasVenda->setValue(30);
  frm_->speNrDigCmd->setValue(4);
  frm_->speQuantVer->setValue(2);
  frm_->depDtIniCons->setDate(DateTime::fromParts(2026, 3, 1));
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);
  // An empty change log means that the server took the update and the local copy now counts as the
  // original.
  EXPECT_EQ(frm_->cdsParaVend.ChangeCount(), 0);

  // Stored codes run one ahead of the item index: index 0 here is kept as "01", and index 1 of
  // rdgSeqECF below as "2".
  EXPECT_EQ(stored("IDCUSFOPRECO", "0002"), "01");
  EXPECT_EQ(stored("VRPEEMITROCO", "0002"), "5");
  EXPECT_EQ(stored("IDIMPCUPFIS", "0002"), "");
  // stored() gives "" for NULL and for an empty text alike, so a count is needed to show that "no
  // request" is saved as NULL.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PARAVEND WHERE CDFILIAL = '0002' AND IDIMPCUPFIS IS NULL"), "1");
  // The unchecked library box is stored as "1", not as NULL; checked, it is "2".
  EXPECT_EQ(stored("IDUTDLLEXSEG", "0002"), "1");
  EXPECT_EQ(stored("IDALTPRECO", "0002"), "1");
  EXPECT_EQ(stored("IDPRECDIFCOM", "0002"), "S");
  EXPECT_EQ(stored("IDTIPMAPRESU", "0002"), "2");
  EXPECT_EQ(stored("NRDIAFATVEND", "0002"), "15");
  EXPECT_EQ(stored("NRDIASVENDA", "0002"), "30");
  EXPECT_EQ(stored("QTDIGICOMAND", "0002"), "4");
  EXPECT_EQ(stored("QTDIGCDIDCON", "0002"), "2");
  // Only the first ten characters are compared, so a time part after the date does not matter.
  EXPECT_EQ(stored("DTINICONSTOT", "0002").substr(0, 10), "2026-03-01");

  // Read back through the server: the controls show what was saved.
  frm_->cdsParaVend.setData(CheckResultServ(frm_->netPargeral.Call("GetParaVend", {"", "T"}), true, 0));
  goTo(this, *frm_, "0002");
  EXPECT_EQ(frm_->cbbCusFormPreco->ItemIndex(), 0);
  EXPECT_EQ(frm_->medPerTrocTckt->Text(), "5");
  EXPECT_TRUE(frm_->rdbNSolicita->isChecked());
  EXPECT_EQ(frm_->rdgSeqECF->ItemIndex(), 1);
  EXPECT_EQ(frm_->speDia->Value(), 15);
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);  // loading did not start editing
}

// With the test above this covers the three cheque options: rdbNSolicita gives NULL, rdbSolNImp
// "1" and rdbSolImp "2".
TEST_F(ParGeralFilial, ChequeOptionsAndSecurityLibraryStoreTheirCodes) {
  selectNode("Segurança via DLL");
  goTo(this, *frm_, "0003");
  // The box has to start unchecked; otherwise setChecked(true) would change nothing and neither
  // enable the edits nor start an edit.
  ASSERT_FALSE(frm_->chbDLL->Checked());
  frm_->chbDLL->setChecked(true);
  EXPECT_TRUE(frm_->dbeDLLPdv->isEnabled());
  frm_->cdsParaVend.FieldByName("CDPDVDLLSEG").setAsString("PDV1");
  frm_->rdbSolImp->setChecked(true);
  confirm();
  EXPECT_EQ(stored("IDUTDLLEXSEG", "0003"), "2");
  EXPECT_EQ(stored("CDPDVDLLSEG", "0003"), "PDV1");
  EXPECT_EQ(stored("IDIMPCUPFIS", "0003"), "2");

  // The record is back in browse state after the post, so choosing the other option must start a
  // new edit on its own.
  frm_->rdbSolNImp->setChecked(true);
  confirm();
  EXPECT_EQ(stored("IDIMPCUPFIS", "0003"), "1");
}

// Branch 0003 starts with the library and three identifiers, branch 0002 without the library but
// with one identifier left. Merely showing 0002 must not tidy it up; unchecking the box on 0003
// must empty all three.
TEST_F(ParGeralFilial, UncheckingTheSecurityLibraryStoresEmptyIdentifiers) {
  const char* ids[] = {"CDPDVDLLSEG", "CDPOODLLSEG", "CDCXADLLSEG"};
  db_->execute("UPDATE PARAVEND SET IDUTDLLEXSEG = '2', CDPDVDLLSEG = 'PDV7', CDPOODLLSEG = 'POO7', "
               "CDCXADLLSEG = 'CXA7' WHERE CDFILIAL = '0003'");
  // Identifiers left behind by an older release on a branch without the library.
  db_->execute("UPDATE PARAVEND SET IDUTDLLEXSEG = '1', CDPDVDLLSEG = 'OLD2', CDPOODLLSEG = NULL, "
               "CDCXADLLSEG = NULL WHERE CDFILIAL = '0002'");
  // The updates above went straight to the database, behind the screen, so its local copy has to
  // be fetched again to contain them.
  auto reload = [&] {
    frm_->cdsParaVend.setData(CheckResultServ(frm_->netPargeral.Call("GetParaVend", {"", "T"}), true, 0));
  };
  reload();
  selectNode("Segurança via DLL");

  // Loading shows the record as stored and does not start editing.
  goTo(this, *frm_, "0002");
  EXPECT_FALSE(frm_->chbDLL->Checked());
  EXPECT_FALSE(frm_->dbeDLLPdv->isEnabled());
  // The edit is disabled but still shows the old identifier: clearing it while loading would turn
  // scrolling through the records into a change.
  EXPECT_EQ(frm_->dbeDLLPdv->Text(), "OLD2");
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);
  goTo(this, *frm_, "0003");
  EXPECT_TRUE(frm_->chbDLL->Checked());
  EXPECT_TRUE(frm_->dbeDLLCxa->isEnabled());
  EXPECT_EQ(frm_->dbeDLLCxa->Text(), "CXA7");
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);

  frm_->chbDLL->click();
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsEdit);
  // The edits are emptied as soon as the box is unchecked, before the post, so the user sees what
  // will be saved.
  for (TDBEdit* e : {frm_->dbeDLLPdv, frm_->dbeDLLPoo, frm_->dbeDLLCxa}) {
    EXPECT_FALSE(e->isEnabled());
    EXPECT_EQ(e->Text(), "");
  }
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(stored("IDUTDLLEXSEG", "0003"), "1");
  for (const char* f : ids) EXPECT_EQ(stored(f, "0003"), "") << f;

  // What the server gives back on the next load.
  reload();
  goTo(this, *frm_, "0003");
  EXPECT_EQ(frm_->cdsParaVend.FieldByName("IDUTDLLEXSEG").AsString(), "1");
  for (const char* f : ids) EXPECT_EQ(frm_->cdsParaVend.FieldByName(f).AsString(), "") << f;
  EXPECT_FALSE(frm_->chbDLL->Checked());
}

// The screen holds the value it read, the table gets 27 behind its back, and the user enters 12.
// The save must fail on that difference and leave neither 12 in the table nor a pending change in
// the screen.
TEST_F(ParGeralFilial, ARefusedSaveCancelsTheLocalChangeAndShowsTheServersText) {
  selectNode("Outros");
  goTo(this, *frm_, "0001");
  const std::string before = frm_->cdsParaVend.FieldByName("NRDIAFATVEND").AsString();
  // Someone else changes the same record after it was read.
  db_->execute("UPDATE PARAVEND SET NRDIAFATVEND = '27' WHERE CDFILIAL = '0001'");
  frm_->speDia->setValue(12);
  confirm();
  const auto msgs = takeMessages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(msgs[0].find("PARAVEND"), std::string::npos) << msgs[0];
  EXPECT_EQ(frm_->cdsParaVend.ChangeCount(), 0);
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);
  // The record returns to the value first read, not to 27: a refused save undoes the local change
  // but does not fetch the record again.
  EXPECT_EQ(frm_->cdsParaVend.FieldByName("NRDIAFATVEND").AsString(), before);
  EXPECT_EQ(stored("NRDIAFATVEND"), "27");
}

// The refusal must leave the data set as it was: still browsing, with the same number of records
// and no half-made row.
TEST_F(ParGeralFilial, BranchRecordsAreNeverInserted) {
  selectNode("Definição de Padrões");
  const int n = frm_->cdsParaVend.RecordCount();
  EXPECT_THROW(frm_->cdsParaVend.Insert(), EAbort);  // silent: no message
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(frm_->cdsParaVend.RecordCount(), n);
}

// The field stores a code but is shown and typed as a text, so both directions of the conversion
// are checked.
TEST_F(ParGeralFilial, PriceFormationIsShownAndEnteredByItsTexts) {
  TField& f = frm_->cdsParaVend.FieldByName("IDFORMAPRECO");
  frm_->cdsParaVend.Edit();
  const std::string form1 = "Utiliza tabela de preços normal", form2 = "Preço calculado com base no custo do produto";
  // A NULL code is displayed with the text of code "1", although nothing has been stored.
  f.Clear();
  EXPECT_EQ(f.DisplayText(), form1);
  f.setText(form2);
  EXPECT_EQ(f.AsString(), "2");
  EXPECT_EQ(f.DisplayText(), form2);
  // A text that is not one of the two choices is ignored and the earlier code "2" stays.
  f.setText("qualquer outro");
  EXPECT_EQ(f.AsString(), "2");
  f.setText(form1);
  EXPECT_EQ(f.AsString(), "1");
  frm_->cdsParaVend.Cancel();
}

// One validation routine: the page it runs on, how the code is typed, the routine, what a good
// code becomes and what fills in, and the refusal of an unknown code.
struct ValCase {
  const char* routine;
  const char* node;
  // A function rather than a field name, because the client's number is typed into an unbound mask
  // edit while the other codes go straight into record fields.
  std::function<void(TfrmParGeral&, const std::string&)> type;
  std::function<void(TfrmParGeral&)> run;
  std::function<std::string(TfrmParGeral&)> code;      // the code as the routine left it
  std::function<std::string(TfrmParGeral&)> filled;    // the name filled in
  // "good" is what is typed and "padded" what the routine must leave in its place; "name" is the
  // description it fills in. "bad" is the unknown code and "message" the exact text shown for it.
  std::string good, padded, name, bad, message;
};

// Each row runs its routine twice in one edit: a known code must be completed and named without a
// message, then an unknown one must abort with exactly one message.
TEST_F(ParGeralFilial, ValidationRoutinesPadLookUpAndRefuse) {
  auto fld = [](const char* f) {
    return [f](TfrmParGeral& s, const std::string& v) { s.cdsParaVend.FieldByName(f).setAsString(v); };
  };
  auto val = [](const char* f) { return [f](TfrmParGeral& s) { return s.cdsParaVend.FieldByName(f).AsString(); }; };
  // The codes are looked up rather than written down, so the test follows the data it runs on. MIN
  // over no rows gives NULL, read as an empty string, which the ASSERT below catches.
  const std::string loja = scalar("SELECT MIN(CDLOJA) FROM LOJA WHERE CDFILIAL = '0001'");
  const std::string tipo = scalar("SELECT MIN(CDTIPOCONS) FROM TIPOCONS");
  const std::string prod = scalar("SELECT MIN(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '4'");
  const std::string cli = scalar(
      "SELECT MIN(C.NRINSJURCLIE) FROM CLIENTE C JOIN CLIENFILIAL F ON F.CDCLIENTE = C.CDCLIENTE "
      "WHERE F.CDFILIAL = '0001' AND C.IDCLIEATIV = 'S'");
  // May be empty, and is therefore left out of the ASSERT: the client row then uses a number of
  // eleven zeros as its unknown code.
  const std::string inativo = scalar(
      "SELECT MIN(C.NRINSJURCLIE) FROM CLIENTE C JOIN CLIENFILIAL F ON F.CDCLIENTE = C.CDCLIENTE "
      "WHERE F.CDFILIAL = '0001' AND C.IDCLIEATIV = 'N'");
  // A cost centre belongs to a client, so a valid one has to come from the client already set on
  // branch 0001.
  const std::string clienteDoCentro = scalar("SELECT CDCLIENTE FROM PARAVEND WHERE CDFILIAL = '0001'");
  const std::string centro =
      scalar("SELECT MIN(CDCCUSCLIE) FROM CCUSCLIE WHERE CDCLIENTE = :C", {{"C", Variant(clienteDoCentro)}});
  // A series has no branch column here; it is matched to the branch through company, state and
  // municipal registration together.
  const std::string serie = scalar(
      "SELECT MIN(S.CDSERIE) FROM SERIENF S JOIN FILIAL F ON F.CDEMPRESA = S.CDEMPRESA AND "
      "F.CDINSCESTA = S.CDINSCESTA AND F.CDINSCMUNI = S.CDINSCMUNI WHERE F.CDFILIAL = '0001'");
  ASSERT_FALSE(loja.empty() || tipo.empty() || prod.empty() || cli.empty() || centro.empty() || serie.empty());

  // Short codes are filled with leading zeros to the width of their column: price table "1"
  // becomes "001", product group "12" becomes "0000000012" and operator "3" becomes
  // "000000000003". Where good and padded are the same, the code is already complete.
  std::vector<ValCase> cases = {
      {"VdTabePreco", "Tabela Preço", fld("CDTABEPREC"),
       [](TfrmParGeral& s) { s.VdTabePreco(s.dbeCdTabePrec, s.dbeNmTabePrec, false); }, val("CDTABEPREC"),
       val("NMTABEPREC"), "1", "001", scalar("SELECT NMTABEPREC FROM TABEPREC WHERE CDFILIAL='0001' AND CDTABEPREC='001'"),
       "9", "Tabela de Preço não cadastrada."},
      {"VdGrupProd", "Grupo de Produto", fld("CDGRPRODPDV"), [](TfrmParGeral& s) { s.VdGrupProd(false); },
       val("CDGRPRODPDV"), val("NMGRUPPROD"), "12", "0000000012",
       scalar("SELECT NMGRUPPROD FROM GRUPPROD WHERE CDGRUPPROD = '0000000012'"), "999999",
       "Grupo de produtos não cadastrados."},
      {"VdOperador", "Definição de Padrões", fld("CDOPERADOR"), [](TfrmParGeral& s) { s.VdOperador(false); },
       val("CDOPERADOR"), val("NMOPERADOR"), "3", "000000000003",
       scalar("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = '000000000003'"), "99999", "Operador não cadastrado."},
      {"VdLoja", "Definição de Padrões", fld("CDLOJA"), [](TfrmParGeral& s) { s.VdLoja(false); }, val("CDLOJA"),
       val("NMLOJA"), loja, loja, scalar("SELECT NMLOJA FROM LOJA WHERE CDFILIAL='0001' AND CDLOJA=:L", {{"L", Variant(loja)}}),
       "7777777", "Loja não cadastrada para a Filial informada."},
      {"VdTpCons", "Definição de Padrões", fld("CDTIPOCONS"), [](TfrmParGeral& s) { s.VdTpCons(false); },
       val("CDTIPOCONS"), val("NMTIPOCONS"), tipo, tipo,
       scalar("SELECT NMTIPOCONS FROM TIPOCONS WHERE CDTIPOCONS=:T", {{"T", Variant(tipo)}}), "ZZ",
       "Tipo de consumidor não cadastrado."},
      {"VdSerie", "Definição de Padrões", fld("CDSERIE"), [](TfrmParGeral& s) { s.VdSerie(false); }, val("CDSERIE"),
       val("DSSERIE"), serie, serie, "Série Única NFC-e", "99999",
       "Série não cadastrada para a empresa e inscrição estatual informada."},
      {"VdProduto", "Definição de Padrões", fld("CDARVPROD"), [](TfrmParGeral& s) { s.VdProduto(false); },
       val("CDARVPROD"), val("NMPRODUTO"), prod, prod,
       scalar("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD=:A", {{"A", Variant(prod)}}), "99999999999",
       "Produto não cadastrado."},
      {"VdCliente", "Definição de Padrões", [](TfrmParGeral& s, const std::string& v) { s.medCdClie->SetText(v); },
       [](TfrmParGeral& s) { s.VdCliente(false); }, [](TfrmParGeral& s) { return s.medCdClie->Text(); },
       val("NMRAZSOCCLIE"), cli, cli,
       scalar("SELECT NMRAZSOCCLIE FROM CLIENTE WHERE NRINSJURCLIE=:N", {{"N", Variant(cli)}}),
       inativo.empty() ? std::string("00000000000") : inativo, "Cliente não cadastrado para a Filial informada."},
      {"VdCentCust", "Definição de Padrões", fld("CDCCUSCLIE"), [](TfrmParGeral& s) { s.VdCentCust(false); },
       val("CDCCUSCLIE"), val("NMCCUSCLIE"), centro, centro,
       scalar("SELECT NMCCUSCLIE FROM CCUSCLIE WHERE CDCLIENTE=:C AND CDCCUSCLIE=:K",
              {{"C", Variant(clienteDoCentro)}, {"K", Variant(centro)}}),
       "ZZZZ", "Centro de Custo não cadastrado para o cliente informado."},
  };
  for (const ValCase& c : cases) {
    SCOPED_TRACE(c.routine);
    selectNode(c.node);
    // Each row starts again from branch 0001, the branch whose store, client and series codes were
    // looked up above.
    goTo(this, *frm_, "0001");
    frm_->cdsParaVend.Edit();
    c.type(*frm_, c.good);
    c.run(*frm_);
    EXPECT_EQ(c.code(*frm_), c.padded);
    EXPECT_EQ(c.filled(*frm_), c.name);
    EXPECT_TRUE(takeMessages().empty());

    c.type(*frm_, c.bad);
    EXPECT_THROW(c.run(*frm_), EAbort);
    // Compares the whole list, so a second message for the same mistake would fail too.
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
    // Dropping the edit keeps the rows independent. A changed client clears the cost centre, so
    // the cost centre row needs the stored client back before it runs.
    frm_->cdsParaVend.Cancel();
  }
}

TEST_F(ParGeralFilial, ClientValidationSetsTheClientAndItsRegistrationMask) {
  selectNode("Definição de Padrões");
  goTo(this, *frm_, "0001");
  // Takes a client of type "J" that is linked to the branch and is not the current one, since
  // setting the same client again would not count as a change. A NULL activity flag is accepted as
  // active.
  const std::string cnpj = scalar(
      "SELECT MIN(C.NRINSJURCLIE) FROM CLIENTE C JOIN CLIENFILIAL F ON F.CDCLIENTE = C.CDCLIENTE "
      "WHERE F.CDFILIAL = '0001' AND C.IDTPIJURCLIE = 'J' AND (C.IDCLIEATIV = 'S' OR C.IDCLIEATIV IS NULL) "
      "AND C.CDCLIENTE <> (SELECT CDCLIENTE FROM PARAVEND WHERE CDFILIAL = '0001')");
  // There must be a cost centre to begin with, or finding it NULL after the change would prove
  // nothing.
  ASSERT_FALSE(frm_->cdsParaVend.FieldByName("CDCCUSCLIE").IsNull());
  frm_->cdsParaVend.Edit();
  frm_->medCdClie->SetText(cnpj);  // a new client: the cost centre goes
  // Cleared by the change of text alone, before the validation routine has run.
  EXPECT_TRUE(frm_->cdsParaVend.FieldByName("CDCCUSCLIE").IsNull());
  frm_->VdCliente(false);
  EXPECT_EQ(frm_->cdsParaVend.FieldByName("CDCLIENTE").AsString(),
            scalar("SELECT CDCLIENTE FROM CLIENTE WHERE NRINSJURCLIE = :N", {{"N", Variant(cnpj)}}));
  // The mask follows the person type of the client found, while Text() still gives the number
  // without the mask's punctuation.
  EXPECT_EQ(frm_->medCdClie->editMask().mask().toStdString(), PictPess("J"));
  EXPECT_EQ(frm_->medCdClie->Text(), cnpj);
  // An empty client is accepted and clears the record's client.
  frm_->medCdClie->SetText("");
  frm_->VdCliente(true);
  EXPECT_TRUE(frm_->cdsParaVend.FieldByName("CDCLIENTE").IsNull());
  frm_->cdsParaVend.Cancel();
}

// An empty group passes the routine when it is called with false but stops the post, so a user can
// leave the field empty for a while but cannot save it that way.
TEST_F(ParGeralFilial, OperatorGroupIsRequiredOnPostOnly) {
  selectNode("Parâmetros Gerais", 0);
  frm_->cdsParGeral.Edit();
  frm_->cdsParGeral.FieldByName("CDGROPERPDV").Clear();
  frm_->VdGrupOper(false);
  EXPECT_TRUE(takeMessages().empty());
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Grupo de Operadores deve ser informado."});
  // The refused post keeps the edit open, which is why the next step can correct the field without
  // calling Edit() again.
  EXPECT_EQ(frm_->cdsParGeral.State(), TDataSetState::dsEdit);

  frm_->cdsParGeral.FieldByName("CDGROPERPDV").setAsString("3");
  frm_->chkIdCadProdCmp->setChecked(true);
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(frm_->cdsParGeral.State(), TDataSetState::dsBrowse);
  // The typed "3" is completed to "03" during the post, and the name of the group is filled in
  // along with it.
  EXPECT_EQ(scalar("SELECT CDGROPERPDV FROM PARGERAL"), "03");
  EXPECT_EQ(scalar("SELECT IDCADPRODCMP FROM PARGERAL"), "S");
  EXPECT_EQ(frm_->dbeNmGrOper->Text(), "Operadores de Caixa");

  frm_->cdsParGeral.Edit();
  frm_->cdsParGeral.FieldByName("CDGROPERPDV").setAsString("8");
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Grupo de Operadores não cadastrado."});
  // The refused "8" is still in the open edit. Cancelling brings back the last saved record, and
  // the unbound check box with it.
  frm_->sbtCancelar->click();
  EXPECT_EQ(frm_->cdsParGeral.FieldByName("CDGROPERPDV").AsString(), "03");
  EXPECT_TRUE(frm_->chkIdCadProdCmp->Checked());
}

// The routines that run on post depend on the inner page in view, so the same wrong price table is
// saved from one page and refused on the other.
TEST_F(ParGeralFilial, OnlyTheInnerPageOnShowIsValidatedOnPost) {
  // From "Padrao" an unknown price table passes; from "TabPreco" it is refused with the focus on it.
  selectNode("Definição de Padrões");
  goTo(this, *frm_, "0001");
  frm_->cdsParaVend.Edit();
  frm_->cdsParaVend.FieldByName("CDTABEPREC").setAsString("999");
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);
  // Stored exactly as typed, which shows that the price table routine did not run from this page.
  EXPECT_EQ(stored("CDTABEPREC"), "999");

  selectNode("Tabela Preço");
  frm_->cdsParaVend.Edit();
  frm_->cdsParaVend.FieldByName("CDTABEPREC").setAsString("998");
  frm_->cdsParaVend.FieldByName("CDARVPROD").setAsString("99999999999");  // not checked from here
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Tabela de Preço não cadastrada."});
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsEdit);
  // The focus has to land on the refused field, so that the user can type the correction at once.
  EXPECT_TRUE(frm_->dbeCdTabePrec->hasFocus());
  frm_->cdsParaVend.FieldByName("CDTABEPREC").setAsString("2");
  // The unknown product code is still in the record, yet the post succeeds: only the price table
  // is checked here, and its "2" is completed to "002".
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(stored("CDTABEPREC"), "002");
}

TEST_F(ParGeralFilial, PriceFormationMustBeChosenOnThePricePage) {
  selectNode("Tabela Preço");
  goTo(this, *frm_, "0001");
  frm_->cdsParaVend.Edit();
  // Index -1 leaves the list without a choice, which the post must refuse on this page.
  frm_->dcbFormPreco->setCurrentIndex(-1);
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Formação de preço deve ser informada."});
  EXPECT_TRUE(frm_->dcbFormPreco->hasFocus());
  frm_->cdsParaVend.Cancel();
}

TEST_F(ParGeralFilial, LookupButtonsWriteThePickedRowIntoTheRecord) {
  selectNode("Definição de Padrões");
  goTo(this, *frm_, "0001");
  // The answer runs on the list's data source when the button opens its pick list: moving the
  // cursor stands for the user's choice, and returning true accepts that row.
  dlg_.answerPickRow([](TDataSource& s) {
    s.DataSet()->Last();
    return true;
  });
  ASSERT_TRUE(frm_->btpLojaPadrao->Execute());
  // No Edit() comes before this: taking over a picked row has to start the edit by itself.
  EXPECT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsEdit);
  EXPECT_EQ(frm_->cdsParaVend.FieldByName("CDLOJA").AsString(),
            scalar("SELECT MAX(CDLOJA) FROM LOJA WHERE CDFILIAL = '0001'"));

  // The client list shows registration numbers through the mask of each row's person type.
  const std::string atual = frm_->cdsParaVend.FieldByName("CDCLIENTE").AsString();
  // Looks for a client of type "J" other than the current one, so that the pick is a real change
  // and clears the cost centre. Returning from inside the loop leaves the cursor on that row;
  // false means that there is none, and the ASSERT on Execute() then fails.
  dlg_.answerPickRow([atual](TDataSource& s) {
    TDataSet& ds = *s.DataSet();
    for (ds.First(); !ds.Eof(); ds.Next())
      if (ds.FieldByName("IDTPIJURCLIE").AsString() == "J" && ds.FieldByName("CDCLIENTE").AsString() != atual) return true;
    return false;
  });
  ASSERT_TRUE(frm_->btnCliente->Execute());
  // The list query still stands on the picked row after the dialog, so it can be compared with the
  // record.
  TField& nr = frm_->qryPCliente.FieldByName("NRINSJURCLIE");
  const std::string raw = nr.AsString();
  EXPECT_EQ(nr.DisplayText(), TEditMask(QString::fromStdString(PictPess("J"))).format(QString::fromStdString(raw)).toStdString());
  // Makes sure the mask does alter the number; otherwise the comparison above would also pass with
  // no mask in use.
  EXPECT_NE(nr.DisplayText(), raw);
  EXPECT_EQ(frm_->medCdClie->Text(), raw);
  EXPECT_EQ(frm_->cdsParaVend.FieldByName("CDCLIENTE").AsString(), frm_->qryPCliente.FieldByName("CDCLIENTE").AsString());
  EXPECT_TRUE(frm_->cdsParaVend.FieldByName("CDCCUSCLIE").IsNull());
  frm_->cdsParaVend.Cancel();
}

TEST_F(ParGeralFilial, StockUpdateHelpShowsTheChoicesCaptionAndHint) {
  selectNode("Consolidação das Vendas");
  QString title, text;
  // Queued beforehand, because trigger() does not return until the help screen is closed. If no
  // screen comes up, both strings stay empty and the checks after it fail.
  QTimer::singleShot(0, [&] {
    if (TfrmExibeHelp* h = Cli_vnd08501::frmExibeHelp) {
      title = h->memTitulo->text();
      text = h->memTexto->toPlainText();
      h->sbtConfirma->click();
    }
  });
  frm_->mniAtuEst->trigger();
  EXPECT_EQ(title, QString::fromUtf8("Tipo Atualização do Estoque"));
  // The help text is the tooltip of the choice group, so the two cannot drift apart. It must also
  // keep its line breaks, since it lists several choices.
  EXPECT_EQ(text, frm_->rdgIdAtuEst->toolTip());
  EXPECT_TRUE(text.contains('\n'));
  EXPECT_FALSE(Cli_vnd08501::boIdCriado);
}

}  // namespace

namespace {

// Every lookup button: its list query runs on this engine, the pick list has its title and
// rows, and the picked row reaches the record.
TEST_F(ParGeralFilial, EveryLookupButtonListsItsRowsAndWritesThePick) {
  struct Case {
    // A pointer to member lets the table name a button without a screen at hand; it is applied to
    // the open screen inside the loop.
    TBtnPesquisa* TfrmParGeral::*button;
    const char* node;
    int level;
    const char* title;
    const char* field;   // record field written
    // Kept apart from the record field because the names can differ: CDGRUPOPER is written to
    // CDGROPERPDV, and CDGRUPPROD to CDGRPRODPDV.
    const char* source;  // list column it comes from
    bool geral;          // the general record instead of the branch record
  };
  const Case cases[] = {
      {&TfrmParGeral::btpGrOper, "Parâmetros Gerais", 0, "Grupo de Operador", "CDGROPERPDV", "CDGRUPOPER", true},
      {&TfrmParGeral::btnTabePrec, "Tabela Preço", 1, "Tabela de Preço", "CDTABEPREC", "CDTABEPREC", false},
      {&TfrmParGeral::btnProduto, "Definição de Padrões", 1, "Produto Padrão", "CDPRODUTO", "CDPRODUTO", false},
      {&TfrmParGeral::btnCliente, "Definição de Padrões", 1, "Cliente Padrão", "CDCLIENTE", "CDCLIENTE", false},
      {&TfrmParGeral::btpSerie, "Definição de Padrões", 1, "Série Padrão", "CDSERIE", "CDSERIE", false},
      {&TfrmParGeral::btpLojaPadrao, "Definição de Padrões", 1, "Loja Padrão", "CDLOJA", "CDLOJA", false},
      {&TfrmParGeral::btpCCusClie, "Definição de Padrões", 1, "Centro de Custo", "CDCCUSCLIE", "CDCCUSCLIE", false},
      {&TfrmParGeral::btpTpCons, "Definição de Padrões", 1, "Tipo de Consumidor", "CDTIPOCONS", "CDTIPOCONS", false},
      {&TfrmParGeral::btnGrupo, "Grupo de Produto", 1, "Grupo de Produtos para Venda", "CDGRPRODPDV", "CDGRUPPROD",
       false},
      {&TfrmParGeral::btnOperPadrao, "Definição de Padrões", 1, "Operador Padrão", "CDOPERADOR", "CDOPERADOR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    selectNode(c.node, c.level);
    ASSERT_TRUE(frm_->cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
    int rows = 0;
    std::string picked;
    // Row count and code are taken while the list is open, and the code is later compared with
    // what arrived in the record.
    dlg_.answerPickRow([&](TDataSource& s) {
      TDataSet& ds = *s.DataSet();
      rows = ds.RecordCount();
      ds.Last();
      picked = ds.FieldByName(c.source).AsString();
      return true;
    });
    TBtnPesquisa* b = (*frm_).*c.button;
    ASSERT_TRUE(b->Execute());
    const auto shown = dlg_.shown;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, "pickRow");
    EXPECT_EQ(shown.back().text, c.title);
    EXPECT_GT(rows, 0);
    // The operator group belongs to the general record, the other buttons write to the branch
    // record.
    TClientDataSet& rec = c.geral ? frm_->cdsParGeral : frm_->cdsParaVend;
    EXPECT_EQ(rec.State(), TDataSetState::dsEdit);
    EXPECT_EQ(rec.FieldByName(c.field).AsString(), picked);
    dlg_.shown.clear();
    // The edit that the pick started must be dropped before the next row, because another page
    // cannot be chosen in the tree while a record is being edited.
    rec.Cancel();
  }
}

// Leaving a code field with an unknown code shows the routine's message and keeps the user there.
TEST_F(ParGeralFilial, LeavingAFieldWithAnUnknownCodeKeepsTheFocusInIt) {
  struct Field {
    const char* node;
    // The edits are of different classes, so each row supplies a small function that returns its
    // edit as a plain QLineEdit.
    QLineEdit* (*edit)(TfrmParGeral&);
    const char* field;  // bound field typed into; "" for the unbound client edit
    const char* bad;
    const char* message;
  };
  const Field fields[] = {
      {"Definição de Padrões", [](TfrmParGeral& f) -> QLineEdit* { return f.dbeCdLoja; }, "CDLOJA", "7777777",
       "Loja não cadastrada para a Filial informada."},
      {"Definição de Padrões", [](TfrmParGeral& f) -> QLineEdit* { return f.dbeCdOperPadrao; }, "CDOPERADOR", "99999",
       "Operador não cadastrado."},
      {"Definição de Padrões", [](TfrmParGeral& f) -> QLineEdit* { return f.medCdClie; }, "", "00000000000",
       "Cliente não cadastrado para a Filial informada."},
      {"Grupo de Produto", [](TfrmParGeral& f) -> QLineEdit* { return f.dbeCdGrProd; }, "CDGRPRODPDV", "999999",
       "Grupo de produtos não cadastrados."},
      {"Tabela Preço", [](TfrmParGeral& f) -> QLineEdit* { return f.dbeCdTabePrec; }, "CDTABEPREC", "9",
       "Tabela de Preço não cadastrada."},
  };
  for (const Field& c : fields) {
    SCOPED_TRACE(c.message);
    selectNode(c.node, 1);
    ASSERT_TRUE(frm_->cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
    frm_->cdsParaVend.Edit();
    QLineEdit* e = c.edit(*frm_);
    e->setFocus();
    // Lets the focus change settle first; without real focus in the edit, leaving it later would
    // not trigger the validation.
    QApplication::processEvents();
    ASSERT_TRUE(e->hasFocus());
    // A bound field gets the wrong code through the record. The cast in the other branch holds
    // because only the client row has an empty field name, and its edit is a TMaskEdit.
    if (*c.field) frm_->cdsParaVend.FieldByName(c.field).setAsString(c.bad);
    else static_cast<TMaskEdit*>(e)->SetText(c.bad);
    // Somewhere else on the same page (the tree is locked while the record is edited).
    QWidget* other = frm_->ShowsPage(frm_->ntbFilial, "TabPreco") ? static_cast<QWidget*>(frm_->dcbFormPreco)
                     : frm_->ShowsPage(frm_->ntbFilial, "Padrao")  ? static_cast<QWidget*>(frm_->dbeCdTpCons)
                                                                    : frm_->pgcFilial->tabBar();
    // Moving the focus away is what starts the validation; the refusal then has to bring it back
    // to the edit.
    other->setFocus();
    QApplication::processEvents();
    // Exactly one message: handing the focus back must not validate the same wrong code a second
    // time.
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(e->hasFocus());
    frm_->cdsParaVend.Cancel();
    QApplication::processEvents();
    // Discards whatever the cancel and the pending focus events have left, so that the next row
    // starts with an empty message list.
    takeMessages();
  }
}

}  // namespace

namespace {

// The client edit is not bound to the record, so a text left over from an earlier load could be
// written back by a later post. The test empties it, leaves the record, returns and posts
// something else.
TEST_F(ParGeralFilial, AClearedDefaultClientStaysClearedAfterScrollingBack) {
  selectNode("Definição de Padrões");
  ASSERT_TRUE(frm_->cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
  // The branch must have a client at the start, or clearing it would show nothing.
  ASSERT_FALSE(frm_->medCdClie->Text().empty());
  frm_->cdsParaVend.Edit();
  frm_->medCdClie->SetText("");
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(stored("CDCLIENTE"), "");

  // Moving away and back makes the controls load again from the record, rather than keep what was
  // typed.
  frm_->cdsParaVend.Next();
  ASSERT_TRUE(frm_->cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
  EXPECT_EQ(frm_->medCdClie->Text(), "");
  // A later post from the same page does not bring the old client back.
  frm_->cdsParaVend.Edit();
  // Changes an unrelated control. The post writes the client edit too, so a stale number in it
  // would show up in CDCLIENTE.
  frm_->speDia->setValue(9);
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(stored("CDCLIENTE"), "");
}

}  // namespace

// A post writes the unbound controls of the whole record, so a spin edit that turned an empty
// column into its minimum would store a number nobody entered. Four columns start as NULL, one is
// filled in, and the other three must still be NULL.
TEST_F(ParGeralFilial, EmptySpinFieldsStayNullThroughAPostOfTheRecord) {
  db_->execute("UPDATE PARAVEND SET NRDIAFATVEND = NULL, NRDIASVENDA = NULL, QTDIGICOMAND = NULL, "
               "QTDIGCDIDCON = NULL WHERE CDFILIAL = '0002'");
  // The update went straight to the table, so the screen has to fetch the records again to see the
  // empty columns.
  frm_->cdsParaVend.setData(CheckResultServ(frm_->netPargeral.Call("GetParaVend", {"", "T"}), true, 0));
  selectNode("Controle de Caixa (Cxa)");
  goTo(this, *frm_, "0002");
  for (TSpinEdit* spe : {frm_->speDia, frm_->speNrDiasVenda, frm_->speNrDigCmd, frm_->speQuantVer}) {
    EXPECT_TRUE(spe->IsEmpty()) << spe->objectName().toStdString();
    EXPECT_EQ(spe->text().toStdString(), "");  // blank, not the minimum
  }
  frm_->medPerTrocTckt->SetText("7");
  frm_->cbbCusFormPreco->setItemIndex(0);  // another change starts editing
  frm_->speNrDigCmd->SetText("4");         // the one the user entered
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(frm_->cdsParaVend.State(), TDataSetState::dsBrowse);
  // One query covers the three untouched columns: it counts 1 only if all of them are still NULL
  // in that row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PARAVEND WHERE CDFILIAL = '0002' AND NRDIAFATVEND IS NULL AND "
                   "NRDIASVENDA IS NULL AND QTDIGCDIDCON IS NULL"),
            "1");
  EXPECT_EQ(stored("QTDIGICOMAND", "0002"), "4");
  EXPECT_EQ(stored("VRPEEMITROCO", "0002"), "7");
}
