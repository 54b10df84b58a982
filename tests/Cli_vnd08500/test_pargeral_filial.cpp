// Pages "Geral" and "Filial": unbound controls written on post and read back from the server,
// refused saves, the validation routines with their lookups, and the stock-update help.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <functional>

#include "Cli_vnd08501/exibe_help.h"
#include "Cli_vnd08501/unit.h"
#include "frame/ui/consist.h"
#include "pargeral_fixture.h"

namespace {

// Goes to the branch record of `filial` on the inner page of `node`.
void goTo(ParGeralTest* t, pagFilial& f, const std::string& filial) {
  // A failed ASSERT leaves only the function it stands in, so a missing branch marks the test as
  // failed but the calling test still runs on. This is also why the helper returns void.
  ASSERT_TRUE(f.cdsParaVend.Locate("CDFILIAL", {Variant(filial)}));
}

// Shared base of the tests below: it opens the screen, presses the confirm button and reads back
// single columns of PARAVEND, so that a test can compare what the controls show with what the
// table holds.
class ParGeralFilial : public ParGeralTest {
 protected:
  void SetUp() override {
    ParGeralTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it has to be asked for
    // here; otherwise the screen would be opened for a test that is not going to run.
    if (IsSkipped()) return;
    openScreen();
  }
  // Post through the toolbar as the user confirms.
  void confirm() { frm_->sbtConfirmar->click(); }
  // The column name is joined into the SQL because a bind parameter can stand only for a value, so
  // pass literals; the branch is bound. A NULL column comes back as "", the same as an empty text,
  // so a test that must tell them apart has to query IS NULL itself.
  std::string stored(const char* column, const std::string& filial = "0001") {
    return scalar(std::string("SELECT ") + column + " FROM PARAVEND WHERE CDFILIAL = :P", {{"P", Variant(filial)}});
  }
};

// Each control is set to a value whose stored form can be told apart in the table: list index 0
// becomes "01", radio group index 1 becomes "2", and the two check boxes store different codes,
// "1" and "S". After the post the data is fetched again, so the last checks cover the way back
// from column to control.
TEST_F(ParGeralFilial, PostWritesTheUnboundControlsAndTheServerKeepsThem) {
  selectNode("Controle de Caixa (Cxa)");
  goTo(this, filial(), "0002");
  filial().cbbCusFormPreco->setItemIndex(0);  // a change starts editing
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsEdit);
  filial().medPerTrocTckt->SetText("5");
  filial().rdbNSolicita->setChecked(true);
  // The security library flag is stored as "1" when off and "2" when on, never as an empty value
  // in these tests.
  filial().chbDLL->setChecked(false);
  filial().chbIdManuVenda->setChecked(true);
  filial().chbIdPrecDifCom->setChecked(true);
  filial().rdgSeqECF->setItemIndex(1);
  filial().speDia->setValue(15);
  filial().speNrDiasVenda->setValue(30);
  filial().speNrDigCmd->setValue(4);
  filial().speQuantVer->setValue(2);
  filial().depDtIniCons->setDate(DateTime::fromParts(2026, 3, 1));
  confirm();
  // Messages are checked before the state so that a refused save shows its text in the test output
  // and not just a wrong state.
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  // No pending change may be left in the client dataset; a leftover would be sent again with the
  // next post.
  EXPECT_EQ(filial().cdsParaVend.ChangeCount(), 0);

  EXPECT_EQ(stored("IDCUSFOPRECO", "0002"), "01");
  EXPECT_EQ(stored("VRPEEMITROCO", "0002"), "5");
  EXPECT_EQ(stored("IDIMPCUPFIS", "0002"), "");
  // stored() gives "" for both NULL and an empty text, so the count proves that "do not ask" is
  // kept as a real NULL.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PARAVEND WHERE CDFILIAL = '0002' AND IDIMPCUPFIS IS NULL"), "1");
  EXPECT_EQ(stored("IDUTDLLEXSEG", "0002"), "1");
  EXPECT_EQ(stored("IDALTPRECO", "0002"), "1");
  EXPECT_EQ(stored("IDPRECDIFCOM", "0002"), "S");
  EXPECT_EQ(stored("IDTIPMAPRESU", "0002"), "2");
  EXPECT_EQ(stored("NRDIAFATVEND", "0002"), "15");
  EXPECT_EQ(stored("NRDIASVENDA", "0002"), "30");
  EXPECT_EQ(stored("QTDIGICOMAND", "0002"), "4");
  EXPECT_EQ(stored("QTDIGCDIDCON", "0002"), "2");
  // Only the first ten characters are compared, which leaves any time part of the column out of
  // the check.
  EXPECT_EQ(stored("DTINICONSTOT", "0002").substr(0, 10), "2026-03-01");

  // Read back through the server: the controls show what was saved.
  filial().cdsParaVend.setData(CheckResultServ(frm_->netPargeral.Call("GetParaVend", {"", "T"}), true, 0));
  // The reload replaces the rows, so the branch is located again instead of relying on where the
  // cursor stands afterwards.
  goTo(this, filial(), "0002");
  EXPECT_EQ(filial().cbbCusFormPreco->ItemIndex(), 0);
  EXPECT_EQ(filial().medPerTrocTckt->Text(), "5");
  EXPECT_TRUE(filial().rdbNSolicita->isChecked());
  EXPECT_EQ(filial().rdgSeqECF->ItemIndex(), 1);
  EXPECT_EQ(filial().speDia->Value(), 15);
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);  // loading did not start editing
}

