#include <gtest/gtest.h>

#include <functional>

#include <optional>
#include <random>

#include "frame/data/dataset.h"

namespace {

DataPacket branches() {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4, true, true},
              {"NMFILIAL", FieldType::String, 20},
              {"QTCAIXAS", FieldType::Integer},
              {"VRPERC", FieldType::Float},
              {"IDATIVO", FieldType::String, 1},
              {"DTCADASTRO", FieldType::DateTime}};
  p.rows = {
      {"0001", "Centro", 3, 1.5, "S", DateTime::fromParts(2024, 1, 10)},
      {"0002", "Norte", 10, 2.0, "N", DateTime::fromParts(2024, 2, 10)},
      {"0003", "sul", 2, nullptr, "S", nullptr},
      {"0004", "Leste", 7, 0.25, "S", DateTime::fromParts(2024, 4, 10)},
      {"0005", "Oeste", nullptr, 10.0, "N", DateTime::fromParts(2024, 5, 10)},
  };
  return p;
}

std::vector<std::string> codes(TDataSet& ds) {
  std::vector<std::string> out;
  TBookmark b = ds.GetBookmark();
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("CDFILIAL").AsString());
  if (ds.BookmarkValid(b)) ds.GotoBookmark(b);
  return out;
}

using Codes = std::vector<std::string>;

// Records what the data set tells its links.
struct RecordingLink : TDataLink {
  std::vector<std::string> log;
  bool focus = false;
  std::function<void()> onUpdateData;
  void activeChanged() override { log.push_back("active"); }
  void dataSetChanged() override { log.push_back("changed"); }
  void recordChanged(TField* f) override { log.push_back("record:" + (f ? f->FieldName() : std::string("*"))); }
  void dataSetScrolled() override { log.push_back("scrolled"); }
  void editingChanged() override { log.push_back("editing"); }
  void updateData() override {
    log.push_back("update");
    if (onUpdateData) onUpdateData();
  }
  bool focusControl(TField* f) override {
    log.push_back("focus:" + f->FieldName());
    return focus;
  }
};

class ClientDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override { cds.setData(branches()); }
  void hookAllEvents() {
    auto rec = [this](const char* name) { return [this, name](TDataSet&) { events.push_back(name); }; };
    cds.BeforeOpen = rec("BeforeOpen");
    cds.AfterOpen = rec("AfterOpen");
    cds.BeforeClose = rec("BeforeClose");
    cds.AfterClose = rec("AfterClose");
    cds.BeforeInsert = rec("BeforeInsert");
    cds.AfterInsert = rec("AfterInsert");
    cds.OnNewRecord = rec("OnNewRecord");
    cds.BeforeEdit = rec("BeforeEdit");
    cds.AfterEdit = rec("AfterEdit");
    cds.BeforePost = rec("BeforePost");
    cds.AfterPost = rec("AfterPost");
    cds.BeforeCancel = rec("BeforeCancel");
    cds.AfterCancel = rec("AfterCancel");
    cds.BeforeDelete = rec("BeforeDelete");
    cds.AfterDelete = rec("AfterDelete");
    cds.BeforeScroll = rec("BeforeScroll");
    cds.AfterScroll = rec("AfterScroll");
  }
  TField& f(const char* name) { return cds.FieldByName(name); }
  std::vector<std::string> take() { return std::exchange(events, {}); }

  TClientDataSet cds{"cdsParaVend"};
  std::vector<std::string> events;
};

}  // namespace

// ------------------------------------------------------------------ change log

TEST_F(ClientDataSetTest, DeltaHoldsNetChangesWithOriginalValues) {
  cds.Locate("CDFILIAL", {"0002"});
  cds.Edit();
  f("NMFILIAL").setAsString("Norte Novo");
  f("QTCAIXAS").setAsInteger(11);
  cds.Post();
  cds.Edit();
  f("QTCAIXAS").setAsInteger(12);  // second edit of the same record: still one modification
  cds.Post();

  cds.Append();
  f("CDFILIAL").setAsString("0009");
  f("NMFILIAL").setAsString("Nova");
  cds.Post();
  cds.Edit();
  f("NMFILIAL").setAsString("Nova Final");  // insert then modify = one insert, final values
  cds.Post();

  cds.Locate("CDFILIAL", {"0004"});
  cds.Edit();
  f("NMFILIAL").setAsString("Leste Mudado");
  cds.Post();
  cds.Delete();  // modify then delete = delete with the values as read

  cds.Locate("CDFILIAL", {"0001"});
  cds.Delete();

  cds.Append();
  f("CDFILIAL").setAsString("0010");
  cds.Post();
  cds.Delete();  // insert then delete = nothing

  cds.Locate("CDFILIAL", {"0005"});
  cds.Edit();
  f("VRPERC").setAsFloat(99);
  cds.Post();
  cds.Edit();
  f("VRPERC").setAsFloat(10);  // back to the value as read = nothing
  cds.Post();

  ChangeSet d = cds.Delta();
  EXPECT_EQ(cds.ChangeCount(), 4);
  ASSERT_EQ(d.rows.size(), 4u);
  EXPECT_EQ(d.fields, branches().fields);
  const Row orig2 = branches().rows[1], orig4 = branches().rows[3], orig1 = branches().rows[0];

  EXPECT_EQ(d.rows[0].kind, ChangeKind::Modify);
  EXPECT_EQ(d.rows[0].original, orig2);
  EXPECT_EQ(d.rows[0].values[1], Variant("Norte Novo"));
  EXPECT_EQ(d.rows[0].values[2], Variant(12));
  EXPECT_EQ(d.rows[0].changed, (std::vector<bool>{false, true, true, false, false, false}));

  EXPECT_EQ(d.rows[1].kind, ChangeKind::Insert);
  EXPECT_TRUE(d.rows[1].original.empty());
  EXPECT_EQ(d.rows[1].values[0], Variant("0009"));
  EXPECT_EQ(d.rows[1].values[1], Variant("Nova Final"));

  EXPECT_EQ(d.rows[2].kind, ChangeKind::Delete);
  EXPECT_EQ(d.rows[2].original, orig4);
  EXPECT_EQ(d.rows[3].kind, ChangeKind::Delete);
  EXPECT_EQ(d.rows[3].original, orig1);
}

TEST_F(ClientDataSetTest, CancelUpdatesRestoresEveryRecordInPlace) {
  RecordingLink link;
  cds.addLink(&link);
  const DataPacket before = cds.Data();
  cds.Last();
  cds.Delete();  // 0005
  cds.Last();
  cds.Delete();  // 0004: deleted backwards from the end
  cds.First();
  cds.Edit();
  f("NMFILIAL").setAsString("Mudado");
  cds.Post();
  cds.Next();
  cds.Insert();  // before 0002
  f("CDFILIAL").setAsString("0100");
  cds.Post();
  cds.Locate("CDFILIAL", {"0003"});
  cds.Delete();
  EXPECT_EQ(codes(cds), (Codes{"0001", "0100", "0002"}));

  link.log.clear();
  cds.CancelUpdates();
  EXPECT_EQ(cds.Data(), before);
  EXPECT_EQ(cds.ChangeCount(), 0);
  EXPECT_EQ(cds.RecordCount(), 5);
  EXPECT_NE(std::find(link.log.begin(), link.log.end(), "changed"), link.log.end());
  cds.removeLink(&link);
}

TEST_F(ClientDataSetTest, CancelUpdatesAfterEmptyDataSetAndMergeChangeLog) {
  cds.Edit();
  f("NMFILIAL").setAsString("Primeira");
  cds.Post();
  cds.MergeChangeLog();
  EXPECT_EQ(cds.ChangeCount(), 0);
  EXPECT_TRUE(cds.Delta().empty());
  EXPECT_EQ(f("NMFILIAL").OldValue(), Variant("Primeira"));  // merged: now the value as read
  const DataPacket merged = cds.Data();

  cds.EmptyDataSet();
  EXPECT_TRUE(cds.IsEmpty());
  EXPECT_EQ(cds.ChangeCount(), 5);
  for (const ChangeRow& r : cds.Delta().rows) EXPECT_EQ(r.kind, ChangeKind::Delete);
  cds.CancelUpdates();
  EXPECT_EQ(cds.Data(), merged);

  cds.LogChanges = false;
  cds.First();
  cds.Delete();
  EXPECT_EQ(cds.ChangeCount(), 0);
  EXPECT_EQ(cds.RecordCount(), 4);
}

