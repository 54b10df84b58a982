// Lookup button and search dialogs, answered by the scripted dialog service.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "frame/ui/controls.h"
#include "frame/ui/grid.h"
#include "frame/ui/lookup_button.h"
#include "frame/ui/search.h"
#include "uictl_fixture.h"

// Runs the lookup button, the key-list helpers and the search functions against dialog answers
// that each test queues before the call; one test drives the real find dialog instead. In the
// Lookup tests Execute first calls OnBeforePesq, which loads `rows` into the closed query. The
// queued pick answer then moves the query's cursor, and OnAfterPesq copies the code under that
// cursor into the edit. Tests steer a run by changing `proceed`, `rows` or the handlers before
// calling Execute. The Search tests work on the base fixture's own data set.
class Lookup : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The query starts closed, so the rows a test sees can only come from the OnBeforePesq handler
    // below.
    qry.Close();
    edt = add<TEdit>();
    btp = new TBtnPesquisa(window.get());
    btp->setAssociate(edt);
    btp->Title = "Filial";
    btp->DataSource = &dtsQry;
    btp->EmptyError = "Não há filial cadastrada.";
    btp->OnBeforePesq = [this](QObject* sender, bool& go) {
      EXPECT_EQ(sender, btp);
      ++before;
      // `go` carries the handler's verdict back: false ends Execute with no dialog and no message.
      go = proceed;
      if (go) qry.setData(rows);  // the screen prepares and opens its query here
    };
    btp->OnAfterPesq = [this](QObject* sender) {
      EXPECT_EQ(sender, btp);
      edt->SetText(qry.FieldByName("CDFILIAL").AsString());
    };
  }
  TClientDataSet qry{"qryFilial"};
  TDataSource dtsQry{&qry};
  DataPacket rows = samplePacket();
  bool proceed = true;
  // Counts the handler's calls, including those that refuse to go on.
  int before = 0;
  TEdit* edt = nullptr;
  TBtnPesquisa* btp = nullptr;
};

TEST_F(Lookup, PickLeavesTheQueryOnThePickedRow) {
  // The answer acts as the user would on the source given to the pick list: it moves the cursor,
  // and true confirms the choice. Record 3 holds "0003", which OnAfterPesq then puts in the edit.
  dlg.answerPickRow([](TDataSource& s) {
    s.DataSet()->setRecNo(3);
    return true;
  });
  showWindow();
  QTest::mouseClick(btp, Qt::LeftButton);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(qry.RecNo(), 3);
  EXPECT_EQ(edt->Text(), "0003");
  ASSERT_EQ(dlg.shown.size(), 1u);
  EXPECT_EQ(dlg.shown[0].kind, "pickRow");
  EXPECT_EQ(dlg.shown[0].text, "Filial");
  EXPECT_EQ(btp->focusPolicy(), Qt::NoFocus);  // the edit's exit check does not run on a click
}

TEST_F(Lookup, StopEmptyAndCancel) {
  proceed = false;
  EXPECT_FALSE(btp->Execute());
  EXPECT_TRUE(dlg.shown.empty());

  proceed = true;
  // Only the rows go; the fields stay, so the query opens normally but empty. That leads to the
  // EmptyError message instead of a pick list.
  rows.rows.clear();
  EXPECT_FALSE(btp->Execute());
  EXPECT_EQ(dlg.messages(), std::vector<std::string>{"Não há filial cadastrada."});
  EXPECT_EQ(dlg.shown.size(), 1u);  // no pick list

  rows = samplePacket();
  // False stands for a cancelled list. OnAfterPesq must not run then, which the still empty edit
  // shows.
  dlg.answerPickRow([](TDataSource&) { return false; });
  EXPECT_FALSE(btp->Execute());
  EXPECT_EQ(edt->Text(), "");
  // Three runs, three handler calls: the refused one, the empty one and the cancelled one.
  EXPECT_EQ(before, 3);
}