// Covers the other two choices of the cheque radio group: rdbSolImp stores "2" and rdbSolNImp
// stores "1", while rdbNSolicita stores NULL in the test above. The second post runs on the record
// just saved, so it also shows that one choice replaces the other.
TEST_F(ParGeralFilial, ChequeOptionsAndSecurityLibraryStoreTheirCodes) {
  selectNode("Segurança via DLL");
  goTo(this, filial(), "0003");
  // Qt signals a toggle only when the state really changes, so the box must start unchecked for
  // the next line to have an effect.
  ASSERT_FALSE(filial().chbDLL->Checked());
  filial().chbDLL->setChecked(true);
  EXPECT_TRUE(filial().dbeDLLPdv->isEnabled());
  filial().cdsParaVend.FieldByName("CDPDVDLLSEG").setAsString("PDV1");
  filial().rdbSolImp->setChecked(true);
  confirm();
  EXPECT_EQ(stored("IDUTDLLEXSEG", "0003"), "2");
  EXPECT_EQ(stored("CDPDVDLLSEG", "0003"), "PDV1");
  EXPECT_EQ(stored("IDIMPCUPFIS", "0003"), "2");

  filial().rdbSolNImp->setChecked(true);
  confirm();
  EXPECT_EQ(stored("IDIMPCUPFIS", "0003"), "1");
}

TEST_F(ParGeralFilial, UncheckingTheSecurityLibraryStoresEmptyIdentifiers) {
  const char* ids[] = {"CDPDVDLLSEG", "CDPOODLLSEG", "CDCXADLLSEG"};
  // Branch 0003 starts with the library on and three filled identifiers, so that the empty values
  // checked later can come only from unchecking the box.
  db_->execute(
      "UPDATE PARAVEND SET IDUTDLLEXSEG = '2', CDPDVDLLSEG = 'PDV7', CDPOODLLSEG = 'POO7', "
      "CDCXADLLSEG = 'CXA7' WHERE CDFILIAL = '0003'");
  // Identifiers left behind by an older release on a branch without the library.
  db_->execute(
      "UPDATE PARAVEND SET IDUTDLLEXSEG = '1', CDPDVDLLSEG = 'OLD2', CDPOODLLSEG = NULL, "
      "CDCXADLLSEG = NULL WHERE CDFILIAL = '0002'");
  // The dataset works on a copy held by the client, so rows changed directly in the database are
  // seen only after they are fetched again. Call this after the updates and before moving to a
  // branch.
  auto reload = [&] {
    filial().cdsParaVend.setData(CheckResultServ(frm_->netPargeral.Call("GetParaVend", {"", "T"}), true, 0));
  };
  reload();
  selectNode("Segurança via DLL");

  // Loading shows the record without starting to edit; with the library off the identifiers
  // are shown empty.
  goTo(this, filial(), "0002");
  EXPECT_FALSE(filial().chbDLL->Checked());
  EXPECT_FALSE(filial().dbeDLLPdv->isEnabled());
  // The row still holds 'OLD2' at this point; the edit is blank because the flag is "1", and the
  // browse state checked next shows that blanking it did not count as a change by the user.
  EXPECT_EQ(filial().dbeDLLPdv->Text(), "");
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  goTo(this, filial(), "0003");
  EXPECT_TRUE(filial().chbDLL->Checked());
  EXPECT_TRUE(filial().dbeDLLCxa->isEnabled());
  EXPECT_EQ(filial().dbeDLLCxa->Text(), "CXA7");
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);

  // click() goes through the same path as a user's click and flips the box from checked to
  // unchecked, which must start editing, disable the three edits and blank them at once, before
  // any post.
  filial().chbDLL->click();
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsEdit);
  for (TDBEdit* e : {filial().dbeDLLPdv, filial().dbeDLLPoo, filial().dbeDLLCxa}) {
    EXPECT_FALSE(e->isEnabled());
    EXPECT_EQ(e->Text(), "");
  }
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(stored("IDUTDLLEXSEG", "0003"), "1");
  // The three columns are checked in the table itself, since blank edits alone would not prove
  // that PDV7, POO7 and CXA7 were overwritten.
  for (const char* f : ids) EXPECT_EQ(stored(f, "0003"), "") << f;

  // What the server gives back on the next load.
  reload();
  goTo(this, filial(), "0003");
  EXPECT_EQ(filial().cdsParaVend.FieldByName("IDUTDLLEXSEG").AsString(), "1");
  for (const char* f : ids) EXPECT_EQ(filial().cdsParaVend.FieldByName(f).AsString(), "") << f;
  EXPECT_FALSE(filial().chbDLL->Checked());
}