// A random sequence of edits checked against a plain model of the records: Data() follows every
// step, and CancelUpdates brings back exactly the records as of the last merge.
TEST(ClientDataSetModel, RandomEditsThenCancelRestoresLastMerge) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    DataPacket p;
    p.fields = {{"K", FieldType::Integer}, {"V", FieldType::String}};
    for (int i = 0; i < 8; ++i) p.rows.push_back({i, "v" + std::to_string(i)});
    TClientDataSet cds;
    cds.setData(p);
    std::vector<Row> model = p.rows, merged = p.rows;
    int nextKey = 100;
    for (int step = 0; step < 60; ++step) {
      int op = int(rng() % 10);
      int n = cds.RecordCount();
      if (n > 0) cds.setRecNo(1 + int(rng() % unsigned(n)));
      int at = n > 0 ? cds.RecNo() - 1 : 0;
      if (op < 3) {  // insert before the current record, or append
        bool append = op == 0 || n == 0;
        append ? cds.Append() : cds.Insert();
        cds.FieldByName("K").setAsInteger(nextKey);
        cds.FieldByName("V").setAsString("n" + std::to_string(nextKey));
        cds.Post();
        model.insert(model.begin() + (append ? std::ptrdiff_t(model.size()) : at),
                     Row{nextKey, "n" + std::to_string(nextKey)});
        ++nextKey;
      } else if (op < 6 && n > 0) {
        cds.Delete();
        model.erase(model.begin() + at);
      } else if (op < 9 && n > 0) {
        cds.Edit();
        std::string v = "e" + std::to_string(step);
        cds.FieldByName("V").setAsString(v);
        cds.Post();
        model[std::size_t(at)][1] = Variant(v);
      } else {
        cds.MergeChangeLog();
        merged = model;
      }
      ASSERT_EQ(cds.Data().rows, model) << "round " << round << " step " << step;
    }
    cds.CancelUpdates();
    ASSERT_EQ(cds.Data().rows, merged) << "round " << round;
    ASSERT_EQ(cds.ChangeCount(), 0);
  }
}

// ------------------------------------------------------------------ states and events