TEST_F(Lookup, TreeModeIndentsNamesByLevel) {
  DataPacket tree;
  tree.fields = {{"CDPRODUTO", FieldType::String, 10},
                 {"CDARVPROD", FieldType::String, 20},
                 {"NMPRODUTO", FieldType::String, 30},
                 {"CDNVPRODUTO", FieldType::Integer, 0}};
  tree.rows = {{"0000000001", "01", "Bebidas", 1},
               {"0000000002", "0101", "Sucos", 2},
               {"0000000003", "0101001", "Uva", 3}};
  rows = tree;
  btp->PesqType = ptArvore;
  btp->PesqChave = "CDARVPROD";
  btp->FieldCodigo = "CDPRODUTO";
  btp->FieldNome = "NMPRODUTO";
  btp->FieldNivel = "CDNVPRODUTO";
  // The fixture's handler reads CDFILIAL, a field this packet does not have.
  btp->OnAfterPesq = nullptr;
  std::vector<std::string> names;
  dlg.answerPickRow([&](TDataSource& s) {
    for (int i = 0; i < s.DataSet()->RecordCount(); ++i)
      names.push_back(s.DataSet()->FieldByName("NMPRODUTO").DisplayTextAt(i));
    s.DataSet()->setRecNo(2);
    return true;
  });
  EXPECT_TRUE(btp->Execute());
  // Each level below the first adds four spaces: level 1 gets none, level 2 gets four, level 3
  // gets eight.
  EXPECT_EQ(names, (std::vector<std::string>{"Bebidas", "    Sucos", "        Uva"}));
  EXPECT_EQ(qry.FieldByName("NMPRODUTO").DisplayText(), "Sucos");  // indent only while picking
  EXPECT_EQ(qry.FieldByName("CDPRODUTO").AsString(), "0000000002");
}

TEST_F(Lookup, AFailedAfterPickHandlerIsNoSuccess) {
  // The row is already picked when this throws, yet Execute must return false, and the exception
  // must not reach its caller.
  btp->OnAfterPesq = [](QObject*) { throw std::runtime_error("Filial inativa."); };
  dlg.answerPickRow([](TDataSource& s) { return s.DataSet()->Locate("CDFILIAL", {Variant("0002")}); });
  EXPECT_FALSE(btp->Execute());
  EXPECT_EQ(dlg.messages(), std::vector<std::string>{"Filial inativa."});  // shown once, by the boundary
  // A handler that works: success.
  btp->OnAfterPesq = [this](QObject*) { edt->SetText(qry.FieldByName("CDFILIAL").AsString()); };
  dlg.answerPickRow([](TDataSource& s) { return s.DataSet()->Locate("CDFILIAL", {Variant("0003")}); });
  EXPECT_TRUE(btp->Execute());
  EXPECT_EQ(edt->Text(), "0003");
}

TEST(KeyList, FormatKeepsKeysApartForContainmentTests) {
  EXPECT_EQ(MontaListaChaves({"0001", "0003"}), ",0001,0003,");
  // No keys give an empty string, not a lone separator.
  EXPECT_EQ(MontaListaChaves({}), "");
  EXPECT_EQ(LeListaChaves(",001,003,"), (std::vector<std::string>{"001", "003"}));
  // A key holding the separator would read back as two keys, so it is refused.
  EXPECT_THROW(MontaListaChaves({"0,1"}), std::invalid_argument);

  // Keys of different widths: a code made of the end of one key and the start of the next
  // is not found when the test encloses it in separators.
  std::string list = MontaListaChaves({"12", "34"});
  // The list is ",12,34,". A bare search for "2" would hit inside "12", while ",2," is nowhere in
  // it.
  for (const char* code : {"12", "34", "23", "1234", "2"}) {
    bool member = std::string(code) == "12" || std::string(code) == "34";
    EXPECT_EQ(list.find("," + std::string(code) + ",") != std::string::npos, member) << code;
  }
  // Fixed-width codes (the screens' case): plain containment is exact as well.
  std::string caixas = MontaListaChaves({"001", "010"});
  // In ",001,010," a comma stands between the keys, so three characters in a row without a comma
  // are always one whole key.
  for (const char* code : {"001", "010", "100", "011", "000"}) {
    bool member = std::string(code) == "001" || std::string(code) == "010";
    EXPECT_EQ(caixas.find(code) != std::string::npos, member) << code;
  }
}

