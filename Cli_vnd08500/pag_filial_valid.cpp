// Validation routines (Vd...) and lookup buttons of the branch page. Each routine
// pads its code where it has a width, checks it with its lookup query (or server lookup), fills
// the name beside it or refuses with its message; on any failure the focus goes back to the code.
#include <QStackedWidget>

#include "frame/data/busy.h"
#include "frame/net/lib_functions.h"
#include "frame/net/net_connection.h"
#include "frame/ui/consist.h"
#include "frame/ui/messages.h"
#include "pag_filial.h"

namespace {

bool editando(const TDataSet& ds) { return TParGeralPage::Editing(ds); }

// Closes the query, sets its parameters and opens it again, so the rows belong to the values just
// passed and not to an earlier search. Callers can test IsEmpty or read the first row right after
// it.
void abre(TADOIBQuery& q, std::initializer_list<std::pair<const char*, std::string>> params) {
  q.Close();
  for (const auto& [name, value] : params) q.ParamByName(name).setAsString(value);
  q.Open();
}

// Runs a routine's body; any failure leaves the focus in the code edit and goes on.
template <class F>
void validando(QWidget* edit, F&& body) {
  // Catching everything covers a refused code as well as a failed query or server call. The
  // rethrow matters as much as the focus: in cdsParaVendBeforePost it is what keeps the record
  // from being posted.
  try {
    body();
  } catch (...) {
    edit->setFocus();
    throw;
  }
}

}  // namespace

// The branch record's own branch: the code edit lives on the price-table inner page.
void pagFilial::VdTabePreco(TDBEdit* dbeCodigo, QLineEdit* edtNome, bool) {
  // Hands the work to the routine shared through Branches(), with the branch of the current
  // record, or a blank one when the data set is closed and has no field to read.
  Branches().VdTabePreco(dbeCodigo, edtNome, cdsParaVend.Active() ? cdsParaVend.FieldByName("CDFILIAL").AsString() : "",
                         &cdsParaVend);
}

// Checks the typed product code and fills in the name and CDPRODUTO, the second code the record
// keeps for the product. Outside an edit it returns at once, so tabbing through the page while
// browsing runs no query and writes no field.
void pagFilial::VdProduto(bool) {
  if (!editando(cdsParaVend)) return;
  validando(dbeCdProd, [&] {
    const std::string codigo = dbeCdProd->Text();
    if (EmptyString(codigo)) {
      // Without this the record would show an empty product code and still hold the CDPRODUTO of
      // the old product.
      cdsParaVend.FieldByName("CDPRODUTO").Clear();
      return;
    }
    abre(qryValProd, {{"P_CDNVPRODUTO", std::to_string(GetTtNiveis())}, {"P_CDARVPROD", codigo}});
    if (qryValProd.IsEmpty()) MensErro(Tela().Messages().Msg("PRODNCAD"), true);
    cdsParaVend.FieldByName("NMPRODUTO").setAsString(qryValProd.FieldByName("NMPRODUTO").AsString());
    // Taken from the row found, never from the typed text: the user types CDARVPROD, and CDPRODUTO
    // is known only from the query.
    cdsParaVend.FieldByName("CDPRODUTO").setAsString(qryValProd.FieldByName("CDPRODUTO").AsString());
  });
}