// Plays two administrators on one record: the value is read, changed to 27 behind the screen's
// back, then changed to 12 on the screen. The save must be refused with a single message, and the
// screen must end on 27 with nothing pending.
TEST_F(ParGeralFilial, ARefusedSaveCancelsTheLocalChangeAndShowsTheServersText) {
  selectNode("Outros");
  goTo(this, filial(), "0001");
  // Taken from the client's copy before the outside update, so it is the value on which the screen
  // bases its save.
  const std::string before = filial().cdsParaVend.FieldByName("NRDIAFATVEND").AsString();
  // Someone else changes the same record after it was read.
  db_->execute("UPDATE PARAVEND SET NRDIAFATVEND = '27' WHERE CDFILIAL = '0001'");
  filial().speDia->setValue(12);
  confirm();
  const auto msgs = takeMessages();
  ASSERT_EQ(msgs.size(), 1u);
  // The message has to name the table, which ties it to the server's refusal and not to some
  // validation on the client.
  EXPECT_NE(msgs[0].find("PARAVEND"), std::string::npos) << msgs[0];
  // The local 12 must be dropped; if it stayed in the change log, the next post would run into the
  // same conflict again.
  EXPECT_EQ(filial().cdsParaVend.ChangeCount(), 0);
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  // The record is read again: the screen shows the other administrator's value, not its own
  // first read (and says so).
  ASSERT_NE(before, "27");
  EXPECT_NE(msgs[0].find("relidos do servidor"), std::string::npos) << msgs[0];
  EXPECT_EQ(filial().cdsParaVend.FieldByName("NRDIAFATVEND").AsString(), "27");
  // The table still holds the other user's 27, so the refused 12 did not reach it.
  EXPECT_EQ(stored("NRDIAFATVEND"), "27");
}

TEST_F(ParGeralFilial, BranchRecordsAreNeverInserted) {
  selectNode("Definição de Padrões");
  // The count is taken first so that the last check can show that the aborted insert left no blank
  // row behind.
  const int n = filial().cdsParaVend.RecordCount();
  EXPECT_THROW(filial().cdsParaVend.Insert(), EAbort);  // silent: no message
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(filial().cdsParaVend.RecordCount(), n);
}

// The field stores a code but is shown and typed as a text: "1" and NULL both display the normal
// price table text, and "2" displays the cost-based one. Everything happens in one edit that is
// cancelled, so nothing is saved.
TEST_F(ParGeralFilial, PriceFormationIsShownAndEnteredByItsTexts) {
  TField& f = filial().cdsParaVend.FieldByName("IDFORMAPRECO");
  filial().cdsParaVend.Edit();
  const std::string form1 = "Utiliza tabela de preços normal", form2 = "Preço calculado com base no custo do produto";
  f.Clear();
  EXPECT_EQ(f.DisplayText(), form1);
  f.setText(form2);
  EXPECT_EQ(f.AsString(), "2");
  EXPECT_EQ(f.DisplayText(), form2);
  // The unknown text is tried while the value is "2", so keeping "2" can be told apart from
  // falling back to the default "1".
  f.setText("qualquer outro");
  EXPECT_EQ(f.AsString(), "2");
  f.setText(form1);
  EXPECT_EQ(f.AsString(), "1");
  filial().cdsParaVend.Cancel();
}

// One validation routine: the page it runs on, how the code is typed, the routine, what a good
// code becomes and what fills in, and the refusal of an unknown code.
struct ValCase {
  // Used only as the trace label, so that a failure names the routine whose row was running.
  const char* routine;
  const char* node;
  // Most codes are typed into a dataset field, but the client number goes into the unbound edit
  // medCdClie, so each row brings its own way of typing.
  std::function<void(pagFilial&, const std::string&)> type;
  std::function<void(pagFilial&)> run;
  std::function<std::string(pagFilial&)> code;    // the code as the routine left it
  std::function<std::string(pagFilial&)> filled;  // the name filled in
  // good is what is typed and padded what the routine must leave; the two are equal where the code
  // already has its full stored length. message is compared as a whole, so a changed wording
  // breaks the row.
  std::string good, padded, name, bad, message;
};