using Search = UiFixture;

TEST_F(Search, PesquisaListaReturnsTheKeyList) {
  // A starting value that is no key list, so the check below proves it was replaced.
  std::string result = "antes";
  dlg.answerPickMany(std::vector<std::string>{"0001", "0003"});
  EXPECT_TRUE(PesquisaLista(dts, "CDFILIAL", "Filial", false, result));
  EXPECT_EQ(result, ",0001,0003,");
  EXPECT_EQ(dlg.shown.back().kind, "pickMany");

  // No value stands for a cancelled dialog, as opposed to a list of picked keys.
  dlg.answerPickMany(std::nullopt);
  EXPECT_FALSE(PesquisaLista(dts, "CDFILIAL", "Filial", false, result));
  EXPECT_EQ(result, ",0001,0003,");  // cancelled: unchanged
  EXPECT_THROW(PesquisaLista(dts, "NADA", "Filial", false, result), EDatabaseError);
}

TEST_F(Search, ProcuraLocatesPartialTextAndSaysWhenAbsent) {
  dlg.answerFind(DialogService::FindRequest{"NMFILIAL", "cen", true});
  EXPECT_TRUE(Procura(cds));
  EXPECT_EQ(cds.RecNo(), 2);
  // No name contains "Sul", so the cursor must stay on record 2, where the search before left it.
  dlg.answerFind(DialogService::FindRequest{"NMFILIAL", "Sul", true});
  EXPECT_FALSE(Procura(cds));
  EXPECT_EQ(cds.RecNo(), 2);
  EXPECT_EQ(dlg.messages(), std::vector<std::string>{"Registro não encontrado."});
  dlg.answerFind(std::nullopt);
  EXPECT_FALSE(Procura(cds));
}

// The field list names the fields as the screen shows them, and "Parte do conteúdo" finds the
// text anywhere in the value; without it the whole value must match.
TEST_F(Search, ProcuraOffersTheScreensTitlesAndFindsTextAnywhereInTheValue) {
  // The titles come from four places: a grid column, the label beside an edit, a check box's text
  // and a field's DisplayLabel. The colon of "Nome da filial:" and the ampersand of "Filial
  // &ativa" are dropped in the offered list. IDTIPO and DTINICIO are named nowhere, so they are
  // left out.
  auto* grid = add<TDBGrid>();
  grid->bind(&dts);
  grid->setColumns({TColumn{"CDFILIAL", "Código"}});
  auto* box = new QWidget(window.get());
  auto* form = new QGridLayout(box);
  form->addWidget(new QLabel("Nome da filial:", box), 0, 0);
  auto* nome = new TDBEdit(box);
  nome->bind(&dts, "NMFILIAL");
  form->addWidget(nome, 0, 1);
  layout->addWidget(box);
  auto* ativo = add<TDBCheckBox>();
  ativo->setText("Filial &ativa");
  ativo->bind(&dts, "IDATIVO");
  cds.FieldByName("VRPERC").DisplayLabel = "Percentual";

  dlg.answerFind(DialogService::FindRequest{"NMFILIAL", "ORTE", true});
  EXPECT_TRUE(Procura(cds, window.get()));
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "Norte");
  ASSERT_EQ(dlg.shown.back().kind, "find");
  EXPECT_EQ(dlg.shown.back().offered,
            (std::vector<std::string>{"Código", "Nome da filial", "Filial ativa", "Percentual"}))
      << "a field the screen names nowhere is not offered under its field name";

  struct Case {
    const char* field;
    const char* text;
    bool partial;
    const char* found;  // nullptr: "Registro não encontrado."
  } cases[] = {
      {"NMFILIAL", "ntr", true, "Centro"},  // inside the value, not at its start
      {"NMFILIAL", "mat", true, "Matriz"},  {"NMFILIAL", "centro", false, "Centro"},
      {"NMFILIAL", "cent", false, nullptr}, {"NMFILIAL", "Sul", true, nullptr},
      {"CDFILIAL", "03", true, "Norte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case starts on record 1. A failed search can then be seen to leave the cursor there,
    // and "mat" finding "Matriz" shows that the current record is searched too.
    cds.First();
    dlg.shown.clear();
    dlg.answerFind(DialogService::FindRequest{c.field, c.text, c.partial});
    EXPECT_EQ(Procura(cds, window.get()), c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), c.found);
      EXPECT_TRUE(dlg.messages().empty());
    } else {
      EXPECT_EQ(cds.RecNo(), 1);
      EXPECT_EQ(dlg.messages(), std::vector<std::string>{"Registro não encontrado."});
    }
  }
}