// Finds the client by the record's branch and the typed number, then brings the record's client
// fields into line with the row found. The edit is unbound, so the number reaches the record only
// through the assignments here and in the lookup button.
void pagFilial::VdCliente(bool) {
  if (!editando(cdsParaVend)) return;
  validando(medCdClie, [&] {
    const std::string inscricao = medCdClie->Text();
    if (EmptyString(inscricao)) {
      cdsParaVend.FieldByName("CDCLIENTE").Clear();
      // The record's copy of the number goes too: the next scroll would show the old client
      // again and the next post would bring it back.
      cdsParaVend.FieldByName("NRINSJURCLIE").Clear();
      cdsParaVend.FieldByName("IDTPIJURCLIE").Clear();
      return;
    }
    // The number is searched together with the branch of the record, not on its own.
    abre(qryValClie, {{"P_CDFILIAL", cdsParaVend.FieldByName("CDFILIAL").AsString()}, {"P_NRINSCRICAO", inscricao}});
    if (qryValClie.IsEmpty()) MensErro(Tela().Messages().Msg("CLIENCAD"), true);
    const std::string tipo = qryValClie.FieldByName("IDTPIJURCLIE").AsString();
    // Re-masking the edit is no change of client: the cost centre stays.
    auto mudou = medCdClie->OnChange;
    // Left attached, medCdClieChange would run on the SetText below and clear the cost centre of a
    // client that has not changed.
    medCdClie->OnChange = nullptr;
    medCdClie->setEditMask(PictPess(tipo));
    medCdClie->SetText(inscricao);
    medCdClie->OnChange = mudou;
    // Typing a new number cleared this name, so it is written again from the row found.
    cdsParaVend.FieldByName("NMRAZSOCCLIE").setAsString(qryValClie.FieldByName("NMRAZSOCCLIE").AsString());
    cdsParaVend.FieldByName("CDCLIENTE").setAsString(qryValClie.FieldByName("CDCLIENTE").AsString());
    // The record's own copy of the number and type, so that a later load shows this client.
    cdsParaVend.FieldByName("NRINSJURCLIE").setAsString(inscricao);
    cdsParaVend.FieldByName("IDTPIJURCLIE").setAsString(tipo);
  });
}

// Checks the cost centre on the server for the client in the record. CDCLIENTE has to be right by
// then, which is why the post runs VdCliente first. A blank code is accepted without a call.
void pagFilial::VdCentCust(bool) {
  if (!editando(cdsParaVend)) return;
  validando(dbeCCusto, [&] {
    const std::string codigo = dbeCCusto->Text();
    if (EmptyString(codigo)) return;
    {
      // The inner block ends the busy state as soon as the server has answered, before a refusal
      // can put its message on the screen.
      BusyScope busy(1);
      cdsValCCust.setData(
          CheckResultServ(Tela().NetParGeral().Call("GetValCCust",
                                                    {cdsParaVend.FieldByName("CDCLIENTE").AsString(), codigo}),
                          true, 0));
    }
    if (cdsValCCust.IsEmpty()) MensErro(Tela().Messages().Msg("CCNCAD"), true);
    cdsParaVend.FieldByName("NMCCUSCLIE").setAsString(cdsValCCust.FieldByName("NMCCUSCLIE").AsString());
  });
}

// Writes only the name; the code reaches its field through the bound edit. Since a change of the
// code clears the name, the name comes back only once the new code is found.
void pagFilial::VdTpCons(bool) {
  if (!editando(cdsParaVend)) return;
  validando(dbeCdTpCons, [&] {
    const std::string codigo = dbeCdTpCons->Text();
    if (EmptyString(codigo)) return;
    abre(qryValTpCons, {{"P_CDTIPOCONS", codigo}});
    if (qryValTpCons.IsEmpty()) MensErro(Tela().Messages().Msg("TPCNCAD"), true);
    cdsParaVend.FieldByName("NMTIPOCONS").setAsString(qryValTpCons.FieldByName("NMTIPOCONS").AsString());
  });
}