TEST_F(ClientDataSetTest, EventOrderOfEditingOperations) {
  RecordingLink link;
  cds.addLink(&link);
  hookAllEvents();

  cds.Insert();
  EXPECT_EQ(take(), (Codes{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
  link.log.clear();
  f("CDFILIAL").setAsString("0050");
  cds.Post();
  EXPECT_EQ(take(), (Codes{"BeforePost", "AfterPost"}));
  EXPECT_EQ(link.log, (Codes{"record:CDFILIAL", "update", "editing", "changed"}));

  cds.Edit();
  EXPECT_EQ(take(), (Codes{"BeforeEdit", "AfterEdit"}));
  cds.Edit();  // already editing: nothing happens
  EXPECT_TRUE(take().empty());
  cds.Cancel();
  EXPECT_EQ(take(), (Codes{"BeforeCancel", "AfterCancel"}));
  cds.Cancel();  // browsing: nothing to cancel
  EXPECT_TRUE(take().empty());

  cds.Delete();
  EXPECT_EQ(take(), (Codes{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  cds.Next();
  EXPECT_EQ(take(), (Codes{"BeforeScroll", "AfterScroll"}));

  // Editing, then scrolling: a modified record is posted, an untouched one cancelled.
  cds.Edit();
  f("NMFILIAL").setAsString("X");
  take();
  cds.Next();
  EXPECT_EQ(take(), (Codes{"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}));
  cds.Edit();
  take();
  cds.Prior();
  EXPECT_EQ(take(), (Codes{"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}));
  // Insert while editing a modified record posts it first.
  cds.Edit();
  f("NMFILIAL").setAsString("Y");
  take();
  cds.Append();
  EXPECT_EQ(take(), (Codes{"BeforePost", "AfterPost", "BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                           "AfterScroll"}));
  cds.Cancel();
  take();

  cds.setData(branches());
  EXPECT_EQ(take(), (Codes{"BeforeClose", "AfterClose", "BeforeOpen", "AfterOpen", "AfterScroll"}));
  cds.removeLink(&link);
}

TEST_F(ClientDataSetTest, AbortInBeforePostKeepsEditStateAndValues) {
  int posts = 0;
  cds.BeforePost = [](TDataSet& ds) {
    if (ds.FieldByName("NMFILIAL").AsString().empty()) Abort();
  };
  cds.AfterPost = [&](TDataSet&) { ++posts; };
  cds.Edit();
  f("NMFILIAL").setAsString("");
  f("QTCAIXAS").setAsInteger(99);
  EXPECT_THROW(cds.Post(), EAbort);
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(f("QTCAIXAS").AsInteger(), 99);
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(cds.ChangeCount(), 0);

  // Scrolling away tries to post too, and the refusal keeps the cursor where it was.
  EXPECT_THROW(cds.Next(), EAbort);
  EXPECT_EQ(cds.RecNo(), 1);
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);

  f("NMFILIAL").setAsString("Ok");
  cds.Post();
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(f("QTCAIXAS").AsInteger(), 99);
}

TEST_F(ClientDataSetTest, RequiredFieldAndFailingEventsLeaveStateAsItWas) {
  f("NMFILIAL").DisplayLabel = "Nome da filial";
  f("NMFILIAL").Required = true;
  cds.Append();
  f("CDFILIAL").setAsString("0060");
  try {
    cds.Post();
    FAIL() << "post without a required value";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Nome da filial"), std::string::npos) << e.what();
  }
  EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(f("CDFILIAL").AsString(), "0060");
  cds.Cancel();
  EXPECT_EQ(cds.RecordCount(), 5);

  auto refuse = [](TDataSet&) { throw std::runtime_error("no"); };
  cds.BeforeEdit = refuse;
  EXPECT_THROW(cds.Edit(), std::runtime_error);
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  cds.BeforeInsert = refuse;
  EXPECT_THROW(cds.Insert(), std::runtime_error);
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  cds.BeforeDelete = refuse;
  EXPECT_THROW(cds.Delete(), std::runtime_error);
  EXPECT_EQ(cds.RecordCount(), 5);
  cds.BeforeInsert = nullptr;
  cds.OnNewRecord = refuse;
  EXPECT_THROW(cds.Append(), std::runtime_error);
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(cds.RecordCount(), 5);

  // An After* failure comes out after the operation has been done.
  cds.BeforeEdit = nullptr;
  cds.AfterPost = refuse;
  cds.Edit();
  f("NMFILIAL").setAsString("Gravado");
  EXPECT_THROW(cds.Post(), std::runtime_error);
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(f("NMFILIAL").AsString(), "Gravado");
  EXPECT_EQ(cds.ChangeCount(), 1);
}

TEST_F(ClientDataSetTest, DetachedEventsDoNotFire) {
  int calls = 0;
  auto count = [&](TDataSet&) { ++calls; };
  cds.BeforePost = count;
  cds.AfterScroll = count;
  cds.BeforePost = nullptr;
  cds.AfterScroll = nullptr;
  f("NMFILIAL").OnChange = [&](TField&) { ++calls; };
  f("NMFILIAL").OnChange = nullptr;
  cds.Edit();
  f("NMFILIAL").setAsString("Z");
  cds.Post();
  cds.Next();
  EXPECT_EQ(calls, 0);
}

TEST_F(ClientDataSetTest, ValuesAreConvertedAndCheckedAgainstTheField) {
  EXPECT_THROW(f("NMFILIAL").setAsString("x"), EDatabaseError);  // browsing
  cds.Edit();
  EXPECT_THROW(f("QTCAIXAS").setAsString("abc"), EConvertError);
  EXPECT_EQ(f("QTCAIXAS").AsInteger(), 3);
  f("QTCAIXAS").setAsString("42");
  EXPECT_TRUE(f("QTCAIXAS").Value().isInteger());
  f("QTCAIXAS").setAsString("");
  EXPECT_TRUE(f("QTCAIXAS").IsNull());
  f("VRPERC").setValue(Variant(7));
  EXPECT_TRUE(f("VRPERC").Value().isFloat());
  f("DTCADASTRO").setAsString("2024-06-01");
  EXPECT_EQ(f("DTCADASTRO").AsDateTime(), DateTime::fromParts(2024, 6, 1));
  f("CDFILIAL").setAsString("ção1");  // four characters in six bytes fit a width of 4
  EXPECT_THROW(f("CDFILIAL").setAsString("00001"), EDatabaseError);
  EXPECT_EQ(f("CDFILIAL").AsString(), "ção1");
  f("IDATIVO").ReadOnly = true;
  EXPECT_THROW(f("IDATIVO").setAsString("N"), EDatabaseError);

  // OnValidate sees the new value and can refuse it.
  f("NMFILIAL").OnValidate = [](TField& fl) {
    if (fl.AsString() == "proibido") throw EDatabaseError("refused");
  };
  EXPECT_THROW(f("NMFILIAL").setAsString("proibido"), EDatabaseError);
  EXPECT_EQ(f("NMFILIAL").AsString(), "Centro");
  EXPECT_EQ(f("NMFILIAL").OldValue(), Variant("Centro"));
  f("NMFILIAL").setAsString("Novo");
  EXPECT_EQ(f("NMFILIAL").NewValue(), Variant("Novo"));
  EXPECT_EQ(f("NMFILIAL").OldValue(), Variant("Centro"));
  cds.Post();
  EXPECT_EQ(f("NMFILIAL").OldValue(), Variant("Centro"));  // not merged yet
  cds.Append();
  EXPECT_TRUE(f("NMFILIAL").OldValue().isNull());
  cds.Cancel();
}

TEST_F(ClientDataSetTest, GetTextAndSetTextTranslateCodedOptions) {
  TField& opt = f("IDATIVO");
  opt.OnGetText = [](TField& fl, std::string& text, bool) {
    if (fl.AsString() == "S") text = "Sim";
    else if (fl.AsString() == "N") text = "Não";
  };
  opt.OnSetText = [](TField& fl, const std::string& text) {
    if (text == "Sim") fl.setAsString("S");
    else if (text == "Não") fl.setAsString("N");
  };
  EXPECT_EQ(opt.Text(), "Sim");
  EXPECT_EQ(opt.DisplayText(), "Sim");
  EXPECT_EQ(opt.DisplayTextAt(1), "Não");  // another row, without moving
  EXPECT_EQ(cds.RecNo(), 1);
  cds.Edit();
  opt.setText("Não");
  EXPECT_EQ(opt.AsString(), "N");
  opt.setText("Talvez");  // no matching text: unchanged
  EXPECT_EQ(opt.AsString(), "N");
  f("NMFILIAL").setText("Sem handler");
  EXPECT_EQ(f("NMFILIAL").AsString(), "Sem handler");
  cds.Cancel();
}

// ------------------------------------------------------------------ fields across loads

TEST(ClientDataSetFields, DeclaredFieldsKeepIdentityAndSettingsAcrossLoads) {
  TClientDataSet cds("cdsCaixa");
  cds.DeclareField({"NMFILIAL", "Nome", "", true, true, false, 30});
  TField* name = &cds.FieldByName("nmfilial");  // usable before any packet
  name->EditMask = "AAAA;0; ";                  // set in code before the load
  int got = 0;
  name->OnGetText = [&](TField&, std::string& t, bool) {
    ++got;
    t = "[" + t + "]";
  };
  cds.setData(branches());
  TField* qty = &cds.FieldByName("QTCAIXAS");
  qty->DisplayLabel = "Caixas";
  EXPECT_EQ(cds.Fields().front().get(), name);  // declared fields first
  EXPECT_EQ(name->Index(), 1);
  EXPECT_EQ(name->DisplayText(), "[Centro]");

  DataPacket other = branches();
  std::swap(other.fields[1], other.fields[2]);  // columns in another order
  for (Row& r : other.rows) std::swap(r[1], r[2]);
  other.rows.resize(2);
  cds.setData(other);
  EXPECT_EQ(&cds.FieldByName("NMFILIAL"), name);
  EXPECT_EQ(&cds.FieldByName("QTCAIXAS"), qty);
  EXPECT_EQ(qty->DisplayLabel, "Caixas");
  EXPECT_EQ(name->DisplayLabel, "Nome");
  EXPECT_EQ(name->EditMask, "AAAA;0; ");
  EXPECT_TRUE(name->Required);
  EXPECT_EQ(name->DisplayWidth, 30);
  EXPECT_EQ(name->Index(), 2);
  EXPECT_EQ(name->DisplayText(), "[Centro]");
  EXPECT_EQ(got, 2);

  DataPacket missing = branches();
  missing.fields.erase(missing.fields.begin() + 1);
  for (Row& r : missing.rows) r.erase(r.begin() + 1);
  EXPECT_THROW(cds.setData(missing), EDatabaseError);
  EXPECT_TRUE(cds.Active());  // the refused packet changed nothing
  EXPECT_EQ(cds.RecordCount(), 2);
}

TEST(ClientDataSetFields, PacketShapeIsNormalisedOnLoad) {
  DataPacket p;
  p.fields = {{"CD", FieldType::String, 4},
              {"cd", FieldType::String, 4},
              {"CD_1", FieldType::Float},
              {"CD", FieldType::Integer}};
  p.rows = {{"0001", "0002", 3, "4"}};  // an integer in a float column, a text in an integer one
  TClientDataSet cds;
  cds.setData(p);
  std::vector<std::string> names;
  for (const FieldDef& d : cds.FieldDefs()) names.push_back(d.name);
  EXPECT_EQ(names, (Codes{"CD", "cd_2", "CD_1", "CD_3"}));  // a name that is unique already stays
  EXPECT_TRUE(cds.FieldByName("CD_1").Value().isFloat());
  EXPECT_EQ(cds.FieldByName("CD_3").Value(), Variant(4));
  p.rows = {{"0001", "0002", 3, "x"}};
  EXPECT_THROW(cds.setData(p), EConvertError);
  p.rows = {{"0001"}};
  EXPECT_THROW(cds.setData(p), EDatabaseError);
  EXPECT_EQ(cds.FieldByName("CD_3").Value(), Variant(4));  // refused loads changed nothing
}

TEST(ClientDataSetFields, CreateDataSetFromDefinitions) {
  TClientDataSet cds;
  EXPECT_THROW(cds.Open(), EDatabaseError);
  cds.FieldDefsForCreate() = {{"CDPRODUTO", FieldType::String, 10}, {"QT", FieldType::Float}};
  cds.CreateDataSet();
  EXPECT_TRUE(cds.Active());
  EXPECT_TRUE(cds.IsEmpty());
  cds.Edit();  // empty: starts an insert
  EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
  cds.FieldByName("CDPRODUTO").setAsString("P1");
  cds.FieldByName("QT").setAsString("2.5");
  cds.Post();
  EXPECT_EQ(cds.Delta().rows.size(), 1u);
  EXPECT_EQ(cds.Data().rows, (std::vector<Row>{{"P1", 2.5}}));
  EXPECT_THROW((cds.EmptyDataSet(), cds.Delete()), EDatabaseError);
}

// ------------------------------------------------------------------ filter, locate, bookmarks

// LIKE patterns and the literal prefix filter the product find builds from typed text.
TEST(ClientDataSetFilter, LikePatternsAndLiteralPrefix) {
  DataPacket p;
  p.fields = {{"CHAVE", FieldType::String, 10}, {"NMPRODUTO", FieldType::String, 50}, {"QT", FieldType::Integer}};
  p.rows = {
      {"1", "Café Expresso", 12}, {"2", "CAFÉ COM LEITE", 120}, {"3", "Caçarola", 7}, {"4", "Pão d'Água", nullptr},
      {"5", "100% Suco", 1},      {"6", "Suco_Uva", 21},        {"7", nullptr, 12},   {"8", "ÇAFE", 3},
  };
  TClientDataSet cds("cdsItens");
  cds.setData(p);
  auto keys = [&] {
    std::vector<std::string> out;
    for (cds.First(); !cds.Eof(); cds.Next()) out.push_back(cds.FieldByName("CHAVE").AsString());
    return out;
  };
  struct Case {
    std::string expr;
    bool caseInsensitive;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"NMPRODUTO LIKE 'Caf%'", false, {"1"}},
      {"NMPRODUTO LIKE 'caf%'", true, {"1", "2"}},  // folded, "É" and "é" too
      {"NMPRODUTO LIKE 'café%'", true, {"1", "2"}},
      {"NMPRODUTO LIKE 'ça%'", true, {"8"}},        // "Ç" folds to "ç"
      {"NMPRODUTO LIKE 'Ca_arola'", false, {"3"}},  // '_' is one character, also a two-byte one
      {"NMPRODUTO LIKE '%Suco%'", false, {"5", "6"}},
      {"NMPRODUTO LIKE '%o'", false, {"1", "5"}},
      {"NMPRODUTO LIKE '%%%'", false, {"1", "2", "3", "4", "5", "6", "8"}},  // never a null
      {"NMPRODUTO NOT LIKE 'C%'", false, {"4", "5", "6", "8"}},
      {"NMPRODUTO LIKE 'Caf'", false, {}},        // no wildcard: the whole value
      {"QT LIKE '12%'", false, {"1", "2", "7"}},  // numbers as their text
      {"NMPRODUTO LIKE '100!%%' ESCAPE '!'", false, {"5"}},
      {"NMPRODUTO LIKE 'Suco\\_%' ESCAPE '\\'", false, {"6"}},
      {"NMPRODUTO LIKE NULL OR NMPRODUTO NOT LIKE NULL", false, {}},
      {"NMPRODUTO LIKE 'P%' AND QT IS NULL", false, {"4"}},
      {"NMPRODUTO = 'café expresso'", true, {"1"}},  // the option applies to comparisons too
      {"NMPRODUTO = 'café expresso'", false, {}},
      {LikePrefixFilter("NMPRODUTO", "Pão d'"), false, {"4"}},  // an apostrophe is a character
      {LikePrefixFilter("nmproduto", "100%"), false, {"5"}},
      {LikePrefixFilter("NMPRODUTO", "100%S"), false, {}},  // '%' typed is not a wildcard
      {LikePrefixFilter("NMPRODUTO", "Suco_"), false, {"6"}},
      {LikePrefixFilter("NMPRODUTO", "Suco_U"), false, {"6"}},
      {LikePrefixFilter("NMPRODUTO", "SucoXU"), false, {}},
      {LikePrefixFilter("NMPRODUTO", "a\\b"), false, {}},
  };
  for (const Case& c : cases) {
    cds.setFiltered(false);
    cds.FilterOptions = c.caseInsensitive ? unsigned(foCaseInsensitive) : 0u;
    cds.setFilter(c.expr);
    cds.setFiltered(true);
    EXPECT_EQ(keys(), c.expected) << c.expr << (c.caseInsensitive ? " (ci)" : "");
  }
  for (const char* bad : {"NMPRODUTO LIKE", "NMPRODUTO NOT 'a'", "NMPRODUTO LIKE 'a' ESCAPE",
                          "NMPRODUTO LIKE 'a' ESCAPE 'ab'", "LIKE 'a'"})
    EXPECT_THROW(cds.setFilter(bad), EDatabaseError) << bad;
  EXPECT_EQ(QuotedStr("d'Água"), "'d''Água'");
  EXPECT_EQ(LikeEscape("50%_\\x"), "50\\%\\_\\\\x");
}

// Long and deep expressions: a chain of any length filters as a short one does; nesting
// (parentheses, NOT) is refused beyond a bound instead of exhausting the stack.
TEST_F(ClientDataSetTest, LongAndDeeplyNestedFilters) {
  std::string anyOf = "QTCAIXAS = 0", allOf = "QTCAIXAS > -1";
  for (int i = 1; i < 200000; ++i) {
    anyOf += " OR QTCAIXAS = " + std::to_string(i + 9);  // 10, the second branch, first
    allOf += " AND QTCAIXAS > " + std::to_string(-1 - i);
  }
  anyOf += " OR CDFILIAL = '0004'";
  cds.setFilter(anyOf);
  cds.setFiltered(true);
  EXPECT_EQ(codes(cds), (Codes{"0002", "0004"}));
  cds.setFiltered(false);
  cds.setFilter(allOf);
  cds.setFiltered(true);
  EXPECT_EQ(codes(cds), (Codes{"0001", "0002", "0003", "0004"}));
  cds.setFiltered(false);

  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string e;
    for (int i = 0; i < depth; ++i) e += open;
    e += "IDATIVO = 'S'";
    for (int i = 0; i < depth; ++i) e += close;
    return e;
  };
  cds.setFilter(nested(256, "(", ")"));
  cds.setFiltered(true);
  EXPECT_EQ(codes(cds), (Codes{"0001", "0003", "0004"}));
  cds.setFiltered(false);
  cds.setFilter(nested(256, "NOT ", ""));  // an even number of NOTs
  cds.setFiltered(true);
  EXPECT_EQ(codes(cds), (Codes{"0001", "0003", "0004"}));
  cds.setFiltered(false);
  for (const std::string& deep :
       {nested(257, "(", ")"), nested(100000, "(", ")"), nested(100000, "NOT ", ""), nested(50000, "(NOT ", ")")})
    EXPECT_THROW(cds.setFilter(deep), EDatabaseError) << deep.size();
  EXPECT_EQ(cds.RecordCount(), 5);
}

TEST_F(ClientDataSetTest, FilterExpressions) {
  struct Case {
    const char* expr;
    Codes expected;
  };
  const Case cases[] = {
      {"IDATIVO = 'S'", {"0001", "0003", "0004"}},
      {"nmfilial = 'Sul'", {}},  // strings compare exactly
      {"NMFILIAL = 'sul'", {"0003"}},
      {"QTCAIXAS > 2 AND QTCAIXAS <= 10", {"0001", "0002", "0004"}},
      {"QTCAIXAS >= 10 OR VRPERC < 1", {"0002", "0004"}},
      {"VRPERC = 2", {"0002"}},  // numbers compare numerically
      {"NOT (IDATIVO = 'S') AND QTCAIXAS IS NOT NULL", {"0002"}},
      {"QTCAIXAS IS NULL", {"0005"}},
      {"VRPERC = NULL OR QTCAIXAS = NULL", {"0003", "0005"}},
      {"QTCAIXAS <> 3", {"0002", "0003", "0004"}},  // a null never compares
      {"CDFILIAL = 3", {"0003"}},
      {"DTCADASTRO >= '2024-04-01'", {"0004", "0005"}},
      {"NMFILIAL = 'O''Brien' OR [CDFILIAL] = \"0001\"", {"0001"}},
  };
  for (const Case& c : cases) {
    cds.setFilter(c.expr);
    cds.setFiltered(true);
    EXPECT_EQ(codes(cds), c.expected) << c.expr;
    EXPECT_EQ(cds.RecordCount(), int(c.expected.size())) << c.expr;
    cds.setFiltered(false);
  }
  for (const char* bad : {"IDATIVO =", "IDATIVO = 'S", "(QTCAIXAS > 1", "QTCAIXAS > 1 AND", "QTCAIXAS ~ 1",
                          "QTCAIXAS < NULL", "AND QTCAIXAS = 1", "QTCAIXAS IS 1"})
    EXPECT_THROW(cds.setFilter(bad), EDatabaseError) << bad;
  cds.setFilter("NOPE = 1");
  EXPECT_THROW(cds.setFiltered(true), EDatabaseError);
  EXPECT_FALSE(cds.Filtered());

  cds.setFilter("IDATIVO = 'S'");
  cds.OnFilterRecord = [](TDataSet& ds) { return ds.FieldByName("QTCAIXAS").AsInteger() < 5; };
  cds.setFiltered(true);
  EXPECT_EQ(codes(cds), (Codes{"0001", "0003"}));
  EXPECT_EQ(cds.RecNo(), 1);
  cds.Next();
  EXPECT_EQ(cds.RecNo(), 2);

  // A posted edit that leaves the filter takes the record out of view.
  cds.First();
  cds.Edit();
  f("IDATIVO").setAsString("N");
  cds.Post();
  EXPECT_EQ(codes(cds), (Codes{"0003"}));
}

TEST_F(ClientDataSetTest, LocateByOneOrMoreFields) {
  EXPECT_TRUE(cds.Locate("CDFILIAL", {"0004"}));
  EXPECT_EQ(cds.RecNo(), 4);
  EXPECT_FALSE(cds.Locate("CDFILIAL", {"0009"}));
  EXPECT_EQ(cds.RecNo(), 4);  // not found: stays
  EXPECT_TRUE(cds.Locate("IDATIVO;QTCAIXAS", {"N", 10}));
  EXPECT_EQ(f("CDFILIAL").AsString(), "0002");
  EXPECT_TRUE(cds.Locate("IDATIVO; QTCAIXAS", {"S", "2"}));  // key converted to the field type
  EXPECT_EQ(f("CDFILIAL").AsString(), "0003");
  EXPECT_FALSE(cds.Locate("NMFILIAL", {"SUL"}));
  EXPECT_TRUE(cds.Locate("NMFILIAL", {"SUL"}, loCaseInsensitive));
  EXPECT_FALSE(cds.Locate("NMFILIAL", {"Les"}));
  EXPECT_TRUE(cds.Locate("NMFILIAL", {"les"}, loCaseInsensitive | loPartialKey));
  EXPECT_EQ(f("CDFILIAL").AsString(), "0004");
  EXPECT_TRUE(cds.Locate("QTCAIXAS", {nullptr}));
  EXPECT_EQ(f("CDFILIAL").AsString(), "0005");
  EXPECT_FALSE(cds.Locate("QTCAIXAS", {"abc"}));
  EXPECT_THROW(cds.Locate("NOPE", {1}), EDatabaseError);
  EXPECT_THROW(cds.Locate("CDFILIAL;NMFILIAL", {"0001"}), EDatabaseError);

  cds.setFilter("IDATIVO = 'S'");
  cds.setFiltered(true);
  EXPECT_FALSE(cds.Locate("CDFILIAL", {"0002"}));  // hidden by the filter
}

TEST_F(ClientDataSetTest, BookmarksSurviveFilterChangesAndEdits) {
  cds.Locate("CDFILIAL", {"0004"});
  TBookmark b = cds.GetBookmark();
  cds.setFilter("IDATIVO = 'S'");
  cds.setFiltered(true);
  cds.First();
  cds.GotoBookmark(b);
  EXPECT_EQ(f("CDFILIAL").AsString(), "0004");
  EXPECT_EQ(cds.RecNo(), 3);
  cds.setFilter("IDATIVO = 'N'");
  EXPECT_TRUE(cds.BookmarkValid(b));
  EXPECT_THROW(cds.GotoBookmark(b), EDatabaseError);  // hidden now
  cds.setFiltered(false);
  cds.First();
  cds.Insert();  // records before it move: the bookmark still finds it
  f("CDFILIAL").setAsString("0000");
  cds.Post();
  cds.GotoBookmark(b);
  EXPECT_EQ(f("CDFILIAL").AsString(), "0004");
  EXPECT_EQ(cds.RecNo(), 5);
  cds.Delete();
  EXPECT_FALSE(cds.BookmarkValid(b));
  EXPECT_THROW(cds.GotoBookmark(b), EDatabaseError);
}

TEST_F(ClientDataSetTest, CursorWalksVisibleRecords) {
  EXPECT_TRUE(cds.Bof());
  EXPECT_EQ(codes(cds), (Codes{"0001", "0002", "0003", "0004", "0005"}));
  cds.Last();
  EXPECT_TRUE(cds.Eof());
  cds.Next();
  EXPECT_EQ(cds.RecNo(), 5);
  cds.MoveBy(-2);
  EXPECT_EQ(cds.RecNo(), 3);
  cds.MoveBy(-10);
  EXPECT_TRUE(cds.Bof());
  EXPECT_EQ(cds.RecNo(), 1);
  cds.setRecNo(4);
  EXPECT_EQ(f("CDFILIAL").AsString(), "0004");
  std::vector<std::string> back;
  for (cds.Last(); !cds.Bof(); cds.Prior()) back.push_back(f("CDFILIAL").AsString());
  EXPECT_EQ(back, (Codes{"0005", "0004", "0003", "0002", "0001"}));
  cds.Close();
  EXPECT_EQ(cds.RecordCount(), 0);
  EXPECT_THROW(cds.Edit(), EDatabaseError);
  cds.Open();  // the content stays in memory
  EXPECT_EQ(cds.RecordCount(), 5);
}

// ------------------------------------------------------------------ links and data sources

TEST_F(ClientDataSetTest, DisabledControlsHearOneChangeOnEnable) {
  RecordingLink link;
  cds.addLink(&link);
  cds.DisableControls();
  cds.DisableControls();
  for (cds.First(); !cds.Eof(); cds.Next()) {
    cds.Edit();
    f("QTCAIXAS").setAsInteger(1);
    cds.Post();
  }
  cds.EnableControls();
  EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "update"), 5);  // requests still reach the links
  link.log.erase(std::remove(link.log.begin(), link.log.end(), "update"), link.log.end());
  EXPECT_TRUE(link.log.empty());
  cds.EnableControls();
  EXPECT_EQ(link.log, (Codes{"changed"}));
  cds.removeLink(&link);
}

TEST_F(ClientDataSetTest, DataSourceForwardsAndReportsStateChanges) {
  RecordingLink control, other;  // outlive the source, which tells its links when it goes
  TDataSource dts(&cds, "dtsPadrao");
  dts.addLink(&other);
  dts.addLink(&control);
  std::vector<TDataSetState> states;
  std::vector<std::string> changes;
  dts.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
  dts.OnDataChange = [&](TDataSource&, TField* fl) { changes.push_back(fl ? fl->FieldName() : "*"); };

  EXPECT_TRUE(dts.Edit());
  f("NMFILIAL").setAsString("Via fonte");
  cds.Post();
  EXPECT_EQ(states, (std::vector<TDataSetState>{TDataSetState::dsEdit, TDataSetState::dsBrowse}));
  EXPECT_NE(std::find(changes.begin(), changes.end(), "NMFILIAL"), changes.end());
  EXPECT_NE(std::find(control.log.begin(), control.log.end(), "editing"), control.log.end());

  dts.AutoEdit = false;
  EXPECT_FALSE(dts.Edit());
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);

  // Switching to a data set in another state reports the new state.
  TClientDataSet closed;
  states.clear();
  dts.setDataSet(&closed);
  EXPECT_EQ(states, (std::vector<TDataSetState>{TDataSetState::dsInactive}));
  cds.Edit();
  EXPECT_EQ(states.size(), 1u);  // no longer linked to cds
  dts.setDataSet(&cds);
  EXPECT_EQ(states.back(), TDataSetState::dsEdit);
  cds.Cancel();

  // FocusControl: the first link that takes it wins.
  control.focus = true;
  other.log.clear();
  control.log.clear();
  f("CDFILIAL").FocusControl();
  EXPECT_EQ(other.log, (Codes{"focus:CDFILIAL"}));
  EXPECT_EQ(control.log, (Codes{"focus:CDFILIAL"}));
  other.focus = true;
  control.log.clear();
  f("CDFILIAL").FocusControl();
  EXPECT_TRUE(control.log.empty());

  // Pending control text is written by the post through the source.
  control.onUpdateData = [&] { f("NMFILIAL").setAsString("Digitado"); };
  cds.Edit();
  cds.Post();
  EXPECT_EQ(f("NMFILIAL").AsString(), "Digitado");
}

TEST(DataSourceLifetime, DataSetDestroyedFirstLeavesSourceEmpty) {
  TDataSource dts;
  {
    TClientDataSet cds;
    cds.setData(branches());
    dts.setDataSet(&cds);
    EXPECT_EQ(dts.State(), TDataSetState::dsBrowse);
  }
  EXPECT_EQ(dts.DataSet(), nullptr);
  EXPECT_EQ(dts.State(), TDataSetState::dsInactive);
}

// The save pattern the screens wire into AfterPost / AfterDelete / AfterCancel: send the Delta,
// merge on success, cancel the local changes on failure. The "server" here decodes the change
// set from the wire and refuses branch "0003".
TEST_F(ClientDataSetTest, SavePatternMergesOrCancelsFromAfterEvents) {
  std::vector<ChangeSet> sent;
  auto save = [&](TDataSet& ds) {
    auto& c = static_cast<TClientDataSet&>(ds);
    if (c.ChangeCount() == 0) return;
    try {
      ChangeSet d = decodeChangeSet(encodeChangeSet(c.Delta()));
      for (const ChangeRow& r : d.rows) {
        const Row& row = r.kind == ChangeKind::Delete ? r.original : r.values;
        if (row[0] == Variant("0003")) throw std::runtime_error("Registro alterado por outro usuário");
      }
      sent.push_back(std::move(d));
      if (c.LogChanges) c.MergeChangeLog();
    } catch (...) {
      c.CancelUpdates();
      throw;
    }
  };
  cds.AfterPost = save;
  cds.AfterDelete = save;
  cds.AfterCancel = [](TDataSet& ds) { static_cast<TClientDataSet&>(ds).CancelUpdates(); };

  cds.Edit();
  f("NMFILIAL").setAsString("Centro Novo");
  cds.Post();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rows[0].original[1], Variant("Centro"));
  EXPECT_EQ(cds.ChangeCount(), 0);

  cds.Locate("CDFILIAL", {"0003"});
  cds.Edit();
  f("NMFILIAL").setAsString("Recusado");
  EXPECT_THROW(cds.Post(), std::runtime_error);
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(f("NMFILIAL").AsString(), "sul");  // as loaded
  EXPECT_THROW(cds.Delete(), std::runtime_error);
  EXPECT_EQ(codes(cds), (Codes{"0001", "0002", "0003", "0004", "0005"}));  // the refused delete is undone

  cds.Last();
  cds.Delete();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].rows[0].kind, ChangeKind::Delete);
  EXPECT_EQ(codes(cds), (Codes{"0001", "0002", "0003", "0004"}));
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "Leste");

  cds.Edit();
  f("NMFILIAL").setAsString("Descartado");
  cds.Cancel();
  EXPECT_EQ(f("NMFILIAL").AsString(), "Leste");
  EXPECT_EQ(sent.size(), 2u);
}

TEST(MaskedDisplay, FieldsShowTheirMaskEverywhere) {
  struct Case {
    const char* mask;
    const char* value;
    const char* shown;
  } cases[] = {
      {"99.99.999.9999;0;_", "01010010001", "01.01.001.0001"},
      {"99.99.999.9999;0;_", "0101001", "01.01.001"},  // a group of the tree shows its own levels
      {"99.99.999.9999;0;_", "01", "01"},
      {"99.99.999.9999;0;_", "", ""},
      {"99.999.999/9999-99;0;_", "12345678000190", "12.345.678/0001-90"},
      {"999.999.999-99;0; ", "12345678901", "123.456.789-01"},
      {"99.99.999.9999;1;_", "01.01.001.0001", "01.01.001.0001"},  // stored with its literals
      {"\\(99\\)9999-9999;0;_", "1133334444", "(11)3333-4444"},
      {">LL-999;0;_", "AB123", "AB-123"},
      {"", "01010010001", "01010010001"},
      {"99.99;0;_", "0101999", "01.01999"},  // longer than the picture: the rest as it is
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMaskText(c.mask, c.value), c.shown) << c.mask << " " << c.value;

  TClientDataSet ds("cdsProduto");
  DataPacket p;
  p.fields = {{"CDARVPROD", FieldType::String, 14}, {"NMPRODUTO", FieldType::String, 30}};
  p.rows = {{"01010010001", "Cola lata"}, {"0101", "Bebidas"}};
  ds.setData(p);
  TField& code = ds.FieldByName("CDARVPROD");
  code.EditMask = "99.99.999.9999;0;_";
  EXPECT_EQ(code.DisplayText(), "01.01.001.0001");
  EXPECT_EQ(code.DisplayTextAt(1), "01.01");  // grids and pick lists read rows this way
  EXPECT_EQ(code.AsString(), "01010010001");  // the value stays as stored
  EXPECT_EQ(code.Text(), "01010010001");      // and is edited as stored
  // A display handler decides for itself.
  code.OnGetText = [](TField& f, std::string& t, bool) { t = "[" + f.AsString() + "]"; };
  EXPECT_EQ(code.DisplayText(), "[01010010001]");
}

TEST(DataSetErrors, WhatTheUserCanRunIntoIsSaidInPortuguese) {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 10}};
  p.rows = {{"0001", "Matriz"}};
  TClientDataSet ds("cdsFilial");
  ds.setData(p);
  ds.FieldByName("NMFILIAL").DisplayLabel = "Nome";
  auto message = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const EDatabaseError& e) {
      return std::string(e.what());
    }
    return std::string("(nada)");
  };
  EXPECT_EQ(message([&] {
              ds.Edit();
              ds.FieldByName("NMFILIAL").setAsString("Filial de nome comprido");
            }),
            "O valor do campo 'Nome' passa de 10 caracteres.");
  ds.Cancel();
  ds.FieldByName("NMFILIAL").ReadOnly = true;
  EXPECT_EQ(message([&] {
              ds.Edit();
              ds.FieldByName("NMFILIAL").setAsString("Outra");
            }),
            "O campo 'Nome' não pode ser alterado.");
  ds.Cancel();
  ds.FieldByName("NMFILIAL").ReadOnly = false;
  ds.FieldByName("NMFILIAL").Required = true;
  EXPECT_EQ(message([&] {
              ds.Edit();
              ds.FieldByName("NMFILIAL").Clear();
              ds.Post();
            }),
            "O campo 'Nome' deve ser informado.");
  ds.Cancel();
  ds.ReadOnly = true;
  EXPECT_EQ(message([&] { ds.Edit(); }), "Estes dados são somente para consulta e não podem ser alterados.");
  ds.ReadOnly = false;
  ds.EmptyDataSet();
  EXPECT_EQ(message([&] { ds.Delete(); }), "Não há registro para esta operação.");
}

// ------------------------------------------------------------------ packed storage

TEST(PackedRow, KeepsEveryKindAndLength) {
  const std::string long1(200, 'x'), long2(20000, 'y');
  const Row row{nullptr,
                "",
                "S",
                "Caf\xc3\xa9 com leite",
                long1,
                long2,
                std::int64_t(INT64_MIN),
                std::int64_t(INT64_MAX),
                0,
                -0.5,
                1e300,
                DateTime::fromParts(1899, 12, 30),
                DateTime::fromParts(2024, 2, 29, 23, 59, 58),
                true,
                false};
  PackedRow packed(row);
  EXPECT_EQ(packed.size(), row.size());
  const Row back = packed.unpack();
  ASSERT_EQ(back.size(), row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    EXPECT_EQ(back[i].storage().index(), row[i].storage().index()) << i;
    EXPECT_EQ(back[i], row[i]) << i;
    EXPECT_EQ(packed.at(i), row[i]) << i;
  }
  EXPECT_TRUE(packed.at(row.size()).isNull());
  // Copies are independent; unpacking into a used row replaces every value.
  PackedRow copy = packed;
  packed = Row{"outro"};
  EXPECT_EQ(copy.unpack(), row);
  Row reused{1, 2, 3};
  packed.unpackInto(reused);
  EXPECT_EQ(reused, (Row{"outro"}));
  EXPECT_EQ(PackedRow().size(), 0u);
  EXPECT_TRUE(PackedRow().unpack().empty());
}

// More rows than the data set keeps unpacked: every read, edit, filter and search must still
// see each record's own current values.
TEST(ClientDataSetPacked, LargeListReadsEditsFiltersAndSearches) {
  constexpr int kRows = 3000;
  DataPacket p;
  p.fields = {{"CDPRODUTO", FieldType::String, 10, true, true},
              {"NMPRODUTO", FieldType::String, 60},
              {"QTTARA", FieldType::Float},
              {"IDPESA", FieldType::String, 1}};
  auto name = [](int i) { return "Produto de teste numero " + std::to_string(i); };
  for (int i = 0; i < kRows; ++i)
    p.rows.push_back({std::to_string(100000 + i), name(i), i % 7 ? Variant(i * 0.5) : Variant(), i % 3 ? "N" : "S"});
  TClientDataSet cds;
  cds.setData(p);
  ASSERT_EQ(cds.RecordCount(), kRows);
  TField& code = cds.FieldByName("CDPRODUTO");
  TField& nm = cds.FieldByName("NMPRODUTO");
  // Two passes over every row, so that rows are unpacked again after leaving the cache.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < kRows; i += (pass ? 7 : 1)) {
      const Row& r = cds.VisibleRow(i);
      ASSERT_EQ(r[0].toString(), std::to_string(100000 + i));
      ASSERT_EQ(nm.ValueAt(i).toString(), name(i));
    }
  // A row read first stays valid while a grid's worth of other rows is read.
  const Row& first = cds.VisibleRow(0);
  for (int i = 1; i < 100; ++i) (void)cds.VisibleRow(kRows - i);
  EXPECT_EQ(first[1].toString(), name(0));

  cds.setRecNo(2500);
  EXPECT_EQ(nm.AsString(), name(2499));
  cds.Edit();
  nm.setAsString("Alterado");
  cds.Post();
  EXPECT_EQ(cds.VisibleRow(2499)[1].toString(), "Alterado");
  EXPECT_EQ(nm.OldValue().toString(), name(2499));
  cds.Last();
  cds.Delete();
  EXPECT_EQ(cds.RecordCount(), kRows - 1);
  EXPECT_EQ(cds.ChangeCount(), 2);

  EXPECT_TRUE(cds.Locate("NMPRODUTO", {"Alterado"}));
  EXPECT_EQ(code.AsString(), std::to_string(100000 + 2499));
  EXPECT_TRUE(cds.Locate("CDPRODUTO", {std::to_string(100000 + 1234)}));
  EXPECT_EQ(nm.AsString(), name(1234));

  cds.setFilter("IDPESA = 'S' AND QTTARA IS NOT NULL");
  cds.setFiltered(true);
  int expected = 0;
  for (int i = 0; i < kRows - 1; ++i) expected += (i % 3 == 0 && i % 7 != 0);
  EXPECT_EQ(cds.RecordCount(), expected);
  for (cds.First(); !cds.Eof(); cds.Next()) {
    const int i = std::stoi(code.AsString()) - 100000;
    ASSERT_TRUE(i % 3 == 0 && i % 7 != 0) << i;
    ASSERT_EQ(cds.FieldByName("QTTARA").AsFloat(), i * 0.5);
  }
  cds.setFiltered(false);

  cds.CancelUpdates();
  EXPECT_EQ(cds.Data().rows, p.rows);
  EXPECT_EQ(cds.VisibleRow(2499)[1].toString(), name(2499));
  EXPECT_EQ(cds.VisibleRow(kRows - 1)[0].toString(), std::to_string(100000 + kRows - 1));
}

