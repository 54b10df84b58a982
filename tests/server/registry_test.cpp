// The registry over real HTTP and in-process, on both engines: declared argument kinds, checks
// before use, failures as replies, a good call after every bad one.
#include <gtest/gtest.h>

#include <algorithm>

#include <httplib.h>

#include "frame/data/dataset.h"
#include "frame/net/http_server.h"
#include "frame/net/net_connection.h"
#include "frame/net/protocol.h"
#include "item_table.h"
#include "server/registry.h"
#include "tests/support/test_db.h"

namespace {

// A remote object with a method of each argument kind.
class RdmProbe : public RemoteObject {
 public:
  // def works out the argument kinds from each method's C++ signature. The leading DbConnection&
  // is not counted, so Text is declared as taking one string.
  RdmProbe() : RemoteObject("Test.rdmProbe") {
    def("Text", &RdmProbe::Text);
    def("Twice", &RdmProbe::Twice);
    def("Small", &RdmProbe::Small);
    def("Half", &RdmProbe::Half);
    def("NextDay", &RdmProbe::NextDay);
    def("Not", &RdmProbe::Not);
    def("Kind", &RdmProbe::Kind);
    def("Rows", &RdmProbe::Rows);
    def("Mixed", &RdmProbe::Mixed);
    def("GetItem", &RdmProbe::GetItem);
    def("SetItem", &RdmProbe::SetItem);
    def("Boom", &RdmProbe::Boom);
    def("LeaveOpen", &RdmProbe::LeaveOpen);
    // One name, two argument lists: older callers keep the short one.
    def("Join", &RdmProbe::Join1);
    // Forms of one name are told apart by argument count, here 1 and 3. A call with 2 arguments
    // matches neither and gets a 400 that names both counts.
    def("Join", &RdmProbe::Join3);
  }
  std::string Join1(DbConnection&, const std::string& a) { return a; }
  std::string Join3(DbConnection&, const std::string& a, const std::string& b, std::int64_t n) {
    return a + b + std::to_string(n);
  }
  std::string Text(DbConnection&, const std::string& s) { return s + "!"; }
  std::int64_t Twice(DbConnection&, std::int64_t i) { return 2 * i; }
  // Integers can arrive as 64-bit values, so an int parameter needs a range check: 1 << 40 must be
  // refused with a 400, not cut down to 32 bits.
  int Small(DbConnection&, int i) { return i + 1; }
  double Half(DbConnection&, double d) { return d / 2; }
  DateTime NextDay(DbConnection&, DateTime d) { return d.addDays(1); }
  bool Not(DbConnection&, bool b) { return !b; }
  // A Variant parameter accepts a value of differing kinds, null included, whereas Text refuses a
  // null before its body runs.
  std::string Kind(DbConnection&, const Variant& v) { return v.isNull() ? "null" : v.isString() ? "string" : "other"; }
  int Rows(DbConnection&, const DataPacket& p) { return int(p.rows.size()); }
  // Takes its string by value where the other handlers use const references, so both parameter
  // styles are bound.
  std::string Mixed(DbConnection&, std::string a, std::int64_t b, double c, DateTime d, bool e) {
    return a + "|" + std::to_string(b) + "|" + Variant(c).toString() + "|" + d.toDateIso() + "|" + (e ? "S" : "N");
  }
  DataPacket GetItem(DbConnection& db, const std::string& grupo) { return readItems(db, grupo); }
  void SetItem(DbConnection& db, const ChangeSet& delta) { applyChangeSet(db, itemSpec(), delta); }
  // The exception text must come back in a 500 reply, accents intact, and the server must go on
  // answering.
  void Boom(DbConnection&) { throw std::runtime_error("Tabela de preço bloqueada"); }
  // Begins a transaction and returns without commit or rollback. The caller has to notice, roll it
  // back and reply 500, even though the method itself returned normally.
  void LeaveOpen(DbConnection& db) {
    db.begin();
    // Deletes every row so that a missed rollback shows up at once: the later item count would be
    // 0 instead of 2.
    db.execute("DELETE FROM ITEM");
  }
};

struct Mode {
  Engine engine;
  bool http;
};

// Runs each test body against one engine and one transport. Both transports sit on the same kind
// of registry, so expected replies and statuses are the same either way.
class RegistryCalls : public ::testing::TestWithParam<Mode> {
 protected:
  // Tables are created through db_ before the registry can serve a call. db_ stays outside the
  // pooled source, so the tests use it to look at what the handlers really left in the database.
  void SetUp() override {
    tdb_ = std::make_unique<TestDatabase>(GetParam().engine);
    db_ = tdb_->connect();
    createItemTables(*db_);
    registry_ = std::make_unique<ServerRegistry>(pooledSource(tdb_->spec(), 4));
    registry_->add<RdmProbe>();
    if (GetParam().http) {
      HttpServerOptions o;
      o.threads = 4;
      o.keepAliveSeconds = 1;
      // 1 << 20 is 1,048,576 bytes. The oversized request further down sends a string of 2 << 20
      // characters to exceed it, so the two numbers must change together.
      o.maxBodyBytes = 1 << 20;
      o.logToStderr = false;
      server_ = std::make_unique<HttpServer>(*registry_, o);
      server_->start();
      // The options set no port, so the number is asked from the server once it has started.
      t_ = makeHttpTransport("127.0.0.1", server_->port());
    } else {
      t_ = makeInProcessTransport(*registry_);
    }
  }
  RpcReply call(const std::string& method, RpcArgs args = {}) {
    return t_->call("Test.rdmProbe", method, std::move(args));
  }