// Works in two steps, because a series is not searched by branch. The branch query first gives the
// company and the two CDINSC codes, and these together with the typed code select the series.
void pagFilial::VdSerie(bool) {
  if (!editando(cdsParaVend)) return;
  validando(dbeSerie, [&] {
    const std::string codigo = dbeSerie->Text();
    if (EmptyString(codigo)) return;
    abre(qryFilial, {{"P_CDFILIAL", cdsParaVend.FieldByName("CDFILIAL").AsString()}});
    abre(qryValSerie, {{"P_CDEMPRESA", qryFilial.FieldByName("CDEMPRESA").AsString()},
                       {"P_CDINSCESTA", qryFilial.FieldByName("CDINSCESTA").AsString()},
                       {"P_CDINSCMUNI", qryFilial.FieldByName("CDINSCMUNI").AsString()},
                       {"P_CDSERIE", codigo}});
    if (qryValSerie.IsEmpty()) MensErro(Tela().Messages().Msg("SENCAD"), true);
    cdsParaVend.FieldByName("DSSERIE").setAsString(qryValSerie.FieldByName("DSSERIE").AsString());
    // The three codes are stored beside the series code, so the record keeps the whole key of the
    // series it refers to. The lookup button copies the same fields.
    for (const char* f : {"CDEMPRESA", "CDINSCESTA", "CDINSCMUNI"})
      cdsParaVend.FieldByName(f).setAsString(qryValSerie.FieldByName(f).AsString());
  });
}

// The store code is searched together with the branch of the record, so the same code is looked up
// afresh for each branch.
void pagFilial::VdLoja(bool) {
  if (!editando(cdsParaVend)) return;
  validando(dbeCdLoja, [&] {
    const std::string codigo = dbeCdLoja->Text();
    if (EmptyString(codigo)) return;
    abre(qryValLoja, {{"P_CDFILIAL", cdsParaVend.FieldByName("CDFILIAL").AsString()}, {"P_CDLOJA", codigo}});
    if (qryValLoja.IsEmpty()) MensErro(Tela().Messages().Msg("LJNCAD"), true);
    cdsParaVend.FieldByName("NMLOJA").setAsString(qryValLoja.FieldByName("NMLOJA").AsString());
  });
}

void pagFilial::VdGrupProd(bool) {
  if (!editando(cdsParaVend)) return;
  validando(dbeCdGrProd, [&] {
    std::string codigo = dbeCdGrProd->Text();
    if (EmptyString(codigo)) return;
    // The code is brought to ten positions before the search and written back to the edit, so that
    // what the user sees is what was searched. A blank code has already left by then and is not
    // padded.
    codigo = Ajusta(codigo, 10);
    parGeral::poeValor(dbeCdGrProd, codigo);
    abre(qryValGrProd, {{"P_CDGRUPPROD", codigo}});
    if (qryValGrProd.IsEmpty()) MensErro(Tela().Messages().Msg("GRPNCAD"), true);
    cdsParaVend.FieldByName("NMGRUPPROD").setAsString(qryValGrProd.FieldByName("NMGRUPPROD").AsString());
  });
}

// The width is applied before the test for editing, unlike in the other routines, so the code
// takes its twelve positions even while browsing. The query and the field writes still need an
// edit.
void pagFilial::VdOperador(bool) {
  validando(dbeCdOperPadrao, [&] {
    std::string codigo = Ajusta(dbeCdOperPadrao->Text(), 12);
    // Written back only when the text differs. A needless write could count as a change of the
    // code, and such a change clears the operator's name during an edit.
    if (codigo != dbeCdOperPadrao->Text()) parGeral::poeValor(dbeCdOperPadrao, codigo);
    if (!editando(cdsParaVend) || EmptyString(codigo)) return;
    abre(qryValOperPadrao, {{"P_CDOPERADOR", codigo}});
    if (qryValOperPadrao.IsEmpty()) MensErro(Tela().Messages().Msg("OPERNCAD"), true);
    // The code is stored as the query returns it, not as it was typed.
    cdsParaVend.FieldByName("CDOPERADOR").setAsString(qryValOperPadrao.FieldByName("CDOPERADOR").AsString());
    cdsParaVend.FieldByName("NMOPERADOR").setAsString(qryValOperPadrao.FieldByName("NMOPERADOR").AsString());
  });
}