// Runs each routine twice on branch 0001, first with a known and then with an unknown code. Short
// codes must be filled with zeros on the left: "1" becomes "001" for a price table, "12" becomes
// ten digits for a product group and "3" twelve for an operator.
TEST_F(ParGeralFilial, ValidationRoutinesPadLookUpAndRefuse) {
  // The lambda keeps the pointer and not the text, so pass it string literals, which outlive the
  // table of cases.
  auto fld = [](const char* f) {
    return [f](pagFilial& s, const std::string& v) { s.cdsParaVend.FieldByName(f).setAsString(v); };
  };
  auto val = [](const char* f) { return [f](pagFilial& s) { return s.cdsParaVend.FieldByName(f).AsString(); }; };
  // Codes are taken from the database rather than written here, so the test does not depend on
  // which shops, products or clients the data holds.
  const std::string loja = scalar("SELECT MIN(CDLOJA) FROM LOJA WHERE CDFILIAL = '0001'");
  const std::string tipo = scalar("SELECT MIN(CDTIPOCONS) FROM TIPOCONS");
  const std::string prod = scalar("SELECT MIN(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '4'");
  const std::string cli = scalar(
      "SELECT MIN(C.NRINSJURCLIE) FROM CLIENTE C JOIN CLIENFILIAL F ON F.CDCLIENTE = C.CDCLIENTE "
      "WHERE F.CDFILIAL = '0001' AND C.IDCLIEATIV = 'S'");
  // An inactive client exists in the table but must be refused with the same message as an unknown
  // one. The data may have none, in which case the row below falls back to a number made of zeros.
  const std::string inativo = scalar(
      "SELECT MIN(C.NRINSJURCLIE) FROM CLIENTE C JOIN CLIENFILIAL F ON F.CDCLIENTE = C.CDCLIENTE "
      "WHERE F.CDFILIAL = '0001' AND C.IDCLIEATIV = 'N'");
  // Cost centres belong to a client, so a valid one must be looked up under the client that branch
  // 0001 holds now.
  const std::string clienteDoCentro = scalar("SELECT CDCLIENTE FROM PARAVEND WHERE CDFILIAL = '0001'");
  const std::string centro =
      scalar("SELECT MIN(CDCCUSCLIE) FROM CCUSCLIE WHERE CDCLIENTE = :C", {{"C", Variant(clienteDoCentro)}});
  const std::string serie = scalar(
      "SELECT MIN(S.CDSERIE) FROM SERIENF S JOIN FILIAL F ON F.CDEMPRESA = S.CDEMPRESA AND "
      "F.CDINSCESTA = S.CDINSCESTA AND F.CDINSCMUNI = S.CDINSCMUNI WHERE F.CDFILIAL = '0001'");
  // MIN over no rows gives NULL, which arrives as "", so this stops the test when the data lacks a
  // needed code. The inactive client is left out because it has a fallback.
  ASSERT_FALSE(loja.empty() || tipo.empty() || prod.empty() || cli.empty() || centro.empty() || serie.empty());

  std::vector<ValCase> cases = {
      {"VdTabePreco", "Tabela Preço", fld("CDTABEPREC"),
       [](pagFilial& s) { s.VdTabePreco(s.dbeCdTabePrec, s.dbeNmTabePrec, false); }, val("CDTABEPREC"),
       val("NMTABEPREC"), "1", "001",
       scalar("SELECT NMTABEPREC FROM TABEPREC WHERE CDFILIAL='0001' AND CDTABEPREC='001'"), "9",
       "Tabela de Preço não cadastrada."},
      {"VdGrupProd", "Grupo de Produto", fld("CDGRPRODPDV"), [](pagFilial& s) { s.VdGrupProd(false); },
       val("CDGRPRODPDV"), val("NMGRUPPROD"), "12", "0000000012",
       scalar("SELECT NMGRUPPROD FROM GRUPPROD WHERE CDGRUPPROD = '0000000012'"), "999999",
       "Grupo de produtos não cadastrados."},
      {"VdOperador", "Definição de Padrões", fld("CDOPERADOR"), [](pagFilial& s) { s.VdOperador(false); },
       val("CDOPERADOR"), val("NMOPERADOR"), "3", "000000000003",
       scalar("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = '000000000003'"), "99999",
       "Operador não cadastrado."},
      {"VdLoja", "Definição de Padrões", fld("CDLOJA"), [](pagFilial& s) { s.VdLoja(false); }, val("CDLOJA"),
       val("NMLOJA"), loja, loja,
       scalar("SELECT NMLOJA FROM LOJA WHERE CDFILIAL='0001' AND CDLOJA=:L", {{"L", Variant(loja)}}), "7777777",
       "Loja não cadastrada para a Filial informada."},
      {"VdTpCons", "Definição de Padrões", fld("CDTIPOCONS"), [](pagFilial& s) { s.VdTpCons(false); },
       val("CDTIPOCONS"), val("NMTIPOCONS"), tipo, tipo,
       scalar("SELECT NMTIPOCONS FROM TIPOCONS WHERE CDTIPOCONS=:T", {{"T", Variant(tipo)}}), "ZZ",
       "Tipo de consumidor não cadastrado."},
      {"VdSerie", "Definição de Padrões", fld("CDSERIE"), [](pagFilial& s) { s.VdSerie(false); }, val("CDSERIE"),
       val("DSSERIE"), serie, serie, "Série Única NFC-e", "99999",
       "Série não cadastrada para a empresa e inscrição estatual informada."},
      {"VdProduto", "Definição de Padrões", fld("CDARVPROD"), [](pagFilial& s) { s.VdProduto(false); },
       val("CDARVPROD"), val("NMPRODUTO"), prod, prod,
       scalar("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD=:A", {{"A", Variant(prod)}}), "99999999999",
       "Produto não cadastrado."},
      {"VdCliente", "Definição de Padrões", [](pagFilial& s, const std::string& v) { s.medCdClie->SetText(v); },
       [](pagFilial& s) { s.VdCliente(false); }, [](pagFilial& s) { return s.medCdClie->Text(); }, val("NMRAZSOCCLIE"),
       cli, cli, scalar("SELECT NMRAZSOCCLIE FROM CLIENTE WHERE NRINSJURCLIE=:N", {{"N", Variant(cli)}}),
       inativo.empty() ? std::string("00000000000") : inativo, "Cliente não cadastrado para a Filial informada."},
      {"VdCentCust", "Definição de Padrões", fld("CDCCUSCLIE"), [](pagFilial& s) { s.VdCentCust(false); },
       val("CDCCUSCLIE"), val("NMCCUSCLIE"), centro, centro,
       scalar("SELECT NMCCUSCLIE FROM CCUSCLIE WHERE CDCLIENTE=:C AND CDCCUSCLIE=:K",
              {{"C", Variant(clienteDoCentro)}, {"K", Variant(centro)}}),
       "ZZZZ", "Centro de Custo não cadastrado para o cliente informado."},
  };
  // Each round opens its own edit and cancels it at the end, so the codes typed for one routine do
  // not reach the next and the table stays as it was.
  for (const ValCase& c : cases) {
    SCOPED_TRACE(c.routine);
    selectNode(c.node);
    goTo(this, filial(), "0001");
    filial().cdsParaVend.Edit();
    c.type(filial(), c.good);
    c.run(filial());
    EXPECT_EQ(c.code(filial()), c.padded);
    EXPECT_EQ(c.filled(filial()), c.name);
    EXPECT_TRUE(takeMessages().empty());

    c.type(filial(), c.bad);
    // A refusal shows its message and then throws EAbort, which stops the caller without a second
    // message; the next line checks that exactly one was shown.
    EXPECT_THROW(c.run(filial()), EAbort);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
    filial().cdsParaVend.Cancel();
  }
}

