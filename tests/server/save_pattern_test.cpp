// The save pattern with a real client data set against the in-process server on both engines.
#include <gtest/gtest.h>

#include "frame/data/busy.h"
#include "frame/data/dataset.h"
#include "frame/net/save_pattern.h"
#include "item_table.h"
#include "server/registry.h"
#include "tests/support/test_db.h"

namespace {

// Saves each posted or deleted record of a client data set at once through a server object running
// in the same process, and checks the outcome. The fixture creates a database, registers the item
// object, installs the registry, busy indicator and error reporter as global hooks, then loads
// group 0001 into the data set and wires it. A Post or Delete then reaches SetItem, and the tests
// compare the data set, the stored row and what the hooks recorded. The hooks refer to fixture
// members, so TearDown must detach them before those members are destroyed.
class RdmItem : public RemoteObject {
 public:
  RdmItem() : RemoteObject("Test.rdmItem") {
    def("GetItem", &RdmItem::GetItem);
    def("SetItem", &RdmItem::SetItem);
  }
  DataPacket GetItem(DbConnection& db, const std::string& grupo) { return readItems(db, grupo); }
  void SetItem(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, itemSpec(), delta); }
};

// Counts calls instead of showing anything, so equal totals prove that a hide followed even when
// the save threw.
struct CountingBusy : BusyIndicator {
  int shown = 0, hidden = 0;
  void show(int kind) override {
    EXPECT_EQ(kind, 1);
    ++shown;
  }
  void hide() override { ++hidden; }
};

class SavePattern : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<TestDatabase>(GetParam());
    db_ = tdb_->connect();
    createItemTables(*db_);
    registry_ = std::make_unique<ServerRegistry>(pooledSource(tdb_->spec(), 2));
    registry_->add<RdmItem>();
    setEmbeddedDispatcher(registry_.get());
    // Must be read before busy_ is installed, because TearDown puts this indicator back and busy_
    // dies with the fixture.
    previousBusy_ = &busyIndicator();
    setBusyIndicator(&busy_);
    setServerErrorReporter([this](const std::string& t) { shown_.push_back(t); });
    net_.Open();
    cds_.setData(CheckResultServ(net_.Call("GetItem", {"0001"}), true, 0));
    WireSavePattern(cds_, net_, "Item");
  }
  void TearDown() override {
    setServerErrorReporter(nullptr);
    setBusyIndicator(previousBusy_);
    setEmbeddedDispatcher(nullptr);
  }

  BusyIndicator* previousBusy_ = nullptr;

  // Members are destroyed in reverse order, so the data set, the registry and db_ go before the
  // database they use.
  std::unique_ptr<TestDatabase> tdb_;
  std::unique_ptr<DbConnection> db_;
  std::unique_ptr<ServerRegistry> registry_;
  CountingBusy busy_;
  std::vector<std::string> shown_;
  TNetConnection net_{"Test.rdmItem"};
  TClientDataSet cds_{"cdsItem"};
};

TEST_P(SavePattern, EachPostAndDeleteIsSavedAndMerged) {
  cds_.Append();
  cds_.FieldByName("CDGRUPO").setAsString("0001");
  cds_.FieldByName("CDITEM").setAsString("000003");
  cds_.FieldByName("NMITEM").setAsString("Bucha");
  cds_.Post();
  EXPECT_EQ(cds_.ChangeCount(), 0);
  EXPECT_EQ(itemName(*db_, "000003"), "Bucha");

  ASSERT_TRUE(cds_.Locate("CDITEM", {"000001"}));
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Parafuso M8");
  cds_.Post();
  EXPECT_EQ(itemName(*db_, "000001"), "Parafuso M8");
  // The merged log makes the saved values the new originals: a second edit is not stale.
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Parafuso M10");
  cds_.Post();
  EXPECT_EQ(itemName(*db_, "000001"), "Parafuso M10");

  cds_.Delete();
  EXPECT_EQ(cds_.ChangeCount(), 0);
  EXPECT_EQ(itemName(*db_, "000001"), "<none>");
  // One insert, two edits and one delete make four; the load in SetUp is not counted.
  EXPECT_EQ(busy_.shown, 4);
  EXPECT_EQ(busy_.hidden, 4);
  EXPECT_TRUE(shown_.empty());
}