  // Members are destroyed in reverse order: transport, server, registry, connection, then
  // database. Keep this order, since each later one is built from something above it.
  std::unique_ptr<TestDatabase> tdb_;
  std::unique_ptr<DbConnection> db_;
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<Transport> t_;
};

TEST_P(RegistryCalls, EachArgumentKindReachesItsHandler) {
  DataPacket p;
  p.fields = {{"A", FieldType::String, 1}};
  p.rows = {{"x"}, {"y"}};
  // Values are picked to expose wrong conversions: 1 << 40 does not fit in 32 bits, 28 February
  // 2024 must step to the 29th, and "join" with three arguments must reach Join3, giving "a" + "b"
  // + "7" = "ab7".
  struct Case {
    const char* method;
    RpcArgs args;
    RpcValue expected;
  } cases[] = {
      {"Text", {"0001"}, "0001!"},
      {"Twice", {Variant(std::int64_t(1) << 40)}, Variant(std::int64_t(1) << 41)},
      {"Small", {41}, 42},
      {"Half", {5.0}, 2.5},
      {"Half", {5}, 2.5},  // a double argument takes an integer
      {"NextDay", {DateTime::fromParts(2024, 2, 28)}, DateTime::fromParts(2024, 2, 29)},
      {"Not", {false}, true},
      {"Kind", {Variant()}, "null"},
      {"Kind", {"a"}, "string"},
      {"Rows", {p}, 2},
      {"Mixed", {"a", 2, 3.5, DateTime::fromParts(2024, 1, 2), true}, "a|2|3.5|2024-01-02|S"},
      {"Join", {"a"}, "a"},
      {"join", {"a", "b", 7}, "ab7"},
  };
  for (const Case& c : cases) {
    RpcReply r = call(c.method, c.args);
    // Stops the test on a failed call, because the result is only worth comparing when the reply
    // is ok.
    ASSERT_TRUE(r.ok) << c.method << ": " << r.error;
    EXPECT_EQ(r.result, c.expected) << c.method;
  }
  // Names are matched as late-bound calls match them: without regard to case.
  RpcReply lower = t_->call("test.RDMPROBE", "text", {"x"});
  ASSERT_TRUE(lower.ok) << lower.error;
  EXPECT_EQ(lower.result, RpcValue("x!"));
  RpcReply packet = call("GetItem", {"0001"});
  ASSERT_TRUE(packet.ok) << packet.error;
  EXPECT_EQ(packet.result.packet().rows.size(), 2u);
}

TEST_P(RegistryCalls, BadInputGetsAClearReplyAndTheServerKeepsServing) {
  ChangeSet base;
  {
    // Builds a real change set by editing the current row, 000001, from quantity 10 to 1.
    TClientDataSet cds;
    cds.setData(readItems(*db_));
    cds.Edit();
    cds.FieldByName("QTITEM").setAsInteger(1);
    cds.Post();
    base = cds.Delta();
  }
  // Each case spoils its own copy, so base stays valid for the good call at the end.
  auto changed = [&](auto f) {
    ChangeSet c = base;
    f(c);
    return c;
  };
  // The text is only a fragment that the error must contain. Statuses separate unknown names
  // (404), refused arguments or changes (400) and failures while running (500). Conversion goes
  // one way: Half accepts the integer 5, but Twice refuses 1.0.
  struct Case {
    std::string object, method;
    RpcArgs args;
    int status;
    const char* text;
  } cases[] = {
      {"Test.rdmNada", "Text", {"a"}, 404, "Objeto do servidor desconhecido: \"Test.rdmNada\""},
      {"Test.rdmProbe", "Nada", {"a"}, 404, "Método desconhecido: \"Nada\""},
      {"Test.rdmProbe", "Text", {}, 400, "espera 1 argumento"},
      {"Test.rdmProbe", "Text", {"a", "b"}, 400, "recebeu 2"},
      {"Test.rdmProbe", "Join", {"a", "b"}, 400, "Join espera 1 ou 3 argumento(s), recebeu 2"},
      {"Test.rdmProbe", "Join", {"a", "b", "c"}, 400, "O argumento 3 de Join deve ser número inteiro"},
      {"Test.rdmProbe", "Text", {1}, 400, "O argumento 1 de Text deve ser texto, não número inteiro"},
      {"Test.rdmProbe", "Text", {Variant()}, 400, "não nulo"},
      {"Test.rdmProbe", "Twice", {"12"}, 400, "deve ser número inteiro"},
      {"Test.rdmProbe", "Twice", {1.0}, 400, ", não número"},
      {"Test.rdmProbe", "Small", {Variant(std::int64_t(1) << 40)}, 400, "fora do intervalo"},
      {"Test.rdmProbe", "NextDay", {"2024-01-01"}, 400, "deve ser data"},
      {"Test.rdmProbe", "Not", {1}, 400, "deve ser valor lógico"},
      {"Test.rdmProbe", "Rows", {base}, 400, "deve ser pacote de dados, não conjunto de alterações"},
      {"Test.rdmProbe", "SetItem", {DataPacket{}}, 400, "deve ser conjunto de alterações"},
      {"Test.rdmProbe", "Mixed", {"a", 2, 3.5, true, true}, 400, "O argumento 4 de Mixed deve ser data"},
      {"Test.rdmProbe",
       "SetItem",
       {changed([](ChangeSet& c) {
         // Every row gets a matching entry in all three lists, so the set stays consistent and is
         // refused for the unknown field alone.
         c.fields.push_back({"DSSENHA", FieldType::String, 10});
         for (auto& r : c.rows) {
           r.original.push_back("a");
           r.values.push_back("b");
           r.changed.push_back(true);
         }
       })},
       400,
       "Campo desconhecido DSSENHA nas alterações de ITEM"},
      {"Test.rdmProbe",
       "SetItem",
       {changed([](ChangeSet& c) { c.rows[0].values[c.fieldIndex("QTITEM")] = "um"; })},
       400,
       "QTITEM"},
      {"Test.rdmProbe",
       "SetItem",
       {changed([](ChangeSet& c) { c.rows[0].values[c.fieldIndex("NMITEM")] = std::string(25, 'n'); })},
       400,
       "mais de 20"},
      {"Test.rdmProbe", "Boom", {}, 500, "Tabela de preço bloqueada"},
      {"Test.rdmProbe", "LeaveOpen", {}, 500, "deixou uma transação aberta"},
  };
  for (const Case& c : cases) {
    // Several cases share one method, so the expected text is part of the trace to tell them
    // apart.
    SCOPED_TRACE(c.object + "." + c.method + " / " + c.text);
    RpcReply r = t_->call(c.object, c.method, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.error.find(c.text), std::string::npos) << r.error;
  }
  // A broken or oversized body cannot be produced through the transport's call, so these two
  // requests are posted by hand.
  if (GetParam().http) {
    httplib::Client raw("127.0.0.1", server_->port());
    auto bad = raw.Post("/rpc/Test.rdmProbe/Text", "{\"args\":[\"a\"", "application/json");
    // The result is empty when no response arrived, so it is checked before being dereferenced.
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    auto huge =
        raw.Post("/rpc/Test.rdmProbe/Text", "{\"args\":[\"" + std::string(2 << 20, 'x') + "\"]}", "application/json");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 413);
  }
  EXPECT_EQ(itemCount(*db_), 2);  // LeaveOpen's delete was rolled back
  // The quantity is still 10, so none of the refused SetItem calls wrote to this row.
  EXPECT_EQ(db_->query("SELECT QTITEM FROM ITEM WHERE CDITEM = '000001'").rows[0][0], Variant(10));
  RpcReply good = call("SetItem", {base});
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_EQ(db_->query("SELECT QTITEM FROM ITEM WHERE CDITEM = '000001'").rows[0][0], Variant(1));
  // The same change set again is stale now: a conflict, 409.
  RpcReply again = call("SetItem", {base});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.status, 409);
}