// A packet loaded from its wire form must give the data set loaded from the packet itself:
// the same fields (names made unique), values and kinds, the same conversions, and the same
// refusals, which leave the data set as it was.
TEST(ClientDataSetPacked, LoadingTheWireFormIsLoadingThePacket) {
  const std::string long1(200, 'x'), long2(20000, 'y');
  DataPacket kinds;
  kinds.fields = {{"N", FieldType::String, 0},  {"E", FieldType::String, 0}, {"S", FieldType::String, 1},
                  {"U", FieldType::String, 30}, {"L1", FieldType::Memo, 0},  {"L2", FieldType::Memo, 0},
                  {"I1", FieldType::Integer},   {"I2", FieldType::Integer},  {"F1", FieldType::Float},
                  {"F2", FieldType::Float},     {"D1", FieldType::DateTime}, {"D2", FieldType::DateTime},
                  {"B1", FieldType::Boolean},   {"B2", FieldType::Boolean}};
  kinds.rows = {{nullptr, "", "S", "Caf\xc3\xa9 com leite", long1, long2, std::int64_t(INT64_MIN),
                 std::int64_t(INT64_MAX), -0.5, 1e300, DateTime::fromParts(1899, 12, 30),
                 DateTime::fromParts(2024, 2, 29, 23, 59, 58), true, false},
                Row(14)};
  DataPacket shape;  // duplicate names; an integer in a float column, a text in an integer one
  shape.fields = {{"CD", FieldType::String, 4},
                  {"cd", FieldType::String, 4},
                  {"CD_1", FieldType::Float},
                  {"CD", FieldType::Integer}};
  // Each conversion alone in a row as well: a row with nothing to convert is copied byte for byte.
  shape.rows = {{"0001", "0002", 3, "4"},
                {"0003", nullptr, 2.5, 7},
                {"0004", "0005", 5, 8},
                {"0006", "0007", 1.5, "9"}};
  DataPacket bad = shape;
  bad.rows[1][3] = "x";
  DataPacket lacking;
  lacking.fields = {{"OUTRO", FieldType::String, 4}};

  struct Case {
    const char* name;
    const DataPacket& packet;
    bool declared;  // with a declared field "CD"
    int error;      // 0 loaded, 1 EConvertError, 2 EDatabaseError
  } cases[] = {{"kinds", kinds, false, 0},
               {"shape", shape, true, 0},
               {"no convert", bad, false, 1},
               {"field missing", lacking, true, 2}};
  // The wire form as a server writes it, and as a client receives it (checked by parse, which
  // also finds where the rows start and whether their kinds match).
  const std::function<WirePacket(const DataPacket&)> wireForms[] = {[](const DataPacket& p) { return WirePacket(p); },
                                                                    [](const DataPacket& p) {
                                                                      return WirePacket::parse(encodePacket(p));
                                                                    }};
  for (const Case& c : cases) {
    for (const auto& form : wireForms) {
      TClientDataSet direct, wire;
      for (TClientDataSet* cds : {&direct, &wire}) {
        if (c.declared) cds->DeclareField(FieldSettings{"CD"});
        cds->setData(shape);  // what a refused load must leave in place
      }
      int directError = 0, wireError = 0;  // 1 EConvertError, 2 EDatabaseError
      try {
        direct.setData(c.packet);
      } catch (const EConvertError&) {
        directError = 1;
      } catch (const EDatabaseError&) {
        directError = 2;
      }
      try {
        wire.setData(form(c.packet));
      } catch (const EConvertError&) {
        wireError = 1;
      } catch (const EDatabaseError&) {
        wireError = 2;
      }
      EXPECT_EQ(directError, c.error) << c.name;
      EXPECT_EQ(wireError, c.error) << c.name;
      EXPECT_EQ(wire.FieldDefs(), direct.FieldDefs()) << c.name;
      const DataPacket a = direct.Data(), b = wire.Data();
      EXPECT_EQ(b, a) << c.name;
      for (std::size_t r = 0; r < a.rows.size() && r < b.rows.size(); ++r)
        for (std::size_t i = 0; i < a.rows[r].size() && i < b.rows[r].size(); ++i)
          EXPECT_EQ(b.rows[r][i].storage().index(), a.rows[r][i].storage().index()) << c.name << " " << r << "," << i;
    }
  }
}