// The real find dialog lists the titles it is given and returns the field behind the one chosen.
TEST_F(Search, TheFindDialogShowsTitlesAndFindsPartOfTheContent) {
  // Takes the scripted service away so that the real dialog opens.
  setDialogService(nullptr);
  auto* rotulo = add<QLabel>();
  rotulo->setText("Nome da filial:");
  auto* nome = add<TDBEdit>();
  nome->bind(&dts, "NMFILIAL");
  // The buddy link ties this label to the edit, as the two are stacked here rather than side by
  // side in a grid layout.
  rotulo->setBuddy(nome);
  auto* ativo = add<TDBCheckBox>();
  ativo->setText("Filial ativa");
  ativo->bind(&dts, "IDATIVO");
  showWindow();
  QStringList items;
  bool driven = false;
  // Procura blocks while its modal dialog is open, so the steps are queued beforehand and run from
  // the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    auto* campo = d->findChild<QComboBox*>("cmbCampo");
    auto* texto = d->findChild<QLineEdit*>("edtProcurar");
    auto* parte = d->findChild<QCheckBox*>("chkParte");
    if (!campo || !texto || !parte) {
      // Closes the dialog so that Procura can return; `driven` stays false and the test fails
      // instead of hanging.
      d->reject();
      return;
    }
    for (int i = 0; i < campo->count(); ++i) items << campo->itemText(i);
    // Chosen by its title, so finding "Norte" also shows that the title leads back to NMFILIAL.
    campo->setCurrentIndex(campo->findText("Nome da filial"));
    EXPECT_TRUE(parte->isChecked());
    QTest::keyClicks(texto, "orte");
    driven = true;
    d->accept();
  });
  EXPECT_TRUE(Procura(cds, window.get()));
  EXPECT_TRUE(driven);
  EXPECT_EQ(items, (QStringList{"Nome da filial", "Filial ativa"}));  // only what the screen names
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "Norte");
}

TEST_F(Search, PickOneRowPlainAndTouch) {
  dlg.answerPickRow([](TDataSource& s) {
    s.DataSet()->Last();
    return true;
  });
  EXPECT_TRUE(Pesquisar_Plus(dts, "Imposto"));
  EXPECT_EQ(cds.RecNo(), 3);
  EXPECT_FALSE(dlg.shown.back().touch);

  dlg.answerPickRow([](TDataSource& s) {
    s.DataSet()->First();
    return true;
  });
  EXPECT_TRUE(Pesquisa(cds, "fundo.png", "Informe a Filial."));
  EXPECT_EQ(cds.RecNo(), 1);
  EXPECT_TRUE(dlg.shown.back().touch);
  EXPECT_EQ(dlg.shown.back().text, "Informe a Filial.");

  // With no records neither function opens a list, so the count stays at the two dialogs shown
  // above.
  cds.EmptyDataSet();
  EXPECT_FALSE(Pesquisar_Plus(dts, "Imposto"));
  EXPECT_FALSE(Pesquisa(cds, "", "x"));
  EXPECT_EQ(dlg.shown.size(), 2u);
}