TEST_P(SavePattern, ARefusedSaveCancelsTheLocalChangesAndShowsTheServerText) {
  // Changes the row over another connection, so the data set still holds "Parafuso" as the
  // original value and its save no longer matches the stored row.
  tdb_->connect()->execute("UPDATE ITEM SET NMITEM = 'Outro' WHERE CDITEM = '000001'");
  ASSERT_TRUE(cds_.Locate("CDITEM", {"000001"}));
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Meu");
  EXPECT_THROW(cds_.Post(), EServerError);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find("alterado ou excluído por outro usuário"), std::string::npos) << shown_[0];
  EXPECT_EQ(cds_.ChangeCount(), 0);
  ASSERT_TRUE(cds_.Locate("CDITEM", {"000001"}));
  // The cancel returns to the value loaded in SetUp; it does not fetch "Outro", which only the
  // database holds.
  EXPECT_EQ(cds_.FieldByName("NMITEM").AsString(), "Parafuso");
  EXPECT_EQ(itemName(*db_, "000001"), "Outro");
  EXPECT_EQ(busy_.shown, 1);
  EXPECT_EQ(busy_.hidden, 1);

  // A transport failure cancels too, without a server text.
  net_.Close();
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Sem rede");
  EXPECT_THROW(cds_.Post(), ENetError);
  EXPECT_EQ(cds_.FieldByName("NMITEM").AsString(), "Parafuso");
  EXPECT_EQ(busy_.shown, busy_.hidden);
  // The one text is still that of the conflict above.
  EXPECT_EQ(shown_.size(), 1u);

  // Cancel of an edit drops it without a call.
  net_.Open();
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Cancelado");
  cds_.Cancel();
  EXPECT_EQ(cds_.FieldByName("NMITEM").AsString(), "Parafuso");
  // The refused save and the failed transport make two; the cancelled edit adds none.
  EXPECT_EQ(busy_.shown, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, SavePattern, ::testing::ValuesIn(testEngines()), engineName);

}  // namespace

namespace {

// A screen that re-reads after a refusal: the handler runs once the local change is cancelled,
// gets the text, and the failure still ends the post; a transport failure is a refusal too.
TEST_P(SavePattern, ARefusalHandlerRunsAfterTheCancelInsteadOfTheStandardMessage) {
  std::vector<std::string> refusals;
  std::vector<int> pendingAtRefusal;
  // This second wiring takes the place of the one from SetUp, which is why shown_ must stay empty
  // below. The handler captures the two local vectors by reference, so posts may only happen while
  // they live.
  WireSavePattern(cds_, net_, "Item", [&](const std::string& text) {
    refusals.push_back(text);
    pendingAtRefusal.push_back(cds_.ChangeCount());
    // What a screen does: read again what the server holds, when it answers.
    try {
      // With the connection closed this call throws as well. Catching it lets the handler return,
      // so the Post ends with its own failure.
      cds_.setData(CheckResultServ(net_.Call("GetItem", {"0001"}), false, 0));
    } catch (const ENetError&) {
    }
  });
  tdb_->connect()->execute("UPDATE ITEM SET NMITEM = 'Outro' WHERE CDITEM = '000001'");
  struct Case {
    const char* what;
    bool closed;
  } cases[] = {{"conflict", false}, {"no server", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refusals.clear();
    pendingAtRefusal.clear();
    ASSERT_TRUE(cds_.Locate("CDITEM", {"000001"}));
    cds_.Edit();
    cds_.FieldByName("NMITEM").setAsString(c.closed ? "Sem rede" : "Meu");
    if (c.closed) net_.Close();
    EXPECT_THROW(cds_.Post(), EServerError);
    if (c.closed) net_.Open();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_FALSE(refusals[0].empty());
    // A single zero means one run of the handler, at a time when no change was pending any more.
    EXPECT_EQ(pendingAtRefusal, std::vector<int>{0});
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(cds_.ChangeCount(), 0);
    EXPECT_EQ(busy_.shown, busy_.hidden);
    if (!c.closed) {
      // The re-read data stays: the next save of the record goes through.
      ASSERT_TRUE(cds_.Locate("CDITEM", {"000001"}));
      EXPECT_EQ(cds_.FieldByName("NMITEM").AsString(), "Outro");
    }
  }
  ASSERT_TRUE(cds_.Locate("CDITEM", {"000001"}));
  cds_.Edit();
  cds_.FieldByName("NMITEM").setAsString("Depois");
  // Goes through because the re-read made "Outro" the original value; with "Parafuso" it would be
  // refused as in the first case.
  cds_.Post();
  EXPECT_EQ(itemName(*db_, "000001"), "Depois");
}

}  // namespace