// Records loaded from a received packet read their rows in its bytes, which the data set keeps:
// they stay right after the packet and its reply are gone, through edits, inserts, deletes and
// copies, until the next load replaces them; emptying the set lets the bytes go.
TEST(ClientDataSetPacked, RecordsReadInTheReceivedBytesOutliveThePacket) {
  DataPacket p;
  p.fields = {{"CD", FieldType::String, 10, true, true},
              {"TX", FieldType::Memo},
              {"QT", FieldType::Integer},
              {"VR", FieldType::Float},
              {"DT", FieldType::DateTime},
              {"OK", FieldType::Boolean}};
  for (int i = 0; i < 20000; ++i)
    p.rows.push_back({std::to_string(100000 + i), std::string(40 + i % 300, char('a' + i % 26)),
                      std::int64_t(i) * 1000003, i * 0.125, DateTime::fromParts(2024, 1 + i % 12, 1 + i % 28),
                      i % 3 == 0});
  p.rows[7][1] = Variant();  // a null among them
  TClientDataSet cds;
  {
    std::string bytes = encodePacket(p);
    ASSERT_GT(bytes.size(), std::size_t(4) << 20);  // mapped on its own: freed bytes are unmapped
    cds.setData(WirePacket::parse(std::move(bytes)));
  }
  // What reuses freed memory overwrites it.
  std::vector<std::string> noise(8, std::string(std::size_t(1) << 20, '\xff'));
  ASSERT_EQ(cds.RecordCount(), 20000);
  EXPECT_EQ(cds.Data(), p);
  const DataPacket loaded = p;

  cds.First();
  cds.MoveBy(3);
  cds.Edit();
  cds.FieldByName("TX").setAsString("alterado");
  cds.Post();
  p.rows[3][1] = "alterado";
  cds.First();
  cds.Delete();
  p.rows.erase(p.rows.begin());
  cds.Last();
  cds.Append();
  cds.FieldByName("CD").setAsString("999999");
  cds.Post();
  p.rows.push_back({"999999", Variant(), Variant(), Variant(), Variant(), Variant()});
  EXPECT_EQ(cds.Data(), p);
  TClientDataSet copy;
  copy.setData(cds.Data());
  EXPECT_EQ(copy.Data(), p);
  cds.CancelUpdates();
  EXPECT_EQ(cds.Data(), loaded);

  // The next load replaces records and bytes together; an emptied set keeps neither.
  DataPacket small;
  small.fields = p.fields;
  small.rows = {p.rows[5], p.rows[6]};
  cds.setData(WirePacket::parse(encodePacket(small)));
  EXPECT_EQ(cds.Data(), small);
  cds.EmptyDataSet();
  EXPECT_EQ(cds.RecordCount(), 0);
  EXPECT_EQ(copy.Data(), p);
}