TEST_F(ParGeralFilial, ClientValidationSetsTheClientAndItsRegistrationMask) {
  selectNode("Definição de Padrões");
  goTo(this, filial(), "0001");
  // The client in use is left out of the search because only a different one makes the cost centre
  // go. Type 'J' fixes which mask is expected below.
  const std::string cnpj = scalar(
      "SELECT MIN(C.NRINSJURCLIE) FROM CLIENTE C JOIN CLIENFILIAL F ON F.CDCLIENTE = C.CDCLIENTE "
      "WHERE F.CDFILIAL = '0001' AND C.IDTPIJURCLIE = 'J' AND (C.IDCLIEATIV = 'S' OR C.IDCLIEATIV IS NULL) "
      "AND C.CDCLIENTE <> (SELECT CDCLIENTE FROM PARAVEND WHERE CDFILIAL = '0001')");
  // The branch must hold a cost centre at the start, otherwise finding it NULL later would prove
  // nothing.
  ASSERT_FALSE(filial().cdsParaVend.FieldByName("CDCCUSCLIE").IsNull());
  filial().cdsParaVend.Edit();
  filial().medCdClie->SetText(cnpj);  // a new client: the cost centre goes
  // The cost centre is gone as soon as the new number is set, before VdCliente has looked the
  // client up.
  EXPECT_TRUE(filial().cdsParaVend.FieldByName("CDCCUSCLIE").IsNull());
  filial().VdCliente(false);
  EXPECT_EQ(filial().cdsParaVend.FieldByName("CDCLIENTE").AsString(),
            scalar("SELECT CDCLIENTE FROM CLIENTE WHERE NRINSJURCLIE = :N", {{"N", Variant(cnpj)}}));
  EXPECT_EQ(filial().medCdClie->editMask().mask().toStdString(), PictPess("J"));
  // The edit returns the bare number even with the mask in place, which is what the lookup by
  // NRINSJURCLIE needs.
  EXPECT_EQ(filial().medCdClie->Text(), cnpj);
  // An empty client is accepted and clears the record's client.
  filial().medCdClie->SetText("");
  filial().VdCliente(true);
  EXPECT_TRUE(filial().cdsParaVend.FieldByName("CDCLIENTE").IsNull());
  filial().cdsParaVend.Cancel();
}

// An empty group passes when the routine is called with false but is refused on confirm, which
// leaves the record in edit. The test then saves a good code, tries an unknown one and cancels
// back to the saved state.
TEST_F(ParGeralFilial, OperatorGroupIsRequiredOnPostOnly) {
  selectNode("Parâmetros Gerais", 0);
  geral().cdsParGeral.Edit();
  geral().cdsParGeral.FieldByName("CDGROPERPDV").Clear();
  geral().VdGrupOper(false);
  EXPECT_TRUE(takeMessages().empty());
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Grupo de Operadores deve ser informado."});
  EXPECT_EQ(geral().cdsParGeral.State(), TDataSetState::dsEdit);

  geral().cdsParGeral.FieldByName("CDGROPERPDV").setAsString("3");
  geral().chkIdCadProdCmp->setChecked(true);
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(geral().cdsParGeral.State(), TDataSetState::dsBrowse);
  // "3" was typed and "03" is stored, so the validation run by the post also pads the code.
  EXPECT_EQ(scalar("SELECT CDGROPERPDV FROM PARGERAL"), "03");
  EXPECT_EQ(scalar("SELECT IDCADPRODCMP FROM PARGERAL"), "S");
  EXPECT_EQ(geral().dbeNmGrOper->Text(), "Operadores de Caixa");

  geral().cdsParGeral.Edit();
  geral().cdsParGeral.FieldByName("CDGROPERPDV").setAsString("8");
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Grupo de Operadores não cadastrado."});
  // Cancelling must bring back both kinds of value, the bound code "03" and the unbound check box,
  // which is reloaded from the saved "S".
  frm_->sbtCancelar->click();
  EXPECT_EQ(geral().cdsParGeral.FieldByName("CDGROPERPDV").AsString(), "03");
  EXPECT_TRUE(geral().chkIdCadProdCmp->Checked());
}