// A null date or blank text passes, since the date is optional. Otherwise the text must parse with
// the edit's own display format and be a real day: in a day/month/year format, 30/02 is refused in
// any year. The message quotes the text as typed.
void pagFilial::VdDtIniCons(bool) {
  validando(depDtIniCons, [&] {
    if (depDtIniCons->IsNull()) return;
    const QString texto = depDtIniCons->text();
    if (texto.trimmed().isEmpty()) return;
    if (!QDate::fromString(texto, depDtIniCons->displayFormat()).isValid())
      MensErro("'" + texto.toStdString() + "' " + Tela().Messages().Msg("DATA_INV"), true);
  });
}

// ---- lookup buttons

void pagFilial::PrepareLookups() {
  // Each entry goes by position: the button, its code edit, the title, the message for an empty
  // list, the data source and the columns to show. The lists are filled later, when a button's
  // OnBeforePesq opens its query or calls the server.
  SetupLookups({
      {btnTabePrec,
       dbeCdTabePrec,
       "Tabela de Preço",
       "Não há tabela de preço cadastrada.",
       &Branches().DtsTabePreco(),
       {{"CDTABEPREC", "Código"}, {"NMTABEPREC", "Nome"}}},
      {btnProduto,
       dbeCdProd,
       "Produto Padrão",
       "Não há produto cadastrado.",
       &dtsProduto,
       {{"CDARVPROD", "Código"}, {"NMPRODUTO", "Nome"}}},
      {btnCliente,
       medCdClie,
       "Cliente Padrão",
       "Não há cliente cadastrado.",
       &dtsPCliente,
       {{"CDCLIENTE", "Código"},
        {"NRINSJURCLIE", "Nr.Inscrição"},
        {"NMRAZSOCCLIE", "Razão Social"},
        {"IDTPIJURCLIE", "Tipo Pessoa"}}},
      {btpSerie,
       dbeSerie,
       "Série Padrão",
       "Não há série cadastrada.",
       &dtsSerie,
       {{"CDSERIE", "Código"}, {"DSSERIE", "Descrição"}}},
      {btpLojaPadrao,
       dbeCdLoja,
       "Loja Padrão",
       "Não há loja cadastrada.",
       &dtsLoja,
       {{"CDLOJA", "Código"}, {"NMLOJA", "Nome"}}},
      {btpCCusClie,
       dbeCCusto,
       "Centro de Custo",
       "Não há centro de custo cadastrado para o cliente informado.",
       &dtsCentCus,
       {{"CDCCUSCLIE", "Código"}, {"NMCCUSCLIE", "Nome"}}},
      {btpTpCons,
       dbeCdTpCons,
       "Tipo de Consumidor",
       "Não há tipo de consumidor cadastrado.",
       &dtsTpCons,
       {{"CDTIPOCONS", "Código"}, {"NMTIPOCONS", "Nome"}}},
      {btnGrupo,
       dbeCdGrProd,
       "Grupo de Produtos para Venda",
       "Não há grupo cadastrado.",
       &dtsGrupProd,
       {{"CDGRUPPROD", "Código"}, {"NMGRUPPROD", "Nome"}}},
      {btnOperPadrao,
       dbeCdOperPadrao,
       "Operador Padrão",
       "Não há operador cadastrado.",
       &dtsPesqOper,
       {{"CDOPERADOR", "Código"}, {"NMOPERADOR", "Nome"}}},
  });

  // Registration numbers in the client list are shown with the mask of each row's person type.
  qryPCliente.Query().DeclareField(FieldSettings{"NRINSJURCLIE", "Nr.Inscrição"});
  ShowRegistrationByPersonType(qryPCliente.Query());

  // For lists that take no parameters. Opening the query again on each press brings in records
  // added since the last time.
  auto reabre = [](TADOIBQuery& q) {
    q.Close();
    q.Open();
  };
  // A button can be pressed while the record is only being browsed, so each choice puts it in edit
  // before writing its fields.
  auto editaFilial = [this] { cdsParaVend.Edit(); };
  // Gives a blank branch when the data set is closed, so a lookup pressed then does not read a
  // field that is not there.
  auto filialDoRegistro = [this] {
    return cdsParaVend.Active() ? cdsParaVend.FieldByName("CDFILIAL").AsString() : std::string();
  };

  TADOIBQuery& qryTabePreco = Branches().QryTabePreco();
  // The small lambdas above are captured by copy, because they end with this function while the
  // handlers live on. The query is captured by reference, since [=] alone would try to copy the
  // query object itself.
  btnTabePrec->OnBeforePesq = [=, this, &qryTabePreco](QObject*, bool&) {
    abre(qryTabePreco, {{"P_CDFILIAL", filialDoRegistro()}});
  };
  btnTabePrec->OnAfterPesq = [=, this, &qryTabePreco](QObject*) {
    editaFilial();
    // The code goes in before the name, here and in the other lookups: a change in the code edit
    // clears the name field, so a name written first could be lost.
    cdsParaVend.FieldByName("CDTABEPREC").setAsString(qryTabePreco.FieldByName("CDTABEPREC").AsString());
    cdsParaVend.FieldByName("NMTABEPREC").setAsString(qryTabePreco.FieldByName("NMTABEPREC").AsString());
  };
  btnProduto->OnBeforePesq = [this](QObject*, bool&) {
    // Uses the same level parameter as VdProduto, so the list and the check of a typed code ask
    // for the same products.
    abre(qryProduto, {{"P_CDNVPRODUTO", std::to_string(GetTtNiveis())}});
  };
  btnProduto->OnAfterPesq = [=, this](QObject*) {
    editaFilial();
    cdsParaVend.FieldByName("CDARVPROD").setAsString(qryProduto.FieldByName("CDARVPROD").AsString());
    cdsParaVend.FieldByName("NMPRODUTO").setAsString(qryProduto.FieldByName("NMPRODUTO").AsString());
    // The same second code VdProduto fills; without it the record would show the new product and
    // still point to the old one.
    cdsParaVend.FieldByName("CDPRODUTO").setAsString(qryProduto.FieldByName("CDPRODUTO").AsString());
  };
  btnCliente->OnBeforePesq = [=, this](QObject*, bool&) { abre(qryPCliente, {{"P_CDFILIAL", filialDoRegistro()}}); };
  btnCliente->OnAfterPesq = [=, this](QObject*) {
    editaFilial();
    const std::string inscricao = qryPCliente.FieldByName("NRINSJURCLIE").AsString();
    const std::string tipo = qryPCliente.FieldByName("IDTPIJURCLIE").AsString();
    // Mask first, then the number, so that the number is shown in the form of its own person type.
    medCdClie->setEditMask(PictPess(tipo));
    medCdClie->SetText(inscricao);  // a new client: its change handler empties the cost centre
    // Has to follow the SetText above, whose change handler clears this name.
    cdsParaVend.FieldByName("NMRAZSOCCLIE").setAsString(qryPCliente.FieldByName("NMRAZSOCCLIE").AsString());
    cdsParaVend.FieldByName("CDCLIENTE").setAsString(qryPCliente.FieldByName("CDCLIENTE").AsString());
    // The edit is unbound, so the number and type are copied into the record by hand; the next
    // load fills the edit from NRINSJURCLIE.
    cdsParaVend.FieldByName("NRINSJURCLIE").setAsString(inscricao);
    cdsParaVend.FieldByName("IDTPIJURCLIE").setAsString(tipo);
  };
  btpSerie->OnBeforePesq = [=, this](QObject*, bool&) {
    // The same two steps as in VdSerie: the branch gives the codes by which the series list is
    // selected.
    abre(qryFilial, {{"P_CDFILIAL", filialDoRegistro()}});
    abre(qrySerie, {{"P_CDEMPRESA", qryFilial.FieldByName("CDEMPRESA").AsString()},
                    {"P_CDINSCESTA", qryFilial.FieldByName("CDINSCESTA").AsString()},
                    {"P_CDINSCMUNI", qryFilial.FieldByName("CDINSCMUNI").AsString()}});
  };
  btpSerie->OnAfterPesq = [=, this](QObject*) {
    editaFilial();
    // One loop is enough because the fields have the same names in the query and in the record.
    // CDSERIE stands before DSSERIE to keep the code ahead of its description.
    for (const char* f : {"CDSERIE", "DSSERIE", "CDEMPRESA", "CDINSCESTA", "CDINSCMUNI"})
      cdsParaVend.FieldByName(f).setAsString(qrySerie.FieldByName(f).AsString());
  };
  btpLojaPadrao->OnBeforePesq = [=, this](QObject*, bool&) { abre(qryLoja, {{"P_CDFILIAL", filialDoRegistro()}}); };
  btpLojaPadrao->OnAfterPesq = [=, this](QObject*) {
    editaFilial();
    cdsParaVend.FieldByName("CDLOJA").setAsString(qryLoja.FieldByName("CDLOJA").AsString());
    cdsParaVend.FieldByName("NMLOJA").setAsString(qryLoja.FieldByName("NMLOJA").AsString());
  };
  btpCCusClie->OnBeforePesq = [this](QObject*, bool&) {
    // The list depends on the client, so it is fetched anew on each press for the CDCLIENTE in the
    // record, blank when the data set is closed. The busy state lasts until the handler returns.
    BusyScope busy(1);
    cdsCentCus.setData(CheckResultServ(
        Tela().NetParGeral().Call("GetCentCus",
                                  {cdsParaVend.Active() ? cdsParaVend.FieldByName("CDCLIENTE").AsString() : ""}),
        true, 0));
  };
  btpCCusClie->OnAfterPesq = [=, this](QObject*) {
    editaFilial();
    cdsParaVend.FieldByName("CDCCUSCLIE").setAsString(cdsCentCus.FieldByName("CDCCUSCLIE").AsString());
    cdsParaVend.FieldByName("NMCCUSCLIE").setAsString(cdsCentCus.FieldByName("NMCCUSCLIE").AsString());
  };
  btpTpCons->OnBeforePesq = [=, this](QObject*, bool&) { reabre(qryTpCons); };
  btpTpCons->OnAfterPesq = [=, this](QObject*) {
    editaFilial();
    cdsParaVend.FieldByName("CDTIPOCONS").setAsString(qryTpCons.FieldByName("CDTIPOCONS").AsString());
    cdsParaVend.FieldByName("NMTIPOCONS").setAsString(qryTpCons.FieldByName("NMTIPOCONS").AsString());
  };
  btnGrupo->OnBeforePesq = [=, this](QObject*, bool&) { reabre(qryGrupProd); };
  btnGrupo->OnAfterPesq = [=, this](QObject*) {
    editaFilial();
    // The names differ here: the group's CDGRUPPROD is stored in the record as CDGRPRODPDV.
    cdsParaVend.FieldByName("CDGRPRODPDV").setAsString(qryGrupProd.FieldByName("CDGRUPPROD").AsString());
    cdsParaVend.FieldByName("NMGRUPPROD").setAsString(qryGrupProd.FieldByName("NMGRUPPROD").AsString());
  };
  btnOperPadrao->OnBeforePesq = [=, this](QObject*, bool&) { reabre(qryPesqOper); };
  btnOperPadrao->OnAfterPesq = [=, this](QObject*) {
    editaFilial();
    // Both values come from the row chosen in the list, so unlike a typed code this one needs no
    // padding before it is stored.
    cdsParaVend.FieldByName("CDOPERADOR").setAsString(qryPesqOper.FieldByName("CDOPERADOR").AsString());
    cdsParaVend.FieldByName("NMOPERADOR").setAsString(qryPesqOper.FieldByName("NMOPERADOR").AsString());
  };
}