// Pairs each available engine with both transports; two engines give four runs.
std::vector<Mode> modes() {
  std::vector<Mode> m;
  for (Engine e : testEngines()) {
    m.push_back({e, false});
    m.push_back({e, true});
  }
  return m;
}

// Test names must be unique. Any engine other than SQLite is labelled PostgreSQL, so a third
// engine would need its own label here.
INSTANTIATE_TEST_SUITE_P(EnginesAndTransports, RegistryCalls, ::testing::ValuesIn(modes()), [](const auto& i) {
  return std::string(i.param.engine == Engine::SQLite ? "SQLite" : "PostgreSQL") +
         (i.param.http ? "Http" : "InProcess");
});

TEST(Registry, DeclarationMistakesFailAtStartUp) {
  // "Get" and "GET" are the same name once case is ignored, and both take no arguments, so the
  // constructor itself must throw.
  struct Twice : RemoteObject {
    Twice() : RemoteObject("Test.rdmTwice") {
      defRaw("Get", {}, [](DbConnection&, CallArgs&) { return RpcValue(); });
      defRaw("GET", {}, [](DbConnection&, CallArgs&) { return RpcValue(); });
    }
  };
  EXPECT_THROW(Twice(), std::logic_error);
  // A second form of a name needs its own argument count.
  struct SameCount : RemoteObject {
    // Different kinds are not enough: a string form and an integer form both take one argument,
    // and the count alone picks the form.
    SameCount() : RemoteObject("Test.rdmSameCount") {
      defRaw("Get", {ArgKind::String}, [](DbConnection&, CallArgs&) { return RpcValue(); });
      defRaw("get", {ArgKind::Integer}, [](DbConnection&, CallArgs&) { return RpcValue(); });
    }
  };
  EXPECT_THROW(SameCount(), std::logic_error);
  // An empty source is enough, since no handler is called here.
  ServerRegistry r(DbSource{});
  r.add<RdmProbe>();
  EXPECT_THROW(r.add(std::make_unique<RdmProbe>()), std::logic_error);
  EXPECT_EQ(r.find("TEST.RDMPROBE")->find("join", 3)->kinds,
            (std::vector<ArgKind>{ArgKind::String, ArgKind::String, ArgKind::Integer}));
  const auto names = r.find("Test.rdmProbe")->methodNames();
  // Two forms of Join are still listed as one name.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Join"), 1);
  EXPECT_EQ(r.find("TEST.RDMPROBE")->find("mixed")->kinds,
            (std::vector<ArgKind>{ArgKind::String, ArgKind::Integer, ArgKind::Double, ArgKind::Date,
                                  ArgKind::Boolean}));
}

}  // namespace