TEST_F(ParGeralFilial, OnlyTheInnerPageOnShowIsValidatedOnPost) {
  // From "Padrao" an unknown price table passes; from "TabPreco" it is refused with the focus on it.
  selectNode("Definição de Padrões");
  goTo(this, filial(), "0001");
  filial().cdsParaVend.Edit();
  filial().cdsParaVend.FieldByName("CDTABEPREC").setAsString("999");
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  // Stored exactly as typed, which shows that the price table routine did not run from this page.
  EXPECT_EQ(stored("CDTABEPREC"), "999");

  selectNode("Tabela Preço");
  filial().cdsParaVend.Edit();
  filial().cdsParaVend.FieldByName("CDTABEPREC").setAsString("998");
  filial().cdsParaVend.FieldByName("CDARVPROD").setAsString("99999999999");  // not checked from here
  confirm();
  // The record now holds two unknown codes, yet a single message is expected, because the product
  // belongs to a page that is not on show.
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Tabela de Preço não cadastrada."});
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsEdit);
  EXPECT_TRUE(filial().dbeCdTabePrec->hasFocus());
  // The refused record is still in edit, so correcting the one field is enough to post it; "2" is
  // padded to "002" on the way.
  filial().cdsParaVend.FieldByName("CDTABEPREC").setAsString("2");
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(stored("CDTABEPREC"), "002");
}

TEST_F(ParGeralFilial, PriceFormationMustBeChosenOnThePricePage) {
  selectNode("Tabela Preço");
  goTo(this, filial(), "0001");
  filial().cdsParaVend.Edit();
  // Index -1 leaves a combo box with no item selected, the state in which the page must ask for a
  // choice.
  filial().dcbFormPreco->setCurrentIndex(-1);
  confirm();
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Formação de preço deve ser informada."});
  EXPECT_TRUE(filial().dcbFormPreco->hasFocus());
  filial().cdsParaVend.Cancel();
}

TEST_F(ParGeralFilial, LookupButtonsWriteThePickedRowIntoTheRecord) {
  selectNode("Definição de Padrões");
  goTo(this, filial(), "0001");
  // The callback takes the place of the user in the pick dialog: it moves the list's cursor to the
  // wanted row and returns true to accept it. Set it before Execute, which runs it.
  dlg_.answerPickRow([](TDataSource& s) {
    s.DataSet()->Last();
    return true;
  });
  ASSERT_TRUE(filial().btpLojaPadrao->Execute());
  EXPECT_EQ(filial().cdsParaVend.State(), TDataSetState::dsEdit);
  EXPECT_EQ(filial().cdsParaVend.FieldByName("CDLOJA").AsString(),
            scalar("SELECT MAX(CDLOJA) FROM LOJA WHERE CDFILIAL = '0001'"));

  // The client list shows registration numbers through the mask of each row's person type.
  const std::string atual = filial().cdsParaVend.FieldByName("CDCLIENTE").AsString();
  // Looks for a type "J" client other than the current one: the type fixes the mask to compare
  // with, and the change of client is what clears the cost centre. Returning false means that no
  // row was picked.
  dlg_.answerPickRow([atual](TDataSource& s) {
    TDataSet& ds = *s.DataSet();
    for (ds.First(); !ds.Eof(); ds.Next())
      if (ds.FieldByName("IDTPIJURCLIE").AsString() == "J" && ds.FieldByName("CDCLIENTE").AsString() != atual)
        return true;
    return false;
  });
  ASSERT_TRUE(filial().btnCliente->Execute());
  // The list query still stands on the picked row after Execute, so its fields can be compared
  // with what was written into the record.
  TField& nr = filial().qryPCliente.FieldByName("NRINSJURCLIE");
  const std::string raw = nr.AsString();
  EXPECT_EQ(nr.DisplayText(),
            TEditMask(QString::fromStdString(PictPess("J"))).format(QString::fromStdString(raw)).toStdString());
  // Guards the check above: if the mask left the number unchanged, the comparison would pass
  // without any formatting.
  EXPECT_NE(nr.DisplayText(), raw);
  EXPECT_EQ(filial().medCdClie->Text(), raw);
  EXPECT_EQ(filial().cdsParaVend.FieldByName("CDCLIENTE").AsString(),
            filial().qryPCliente.FieldByName("CDCLIENTE").AsString());
  EXPECT_TRUE(filial().cdsParaVend.FieldByName("CDCCUSCLIE").IsNull());
  filial().cdsParaVend.Cancel();
}

TEST_F(ParGeralFilial, StockUpdateHelpShowsTheChoicesCaptionAndHint) {
  selectNode("Consolidação das Vendas");
  QString title, text;
  // The help form keeps trigger() busy until it is closed, so the reading has to be queued
  // beforehand and runs inside the form's event loop. It copies the texts while the form exists
  // and then clicks the button that lets trigger() return.
  QTimer::singleShot(0, [&] {
    if (TfrmExibeHelp* h = Cli_vnd08501::frmExibeHelp) {
      title = h->memTitulo->text();
      text = h->memTexto->toPlainText();
      h->sbtConfirma->click();
    }
  });
  filial().mniAtuEst->trigger();
  EXPECT_EQ(title, QString::fromUtf8("Tipo Atualização do Estoque"));
  EXPECT_EQ(text, filial().rdgIdAtuEst->toolTip());
  EXPECT_TRUE(text.contains('\n'));
  // The flag must be false again once the form is closed.
  EXPECT_FALSE(Cli_vnd08501::boIdCriado);
}

}  // namespace