// ------------------------------------------------------------------ index order

// Each kind sorts by its value: nulls first, numbers as numbers (10 after 7), dates as dates,
// texts by their stored value; descending reverses; ties keep the load order.
TEST_F(ClientDataSetTest, IndexOrderSortsEachKindByItsValue) {
  struct Case {
    const char* field;
    bool descending;
    Codes order;
  } cases[] = {
      {"QTCAIXAS", false, {"0005", "0003", "0001", "0004", "0002"}},
      {"QTCAIXAS", true, {"0002", "0004", "0001", "0003", "0005"}},
      {"VRPERC", false, {"0003", "0004", "0001", "0002", "0005"}},
      {"DTCADASTRO", false, {"0003", "0001", "0002", "0004", "0005"}},
      {"DTCADASTRO", true, {"0005", "0004", "0002", "0001", "0003"}},
      {"NMFILIAL", false, {"0001", "0004", "0002", "0005", "0003"}},  // case ignored: "sul" after "Oeste"
      {"IDATIVO", false, {"0002", "0005", "0001", "0003", "0004"}},   // ties in load order
      {"IDATIVO", true, {"0001", "0003", "0004", "0002", "0005"}},
      {"", false, {"0001", "0002", "0003", "0004", "0005"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + (c.descending ? " desc" : ""));
    cds.setIndexField(c.field, c.descending);
    EXPECT_EQ(codes(cds), c.order);
  }
}

// Texts sort as a reader orders them: case and accents ignored first, then the bytes, so equal
// letters differing only in accent or case sit together; a posted text goes to that place too.
TEST(ClientDataSetIndex, TextsSortWithCaseAndAccentsIgnoredFirst) {
  DataPacket p;
  p.fields = {{"K", FieldType::Integer}, {"NOME", FieldType::String, 20}};
  const std::vector<std::string> nomes = {"banana",
                                          "Zebra",
                                          "\xC3\x81gua",
                                          "a\xC3\xA7"
                                          "a\xC3\xAD",
                                          "Abacaxi",
                                          "Agua",
                                          "01.02"};
  for (std::size_t i = 0; i < nomes.size(); ++i) p.rows.push_back({int(i), nomes[i]});
  TClientDataSet cds;
  cds.setData(p);
  auto order = [&] {
    std::vector<std::string> out;
    for (cds.First(); !cds.Eof(); cds.Next()) out.push_back(cds.FieldByName("NOME").AsString());
    return out;
  };
  cds.setIndexField("NOME", false);
  EXPECT_EQ(order(), (std::vector<std::string>{"01.02", "Abacaxi",
                                               "a\xC3\xA7"
                                               "a\xC3\xAD",
                                               "Agua", "\xC3\x81gua", "banana", "Zebra"}));
  ASSERT_TRUE(cds.Locate("K", {Variant(1)}));
  cds.Edit();
  cds.FieldByName("NOME").setAsString("\xC3\xA1rvore");  // "árvore": after "Água", before "banana"
  cds.Post();
  EXPECT_EQ(order(), (std::vector<std::string>{"01.02", "Abacaxi",
                                               "a\xC3\xA7"
                                               "a\xC3\xAD",
                                               "Agua", "\xC3\x81gua", "\xC3\xA1rvore", "banana"}));
}

// Sorting keeps the current record, also one being edited (with its typed values) or inserted;
// bookmarks, posts, deletes, filters and a new load follow the order.
TEST_F(ClientDataSetTest, IndexOrderKeepsTheCurrentRecordAndFollowsChanges) {
  ASSERT_TRUE(cds.Locate("CDFILIAL", {"0004"}));
  TBookmark leste = cds.GetBookmark();
  cds.Edit();
  f("NMFILIAL").setAsString("Zona");
  cds.setIndexField("QTCAIXAS", true);
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(cds.RecNo(), 2);  // 10, 7, 3, 2, null
  EXPECT_EQ(f("CDFILIAL").AsString(), "0004");
  EXPECT_EQ(f("NMFILIAL").AsString(), "Zona");
  f("QTCAIXAS").setAsInteger(1);
  cds.Post();  // the changed key takes the record to its place
  EXPECT_EQ(f("CDFILIAL").AsString(), "0004");
  EXPECT_EQ(cds.RecNo(), 4);
  EXPECT_EQ(codes(cds), (Codes{"0002", "0001", "0003", "0004", "0005"}));
  cds.First();
  cds.GotoBookmark(leste);
  EXPECT_EQ(cds.RecNo(), 4);

  cds.Append();
  f("CDFILIAL").setAsString("0006");
  f("QTCAIXAS").setAsInteger(5);
  cds.setIndexField("QTCAIXAS");  // ascending now; the insert is still pending
  EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(f("CDFILIAL").AsString(), "0006");
  cds.Post();
  EXPECT_EQ(f("CDFILIAL").AsString(), "0006");
  EXPECT_EQ(codes(cds), (Codes{"0005", "0004", "0003", "0001", "0006", "0002"}));

  ASSERT_TRUE(cds.Locate("CDFILIAL", {"0003"}));
  cds.Delete();
  EXPECT_EQ(codes(cds), (Codes{"0005", "0004", "0001", "0006", "0002"}));
  ASSERT_TRUE(cds.Locate("CDFILIAL", {"0002"}));
  EXPECT_EQ(f("QTCAIXAS").AsInteger(), 10);

  cds.setFilter("IDATIVO = 'S'");
  cds.setFiltered(true);
  EXPECT_EQ(codes(cds), (Codes{"0004", "0001"}));
  cds.setFiltered(false);

  cds.setData(branches());  // a new load keeps the order
  EXPECT_EQ(codes(cds), (Codes{"0005", "0003", "0001", "0004", "0002"}));
  DataPacket other;
  other.fields = {{"CDFILIAL", FieldType::String, 4}};
  other.rows = {{"0002"}, {"0001"}};
  cds.setData(other);  // without the field: load order
  EXPECT_EQ(codes(cds), (Codes{"0002", "0001"}));
}

// ------------------------------------------------------------------ typed numbers

// A float or integer field reads typed text as users write numbers ("." thousands, ","
// decimals), rounded to its Decimals, and shows its value the same way; the machine form
// (AsString, setAsString) stays as it was.
TEST_F(ClientDataSetTest, NumberFieldsReadAndShowTheUsersNumbers) {
  struct Case {
    const char* field;
    int decimals;
    const char* typed;
    std::optional<double> stored;  // nullopt with a message: refused
    const char* message;
  } cases[] = {
      {"VRPERC", 2, "1.234,5", 1234.5, nullptr},
      {"VRPERC", -1, "1.234,5", 1234.5, nullptr},
      {"VRPERC", 2, "12,5", 12.5, nullptr},
      {"VRPERC", 2, "1,239", 1.24, nullptr},
      {"VRPERC", 1, "-0,05", -0.1, nullptr},
      {"VRPERC", 2, "", std::nullopt, ""},
      {"VRPERC", 2, "12.5", std::nullopt, "\"12.5\" não é um número válido."},
      {"VRPERC", 2, "1.234.5", std::nullopt, "\"1.234.5\" não é um número válido."},
      {"VRPERC", 2, "abc", std::nullopt, "\"abc\" não é um número válido."},
      {"VRPERC", 0, "99999999999999999999", std::nullopt, "\"99999999999999999999\" é grande demais para este campo."},
      {"QTCAIXAS", -1, "1.000", 1000, nullptr},
      {"QTCAIXAS", -1, "2,5", 3, nullptr},
      {"QTCAIXAS", -1, "99999999999999999999", std::nullopt,
       "\"99999999999999999999\" é grande demais para este campo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    TField& field = f(c.field);
    field.Decimals = c.decimals;
    cds.First();
    cds.Edit();
    field.setAsString("7");
    if (c.message && *c.message) {
      try {
        field.setText(c.typed);
        ADD_FAILURE() << "accepted";
      } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_EQ(field.AsFloat(), 7.0);  // never a wrapped or partial value
    } else {
      field.setText(c.typed);
      EXPECT_EQ(field.IsNull(), !c.stored.has_value());
      if (c.stored) {
        EXPECT_DOUBLE_EQ(field.AsFloat(), *c.stored);
      }
    }
    cds.Cancel();
  }
  cds.First();
  cds.Edit();
  f("VRPERC").Decimals = 2;
  f("VRPERC").setAsString("1234.5");  // machine form, as before
  EXPECT_EQ(f("VRPERC").AsString(), "1234.5");
  EXPECT_EQ(f("VRPERC").DisplayText(), "1.234,50");
  EXPECT_EQ(f("VRPERC").Text(), "1234,50");
  f("VRPERC").setText(f("VRPERC").Text());  // its own text reads back
  EXPECT_DOUBLE_EQ(f("VRPERC").AsFloat(), 1234.5);
  f("VRPERC").Decimals = -1;
  f("VRPERC").setAsFloat(0.1 + 0.2);
  EXPECT_EQ(f("VRPERC").DisplayText(), "0,3");
  EXPECT_EQ(f("QTCAIXAS").DisplayText(), "3");
  EXPECT_THROW(f("VRPERC").setAsString("12,5"), EConvertError);  // not the machine form
}