namespace {

// Every lookup button: its list query runs on this engine, the pick list has its title and
// rows, and the picked row reaches the record.
TEST_F(ParGeralFilial, EveryLookupButtonListsItsRowsAndWritesThePick) {
  struct Case {
    // A function and not a button pointer, because the screen is built anew for each test and the
    // button can be reached only through the running fixture.
    TBtnPesquisa* (*button)(ParGeralFilial&);
    const char* node;
    int level;
    const char* title;
    const char* field;   // record field written
    // The list column and the record field can differ in name: the operator group is read from
    // CDGRUPOPER and written to CDGROPERPDV.
    const char* source;  // list column it comes from
    bool geral;          // the general record instead of the branch record
  };
  const Case cases[] = {
      {[](ParGeralFilial& t) { return t.geral().btpGrOper; }, "Parâmetros Gerais", 0, "Grupo de Operador",
       "CDGROPERPDV", "CDGRUPOPER", true},
      {[](ParGeralFilial& t) { return t.filial().btnTabePrec; }, "Tabela Preço", 1, "Tabela de Preço", "CDTABEPREC",
       "CDTABEPREC", false},
      {[](ParGeralFilial& t) { return t.filial().btnProduto; }, "Definição de Padrões", 1, "Produto Padrão",
       "CDPRODUTO", "CDPRODUTO", false},
      {[](ParGeralFilial& t) { return t.filial().btnCliente; }, "Definição de Padrões", 1, "Cliente Padrão",
       "CDCLIENTE", "CDCLIENTE", false},
      {[](ParGeralFilial& t) { return t.filial().btpSerie; }, "Definição de Padrões", 1, "Série Padrão", "CDSERIE",
       "CDSERIE", false},
      {[](ParGeralFilial& t) { return t.filial().btpLojaPadrao; }, "Definição de Padrões", 1, "Loja Padrão", "CDLOJA",
       "CDLOJA", false},
      {[](ParGeralFilial& t) { return t.filial().btpCCusClie; }, "Definição de Padrões", 1, "Centro de Custo",
       "CDCCUSCLIE", "CDCCUSCLIE", false},
      {[](ParGeralFilial& t) { return t.filial().btpTpCons; }, "Definição de Padrões", 1, "Tipo de Consumidor",
       "CDTIPOCONS", "CDTIPOCONS", false},
      {[](ParGeralFilial& t) { return t.filial().btnGrupo; }, "Grupo de Produto", 1, "Grupo de Produtos para Venda",
       "CDGRPRODPDV", "CDGRUPPROD", false},
      {[](ParGeralFilial& t) { return t.filial().btnOperPadrao; }, "Definição de Padrões", 1, "Operador Padrão",
       "CDOPERADOR", "CDOPERADOR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    selectNode(c.node, c.level);
    ASSERT_TRUE(filial().cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
    int rows = 0;
    std::string picked;
    dlg_.answerPickRow([&](TDataSource& s) {
      TDataSet& ds = *s.DataSet();
      rows = ds.RecordCount();
      // The value is copied inside the callback, at the moment of the pick, so the later check
      // does not depend on where the list's cursor stands by then.
      ds.Last();
      picked = ds.FieldByName(c.source).AsString();
      return true;
    });
    TBtnPesquisa* b = c.button(*this);
    ASSERT_TRUE(b->Execute());
    const auto shown = dlg_.shown;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, "pickRow");
    EXPECT_EQ(shown.back().text, c.title);
    EXPECT_GT(rows, 0);
    TClientDataSet& rec = c.geral ? geral().cdsParGeral : filial().cdsParaVend;
    // No Edit() was called here, so the pick itself has to bring the record into edit.
    EXPECT_EQ(rec.State(), TDataSetState::dsEdit);
    EXPECT_EQ(rec.FieldByName(c.field).AsString(), picked);
    // Emptied so that the last entry in the next round can come only from the next button; the
    // cancel then lets another page be chosen.
    dlg_.shown.clear();
    rec.Cancel();
  }
}

// Leaving a code field with an unknown code shows the routine's message and keeps the user there.
TEST_F(ParGeralFilial, LeavingAFieldWithAnUnknownCodeKeepsTheFocusInIt) {
  struct Field {
    const char* node;
    QLineEdit* (*edit)(pagFilial&);
    const char* field;  // bound field typed into; "" for the unbound client edit
    const char* bad;
    const char* message;
  };
  const Field fields[] = {
      {"Definição de Padrões", [](pagFilial& f) -> QLineEdit* { return f.dbeCdLoja; }, "CDLOJA", "7777777",
       "Loja não cadastrada para a Filial informada."},
      {"Definição de Padrões", [](pagFilial& f) -> QLineEdit* { return f.dbeCdOperPadrao; }, "CDOPERADOR", "99999",
       "Operador não cadastrado."},
      {"Definição de Padrões", [](pagFilial& f) -> QLineEdit* { return f.medCdClie; }, "", "00000000000",
       "Cliente não cadastrado para a Filial informada."},
      {"Grupo de Produto", [](pagFilial& f) -> QLineEdit* { return f.dbeCdGrProd; }, "CDGRPRODPDV", "999999",
       "Grupo de produtos não cadastrados."},
      {"Tabela Preço", [](pagFilial& f) -> QLineEdit* { return f.dbeCdTabePrec; }, "CDTABEPREC", "9",
       "Tabela de Preço não cadastrada."},
  };
  for (const Field& c : fields) {
    SCOPED_TRACE(c.message);
    selectNode(c.node, 1);
    ASSERT_TRUE(filial().cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
    filial().cdsParaVend.Edit();
    QLineEdit* e = c.edit(filial());
    e->setFocus();
    // Focus changes may need the event loop, and an edit that never had the focus cannot lose it,
    // so the assert below makes sure of the starting point.
    QApplication::processEvents();
    ASSERT_TRUE(e->hasFocus());
    // An empty field name marks the client row, the only one whose edit is a TMaskEdit; the cast
    // holds for that row alone, so a new row with "" must bring a TMaskEdit too.
    if (*c.field) filial().cdsParaVend.FieldByName(c.field).setAsString(c.bad);
    else static_cast<TMaskEdit*>(e)->SetText(c.bad);
    // Somewhere else on the same page (the tree is locked while the record is edited).
    QWidget* other = frm_->ShowsPage(filial().ntbFilial, "TabPreco") ? static_cast<QWidget*>(filial().dcbFormPreco)
                     : frm_->ShowsPage(filial().ntbFilial, "Padrao") ? static_cast<QWidget*>(filial().dbeCdTpCons)
                                                                     : filial().pgcFilial->tabBar();
    // Taking the focus away is what starts the validation. The events are then processed so that
    // the focus can come back before it is checked.
    other->setFocus();
    QApplication::processEvents();
    // The whole list is compared, so a message shown twice, for example once more when the focus
    // returns, would fail here.
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(e->hasFocus());
    // Cancelling drops the bad code and unlocks the tree for the next row; events and messages
    // left over are cleared so that they are not counted there.
    filial().cdsParaVend.Cancel();
    QApplication::processEvents();
    takeMessages();
  }
}

}  // namespace

namespace {

// The client edit is not bound to the dataset, so its text has to be refreshed as records change.
// The test saves an empty client, leaves the branch and returns, then posts once more.
TEST_F(ParGeralFilial, AClearedDefaultClientStaysClearedAfterScrollingBack) {
  selectNode("Definição de Padrões");
  ASSERT_TRUE(filial().cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
  ASSERT_FALSE(filial().medCdClie->Text().empty());
  filial().cdsParaVend.Edit();
  filial().medCdClie->SetText("");
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(stored("CDCLIENTE"), "");

  // Moving away and back makes the screen load the record again, which would show the old client
  // if it had been kept anywhere.
  filial().cdsParaVend.Next();
  ASSERT_TRUE(filial().cdsParaVend.Locate("CDFILIAL", {Variant(std::string("0001"))}));
  EXPECT_EQ(filial().medCdClie->Text(), "");
  // A later post from the same page does not bring the old client back.
  filial().cdsParaVend.Edit();
  // A change to an unrelated control, so the post writes the record while the client edit is just
  // shown empty.
  filial().speDia->setValue(9);
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(stored("CDCLIENTE"), "");
}

}  // namespace

// A spin box normally shows its minimum when it has no value, and posting the record would then
// turn NULL into a number. Four columns start as NULL, one is filled by the user, and the other
// three must still be NULL after the save.
TEST_F(ParGeralFilial, EmptySpinFieldsStayNullThroughAPostOfTheRecord) {
  db_->execute(
      "UPDATE PARAVEND SET NRDIAFATVEND = NULL, NRDIASVENDA = NULL, QTDIGICOMAND = NULL, "
      "QTDIGCDIDCON = NULL WHERE CDFILIAL = '0002'");
  filial().cdsParaVend.setData(CheckResultServ(frm_->netPargeral.Call("GetParaVend", {"", "T"}), true, 0));
  selectNode("Controle de Caixa (Cxa)");
  goTo(this, filial(), "0002");
  for (TSpinEdit* spe : {filial().speDia, filial().speNrDiasVenda, filial().speNrDigCmd, filial().speQuantVer}) {
    EXPECT_TRUE(spe->IsEmpty()) << spe->objectName().toStdString();
    EXPECT_EQ(spe->text().toStdString(), "");  // blank, not the minimum
  }
  filial().medPerTrocTckt->SetText("7");
  filial().cbbCusFormPreco->setItemIndex(0);  // another change starts editing
  // Only this spin box is given a value, so the post has one column to write among three that must
  // be left alone.
  filial().speNrDigCmd->SetText("4");         // the one the user entered
  confirm();
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(filial().cdsParaVend.State(), TDataSetState::dsBrowse);
  // The three untouched columns are tested with IS NULL in one query, because stored() could not
  // tell NULL from an empty text.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PARAVEND WHERE CDFILIAL = '0002' AND NRDIAFATVEND IS NULL AND "
                   "NRDIASVENDA IS NULL AND QTDIGCDIDCON IS NULL"),
            "1");
  EXPECT_EQ(stored("QTDIGICOMAND", "0002"), "4");
  EXPECT_EQ(stored("VRPEEMITROCO", "0002"), "7");
}
