// Demo data: a small Brazilian retail and restaurant chain. Every choice comes from one seeded
// generator, so the same options always produce the same rows on every engine. With more
// products the number of branches, clients, operators and rules grows in proportion (one
// "block" of 3 branches and 20 clients per 2,000 products), so benchmarks get a coherent set.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/db/connection.h"
#include "server/schema/schema.h"

namespace {

// splitmix64: small, fast and identical on every platform (unlike the standard distributions).
class Rng {
 public:
  // Multiplying by an odd constant maps distinct seeds to distinct states, and the added constant
  // keeps seed 0 from starting at state 0.
  explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  // The state moves by a fixed odd step and only the returned copy is mixed, so the result depends
  // on the seed and on how many draws came before. Adding, removing or reordering a draw anywhere
  // therefore changes the data generated after it.
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns 0 to n - 1. For n <= 0 it returns 0 without taking a draw, whereas n == 1 also returns
  // 0 but does use one up.
  int below(int n) { return n <= 0 ? 0 : int(next() % std::uint64_t(n)); }
  // Both ends are included: between(2, 4) is 2 + below(3), so 2, 3 or 4.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  // Takes one draw whatever the percentage; 0 is never true and 100 always is. Behind && or || the
  // draw happens only when the left side leaves the question open, which the callers' sequence
  // depends on.
  bool chance(int percent) { return below(100) < percent; }
  // A value with `decimals` places, so that both engines store exactly the same double.
  double amount(double lo, double hi, int decimals = 2) {
    double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // The range is counted in whole units of the last place and divided once at the end.
    // amount(15, 40) picks one of the 2501 integers 1500 to 4000 and returns 15.00 to 40.00;
    // amount(-10, 15, 1) picks from -100 to 150. hi must not be below lo, or the modulus below has
    // no valid range.
    const long long a = (long long)(lo * scale), b = (long long)(hi * scale);
    return double(a + (long long)(next() % std::uint64_t(b - a + 1))) / scale;
  }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The list must not be empty, since below(0) gives index 0. The result refers into the list,
    // so a temporary list is good only until the end of the full expression.
    return v[std::size_t(below(int(v.size())))];
  }

 private:
  // One state serves the whole load, so the order in which the builder's steps run is part of the
  // output.
  std::uint64_t s_;
};

// Left-pads with zeros: pad(7, 4) is "0007". At a fixed width, text order equals numeric order. A
// value that is too wide throws, because a shortened code could equal another one.
std::string pad(long long value, int width) {
  std::string s = std::to_string(value);
  if (int(s.size()) > width) throw std::length_error("demo data: code " + s + " wider than " + std::to_string(width));
  return std::string(std::size_t(width) - s.size(), '0') + s;
}

// Truncates UTF-8 text to at most n characters (PostgreSQL counts characters in VARCHAR(n)).
std::string fit(std::string s, std::size_t n) {
  // Counts characters, while i walks bytes, so the cut has to be made at a byte offset.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx, so a byte outside that form starts a character.
    // Cutting just before the lead byte of character n + 1 never splits an accented letter:
    // fit("Pão de Ló", 3) keeps the 4 bytes of "Pão".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) {
        s.resize(i);
        break;
      }
      ++chars;
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Trailing spaces are gone by now even when nothing was cut, so a cut just after a space leaves
  // none behind: fit("Pão de Ló", 4) is also "Pão".
  return s;
}

// Like fit, but a cut text ends at a word boundary ("ARROZ BRANCO BOM PREÇO", not "... PREÇO 1").
std::string fitWords(const std::string& s, std::size_t n) {
  std::string cut = fit(s, n);
  // An equal byte length means nothing was cut, so the last word is whole and stays.
  if (cut.size() == s.size()) return cut;
  const std::size_t space = cut.rfind(' ');
  // A single word longer than n has no space to fall back on and stays cut in the middle.
  return space == std::string::npos ? cut : cut.substr(0, space);
}

// Upper case for the Portuguese letters the names use.
std::string upperPt(std::string_view s) {
  // Each pair has the same byte length on both sides, so upper-casing changes neither the bytes
  // nor the characters that a later fit counts.
  static const std::pair<std::string_view, std::string_view> accents[] = {{"á", "Á"}, {"à", "À"}, {"â", "Â"},
                                                                          {"ã", "Ã"}, {"é", "É"}, {"ê", "Ê"},
                                                                          {"í", "Í"}, {"ó", "Ó"}, {"ô", "Ô"},
                                                                          {"õ", "Õ"}, {"ú", "Ú"}, {"ü", "Ü"},
                                                                          {"ç", "Ç"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    for (const auto& [lo, up] : accents) {
      // Compares the bytes at i with each accented letter. Near the end substr returns a shorter
      // piece, which simply does not match.
      if (s.substr(i, lo.size()) == lo) {
        out += up;
        i += lo.size();
        done = true;
        break;
      }
    }
    if (!done) {
      // Anything outside the table is copied byte by byte and only a to z is changed, so other
      // multi-byte characters pass through intact. No locale is involved, which keeps the result
      // the same on every platform.
      const char c = s[i++];
      out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
  }
  return out;
}

// Weighted modulo-11 check digit. Weights fall from firstWeight to 2 and then restart at wrapAt:
// with (5, 9) twelve digits are weighted 5 4 3 2 9 8 7 6 5 4 3 2. Digits must be '0' to '9'.
int mod11Digit(const std::string& digits, int firstWeight, int wrapAt) {
  int sum = 0, w = firstWeight;
  for (char c : digits) {
    sum += (c - '0') * w;
    w = (w == 2) ? wrapAt : w - 1;
  }
  const int r = sum % 11;
  // Remainders 0 and 1 both give 0, since 11 - r would be 11 or 10; remainders 2 to 10 give 9 to
  // 1, so the result is one digit.
  return r < 2 ? 0 : 11 - r;
}

// Individual's registration (CPF): 9 digits and two check digits.
std::string cpf(long long base9) {
  // The second digit is computed over ten digits, the first check digit included, so the order of
  // the two lines matters. For 123456789 the first sum is 210, remainder 1, digit 0; the second is
  // 255, remainder 2, digit 9. The weights reach 2 on the last digit, so the wrap value 99 is
  // never applied.
  std::string d = pad(base9, 9);
  d += char('0' + mod11Digit(d, 10, 99));
  d += char('0' + mod11Digit(d, 11, 99));
  return d;
}

// Company registration (CNPJ): 8-digit root, 4-digit establishment, two check digits.
std::string cnpj(long long root8, int establishment) {
  // Branches of one company share the root and differ in the establishment number. The second
  // digit covers thirteen digits, so its weights start one higher, at 6, and wrap to 9 as before.
  std::string d = pad(root8, 8) + pad(establishment, 4);
  d += char('0' + mod11Digit(d, 5, 9));
  d += char('0' + mod11Digit(d, 6, 9));
  return d;
}

// EAN-13 barcode: digits are weighted 1 and 3 in turn from the left, and the check digit brings
// the sum to a multiple of ten. For 789000000001 the sum is 7 + 24 + 9 + 3 = 43, so the digit is
// 7.
std::string ean13(long long twelveDigits) {
  std::string d = pad(twelveDigits, 12);
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (d[std::size_t(i)] - '0') * (i % 2 ? 3 : 1);
  // The outer % 10 turns 10 into 0 when the sum is already a multiple of ten.
  d += char('0' + (10 - sum % 10) % 10);
  return d;
}

// Multi-row INSERT with bound parameters: one statement per batch keeps round trips (and the
// per-statement cost on both engines) low for large loads.
class BatchInsert {
 public:
  // A child batch flushes its parent first, so foreign keys always find their row.
  BatchInsert(DbConnection& db, std::string table, std::vector<std::string> columns, BatchInsert* parent = nullptr)
      : db_(db), table_(std::move(table)), columns_(std::move(columns)), parent_(parent) {
    // Binding is linear in the parameters, so larger statements only save per-statement work
    // (a round trip on PostgreSQL, a statement run on SQLite) up to a few hundred rows.
    const std::size_t values = db.dialect() == Dialect::PostgreSQL ? kValuesPerStatementPg : kValuesPerStatement;
    // The budget is in bound values, not rows: the 16 columns of PRODUTO give 960 / 16 = 60 rows
    // per statement, or 300 on PostgreSQL. The minimum of 1 keeps a very wide table from never
    // filling a batch. The column list must not be empty.
    perBatch_ = std::max<std::size_t>(1, values / columns_.size());
  }
  // A copy would carry the same pending rows and insert them twice, and child batches hold the
  // address of their parent.
  BatchInsert(const BatchInsert&) = delete;
  BatchInsert& operator=(const BatchInsert&) = delete;

  // A full batch goes out at once; the remainder waits for flush(). The destructor does not send
  // it, so a caller that omits the final flush() loses the last rows without an error.
  void add(Row row) {
    // Values are matched to columns by position alone. This catches a missing or extra value, but
    // not two that were swapped.
    if (row.size() != columns_.size())
      throw std::logic_error("demo data: " + table_ + " row has " + std::to_string(row.size()) + " values");
    pending_.push_back(std::move(row));
    if (pending_.size() == perBatch_) flush();
  }

  void flush() {
    if (pending_.empty()) return;
    // The parent may be sent half full here, which costs a smaller statement but keeps its rows
    // ahead of ours. It recurses through the parent's own parent, if there is one.
    if (parent_) parent_->flush();
    const std::size_t n = pending_.size();
    // Full batches share one statement text, built the first time and reused. Partial batches vary
    // in length, so their text is built on the spot.
    if (n == perBatch_ && !fullSql_.empty()) {
      run(fullSql_);
    } else {
      std::string sql = buildSql(n);
      if (n == perBatch_) fullSql_ = sql;
      run(sql);
    }
  }

  std::int64_t rows() const { return rows_; }

 private:
  static constexpr std::size_t kValuesPerStatement = 960;
  static constexpr std::size_t kValuesPerStatementPg = 4800;

  // Fixed-width parameter names (":V000012") so no name is a prefix of another.
  static const std::string& paramName(std::size_t i) {
    // Built once and shared by every batch. It covers the larger of the two budgets, 4800 names
    // from V000000 to V004799, so it serves either engine.
    static const std::vector<std::string> names = [] {
      std::vector<std::string> v;
      for (std::size_t k = 0; k < std::max(kValuesPerStatement, kValuesPerStatementPg); ++k)
        v.push_back("V" + pad((long long)k, 6));
      return v;
    }();
    // at() throws if a statement ever needs more names than the table has, rather than reading
    // past its end.
    return names.at(i);
  }

  // For two rows of LOJA this gives "INSERT INTO LOJA (CDFILIAL, CDLOJA, NMLOJA) VALUES (:V000000,
  // :V000001, :V000002), (:V000003, :V000004, :V000005)".
  std::string buildSql(std::size_t n) const {
    std::string sql = "INSERT INTO " + table_ + " (";
    for (std::size_t c = 0; c < columns_.size(); ++c) sql += (c ? ", " : "") + columns_[c];
    sql += ") VALUES ";
    // Runs on across the rows instead of restarting, so each value of the statement has a name of
    // its own. run() numbers its values in the same row-by-row order, and the two must stay in
    // step.
    std::size_t p = 0;
    for (std::size_t r = 0; r < n; ++r) {
      sql += r ? ", (" : "(";
      for (std::size_t c = 0; c < columns_.size(); ++c) sql += (c ? ", :" : ":") + paramName(p++);
      sql += ")";
    }
    return sql;
  }

  void run(const std::string& sql) {
    SqlParams params;
    params.reserve(pending_.size() * columns_.size());
    std::size_t p = 0;
    // Values are moved into the parameters, not copied, so after a failed execute the pending rows
    // are hollow and cannot be sent again. The whole load is rolled back in that case.
    for (Row& r : pending_)
      for (Variant& v : r) params.emplace_back(paramName(p++), std::move(v));
    db_.execute(sql, params);
    rows_ += std::int64_t(pending_.size());
    // Cleared only after the statement succeeded.
    pending_.clear();
  }

  DbConnection& db_;
  std::string table_;
  std::vector<std::string> columns_;
  // Not owned and possibly null. The parent has to outlive this batch, which the builder ensures
  // by declaring it first in the same function.
  BatchInsert* parent_;
  std::size_t perBatch_ = 1;
  // Empty until the first full batch is sent.
  std::string fullSql_;
  std::vector<Row> pending_;
  std::int64_t rows_ = 0;
};

// The secondary indexes of the bulk tables are dropped for the load and built again at its
// end: one build over the finished table is several times cheaper than keeping them up to date
// row by row. The statements come from the database itself, so the schema ends as it began
// (and a failed load rolls the drop back with everything else).
class DeferredIndexes {
 public:
  // Expects an open transaction, which loadDemoData provides: the drops can then be undone, and
  // PostgreSQL's SET LOCAL takes effect only inside one. Table names are given in upper case,
  // because the SQLite query compares them with UPPER(TBL_NAME).
  DeferredIndexes(DbConnection& db, const std::vector<std::string>& tables) : db_(db) {
    const bool pg = db.dialect() == Dialect::PostgreSQL;
    for (const std::string& t : tables) {
      // Indexes that back a primary key or unique constraint are left out: PostgreSQL refuses to
      // drop them on their own, and SQLite lists its automatic ones without SQL. They stay in
      // force during the load.
      const DataPacket p =
          db.query(pg ? "SELECT I.RELNAME AS NAME, PG_GET_INDEXDEF(I.OID) AS DEF FROM PG_INDEX X "
                        "JOIN PG_CLASS I ON I.OID = X.INDEXRELID WHERE X.INDRELID = TO_REGCLASS(:T) "
                        "AND NOT EXISTS (SELECT 1 FROM PG_CONSTRAINT C WHERE C.CONINDID = I.OID) ORDER BY 1"
                      : "SELECT NAME, SQL AS DEF FROM SQLITE_MASTER WHERE TYPE = 'index' AND SQL IS NOT NULL "
                        "AND UPPER(TBL_NAME) = :T ORDER BY 1",
                   {{"T", t}});
      for (const Row& r : p.rows) indexes_.emplace_back(r[0].toString(), r[1].toString());
    }
    // Starts only after the definitions of every table have been read, because a dropped index can
    // no longer be asked for its definition.
    for (const auto& [name, def] : indexes_) db.executeScript("DROP INDEX " + quoted(name));
    // Memory for the index builds and for the sorts of the set-based statements, this transaction only.
    if (pg) db.executeScript("SET LOCAL maintenance_work_mem = '256MB'; SET LOCAL work_mem = '128MB'");
  }
  DeferredIndexes(const DeferredIndexes&) = delete;
  DeferredIndexes& operator=(const DeferredIndexes&) = delete;

  // Has to be called explicitly, after the last insert into the listed tables; the destructor does
  // not do it. If the load throws first, the rollback brings the indexes back. Clearing the list
  // makes a second call do nothing.
  void rebuild() {
    for (const auto& [name, def] : indexes_) db_.executeScript(def);
    indexes_.clear();
  }

 private:
  static std::string quoted(const std::string& name) {
    // The names come from the catalogue in their exact spelling. Quoting stops PostgreSQL from
    // folding them to lower case, and a quote inside a name is doubled.
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  DbConnection& db_;
  // Index name and the statement that creates it, in the order read.
  std::vector<std::pair<std::string, std::string>> indexes_;
};

// SQLite's page cache, raised for the load: the default 2 MB spills a large transaction's pages
// to the log long before it commits.
class LoadCache {
 public:
  explicit LoadCache(DbConnection& db) : db_(db), sqlite_(db.dialect() == Dialect::SQLite) {
    if (!sqlite_) return;
    // SQLite reports pages when the number is positive and KiB when it is negative. The sign is
    // kept, so the destructor can put the same setting back unchanged.
    before_ = db.query("PRAGMA cache_size").rows.at(0).at(0).toInt();
    // A negative size is in KiB: 262144 KiB is 256 MiB, whatever the page size of the database.
    db.executeScript("PRAGMA cache_size = -262144");
  }
  // Runs on success and on failure. Errors are swallowed because an exception leaving a destructor
  // during unwinding would end the process; the worst outcome is a larger cache on this
  // connection.
  ~LoadCache() {
    if (sqlite_) try {
        db_.executeScript("PRAGMA cache_size = " + std::to_string(before_));
      } catch (...) {
      }
  }
  LoadCache(const LoadCache&) = delete;
  LoadCache& operator=(const LoadCache&) = delete;

 private:
  DbConnection& db_;
  bool sqlite_;
  std::int64_t before_ = 0;
};

using Names = std::vector<std::string>;

// Entries are picked by index modulo the list's length, so adding, removing or moving one changes
// the names that a given seed produces. The number of draws stays the same.
const Names kFirstNames = {"Maria",   "José",    "Ana",    "João",    "Antônio", "Francisca", "Carlos",   "Paulo",
                           "Pedro",   "Lucas",   "Luiz",   "Marcos",  "Gabriel", "Rafael",    "Daniel",   "Marcelo",
                           "Bruno",   "Eduardo", "Felipe", "Juliana", "Adriana", "Fernanda",  "Patrícia", "Aline",
                           "Camila",  "Amanda",  "Bruna",  "Letícia", "Larissa", "Beatriz",   "Mariana",  "Rodrigo",
                           "Gustavo", "Ricardo", "Tiago",  "Sandra",  "Cláudia", "Vanessa",   "Débora",   "Raimundo"};
const Names kSurnames = {"Silva",   "Santos",     "Oliveira", "Souza",     "Rodrigues", "Ferreira", "Alves",
                         "Pereira", "Lima",       "Gomes",    "Costa",     "Ribeiro",   "Martins",  "Carvalho",
                         "Almeida", "Lopes",      "Soares",   "Fernandes", "Vieira",    "Barbosa",  "Rocha",
                         "Dias",    "Nascimento", "Andrade",  "Moreira",   "Nunes",     "Marques",  "Machado",
                         "Mendes",  "Freitas",    "Cardoso",  "Ramos",     "Gonçalves", "Santana",  "Teixeira"};
const Names kCompanySectors = {"Metalúrgica", "Construtora",   "Transportadora", "Indústria Têxtil", "Comercial",
                               "Hospital",    "Colégio",       "Laboratório",    "Logística",        "Agropecuária",
                               "Engenharia",  "Distribuidora", "Gráfica",        "Tecnologia"};
const Names kCompanyCores = {"Horizonte", "São Jorge",    "Boa Vista",    "Atlântico",   "Primavera",
                             "Ipê",       "Aurora",       "Vale Verde",   "Santa Clara", "Bandeirantes",
                             "Planalto",  "Serra Azul",   "Nova Era",     "Três Rios",   "Jequitibá",
                             "Araucária", "Sol Nascente", "Monte Alegre", "Cruzeiro",    "Paineiras"};
// "Ltda" is listed twice to make it twice as likely as any other suffix, 2 in 5.
const Names kCompanySuffixes = {"Ltda", "S.A.", "Ltda", "EIRELI", "Ltda ME"};
// Read by the same index as kStates, so the two lists must keep the same length and order: entry 2
// is Belo Horizonte here and "MG" there.
const Names kCities = {"São Paulo - Centro", "Campinas", "Belo Horizonte", "Curitiba",  "Porto Alegre",
                       "Salvador",           "Recife",   "Fortaleza",      "Goiânia",   "Florianópolis",
                       "Ribeirão Preto",     "Santos",   "Londrina",       "Joinville", "Uberlândia"};
const Names kStates = {"SP", "SP", "MG", "PR", "RS", "BA", "PE", "CE", "GO", "SC", "SP", "SP", "PR", "SC", "MG"};
const Names kDistricts = {"Centro",  "Jardins", "Vila Nova", "Boa Viagem",  "Savassi",  "Batel",
                          "Moinhos", "Pituba",  "Aldeota",   "Setor Bueno", "Trindade", "Gonzaga"};
const Names kRestaurants = {"Sabor da Terra", "Cantina Bella",  "Fogão a Lenha",   "Tempero Mineiro",
                            "Casa do Chef",   "Grill da Praça", "Recanto Caipira", "Maré Alta"};
// clients() uses the first two to four entries as a company's own cost centres, so the list needs
// at least four.
const Names kCostCentres = {"Administrativo", "Produção", "Comercial", "Logística", "Manutenção", "Diretoria"};

// The noun names the level-3 group, while the sizes multiply the product names below it. A section
// with sizes counts as packaged even in a department sold by weight.
struct Section {
  const char* name;
  Names items;  // level-3 nouns
  Names sizes;  // package sizes appended to the name; empty = none
};
struct Department {
  const char* name;
  const char* unit;
  // Applies only to sections without package sizes: in Hortifruti the fruit is weighed, but the
  // eggs, which have sizes, are not.
  bool weighed;
  bool restaurant;
  // Appended to the group name in turn to tell the products of a group apart.
  Names variants;
  std::vector<Section> sections;
};

const Names kBrands = {"Bom Preço", "Sabor do Campo", "Estrela do Sul", "Tropical",  "Serrana",
                       "Nativa",    "Primavera",      "Vale Real",      "Boa Safra", "Da Fazenda"};
const Names kQualities = {"Extra",   "Especial", "Orgânico",   "Selecionado", "Tipo A",
                          "Premium", "Regional", "Da Estação", "Granel",      "Promoção"};
const Names kPortions = {"Individual", "Para Dois", "Meia Porção", "Família",     "Especial da Casa",
                         "Executivo",  "Kids",      "Light",       "Tradicional", "Completo"};

// Position decides the department code: Mercearia is 01 and Restaurante is 08. The tax rules in
// productsPerBranch, the kitchen rule in productsPerStore and firstLeaf(7) rely on this order. The
// variant lists are copied in here, so they must be defined above: globals of one source file are
// initialised from top to bottom.
const std::vector<Department> kCatalogue = {
    {"Mercearia",
     "UN",
     false,
     false,
     kBrands,
     {{"Grãos e Cereais", {"Arroz Branco", "Arroz Integral", "Feijão Carioca", "Feijão Preto"}, {"1kg", "2kg", "5kg"}},
      {"Massas", {"Espaguete", "Parafuso", "Penne", "Lasanha"}, {"500g", "1kg"}},
      {"Enlatados", {"Milho Verde", "Ervilha", "Atum em Óleo", "Sardinha"}, {"170g", "200g"}},
      {"Temperos", {"Sal Refinado", "Alho Triturado", "Orégano", "Colorau"}, {"100g", "1kg"}},
      {"Matinais", {"Café Torrado", "Achocolatado", "Aveia em Flocos", "Granola"}, {"250g", "500g"}}}},
    {"Bebidas",
     "UN",
     false,
     false,
     kBrands,
     {{"Refrigerantes",
       {"Refrigerante Cola", "Refrigerante Guaraná", "Refrigerante Laranja", "Refrigerante Limão"},
       {"350ml", "600ml", "2L"}},
      {"Sucos", {"Suco de Uva", "Suco de Laranja", "Néctar de Pêssego", "Suco de Caju"}, {"200ml", "1L"}},
      {"Águas", {"Água Mineral", "Água com Gás", "Água de Coco", "Água Tônica"}, {"500ml", "1,5L"}},
      {"Cervejas", {"Cerveja Pilsen", "Cerveja Puro Malte", "Cerveja IPA", "Cerveja Sem Álcool"}, {"350ml", "600ml"}},
      {"Vinhos", {"Vinho Tinto Seco", "Vinho Branco Suave", "Espumante Brut", "Vinho Rosé"}, {"750ml"}}}},
    {"Hortifruti",
     "KG",
     true,
     false,
     kQualities,
     {{"Frutas", {"Banana Prata", "Maçã Gala", "Laranja Pera", "Mamão Formosa"}, {}},
      {"Legumes", {"Tomate", "Cenoura", "Abobrinha", "Pimentão Verde"}, {}},
      {"Verduras", {"Alface Crespa", "Couve Manteiga", "Rúcula", "Agrião"}, {}},
      {"Ovos", {"Ovos Brancos", "Ovos Vermelhos", "Ovos Caipira", "Ovos de Codorna"}, {"6un", "12un", "30un"}},
      {"Raízes", {"Batata Inglesa", "Mandioca", "Batata Doce", "Inhame"}, {}}}},
    {"Açougue",
     "KG",
     true,
     false,
     kQualities,
     {{"Bovinos", {"Picanha", "Alcatra", "Contrafilé", "Acém"}, {}},
      {"Suínos", {"Lombo Suíno", "Costela Suína", "Pernil", "Bisteca"}, {}},
      {"Aves", {"Peito de Frango", "Coxa e Sobrecoxa", "Asa de Frango", "Frango Inteiro"}, {}},
      {"Peixes", {"Filé de Tilápia", "Salmão", "Merluza", "Camarão"}, {}},
      {"Embutidos", {"Linguiça Toscana", "Presunto", "Mortadela", "Salame"}, {}}}},
    {"Padaria e Confeitaria",
     "UN",
     false,
     false,
     kBrands,
     {{"Pães", {"Pão de Forma", "Pão de Queijo", "Pão Integral", "Pão de Leite"}, {"400g", "1kg"}},
      {"Bolos", {"Bolo de Cenoura", "Bolo de Chocolate", "Bolo de Fubá", "Bolo de Laranja"}, {"400g"}},
      {"Salgados", {"Coxinha", "Esfiha", "Pastel", "Empada"}, {}},
      {"Doces", {"Brigadeiro", "Quindim", "Pudim", "Sonho"}, {}},
      {"Biscoitos", {"Biscoito Recheado", "Biscoito de Polvilho", "Cream Cracker", "Rosquinha"}, {"150g", "400g"}}}},
    {"Limpeza",
     "UN",
     false,
     false,
     kBrands,
     {{"Lavanderia", {"Sabão em Pó", "Amaciante", "Alvejante", "Sabão em Barra"}, {"500g", "1kg", "2L"}},
      {"Cozinha", {"Detergente", "Esponja", "Desengordurante", "Pano de Prato"}, {}},
      {"Banheiro", {"Desinfetante", "Água Sanitária", "Limpador Multiuso", "Papel Higiênico"}, {"1L", "2L"}},
      {"Utensílios", {"Vassoura", "Rodo", "Balde", "Pá de Lixo"}, {}},
      {"Descartáveis", {"Copo Descartável", "Guardanapo", "Saco de Lixo", "Papel Toalha"}, {}}}},
    {"Higiene e Beleza",
     "UN",
     false,
     false,
     kBrands,
     {{"Cabelos", {"Xampu", "Condicionador", "Creme para Pentear", "Máscara Capilar"}, {"300ml", "1L"}},
      {"Banho", {"Sabonete", "Sabonete Líquido", "Esponja de Banho", "Hidratante"}, {}},
      {"Bucal", {"Creme Dental", "Escova Dental", "Fio Dental", "Enxaguante Bucal"}, {}},
      {"Desodorantes", {"Desodorante Aerosol", "Desodorante Roll-on", "Antitranspirante", "Colônia"}, {}},
      {"Cuidados Pessoais", {"Protetor Solar", "Algodão", "Cotonete", "Lenço Umedecido"}, {}}}},
    {"Restaurante",
     "UN",
     false,
     true,
     kPortions,
     {{"Pratos Executivos", {"Prato Feito", "Filé à Parmegiana", "Strogonoff de Frango", "Feijoada"}, {}},
      {"Grelhados", {"Picanha Grelhada", "Frango Grelhado", "Peixe Grelhado", "Costela no Bafo"}, {}},
      {"Sobremesas", {"Pudim de Leite", "Petit Gâteau", "Salada de Frutas", "Mousse de Maracujá"}, {}},
      {"Porções", {"Batata Frita", "Mandioca Frita", "Calabresa Acebolada", "Isca de Peixe"}, {}},
      {"Serviços", {"Couvert Artístico", "Consumação Mínima", "Taxa de Entrada", "Reserva de Mesa"}, {}}}}};
// Order matters: parameters() asks for entries 0 and 1 (Masculino, Feminino) of the minimum charge
// and entry 4 (Show ao Vivo) of the cover charge.
const Names kServiceVariants = {"Masculino", "Feminino", "Sexta-feira", "Sábado",      "Show ao Vivo",
                                "Domingo",   "Feriado",  "Evento",      "Aniversário", "Happy Hour"};

// These two must match the shape of kCatalogue, since productTree() indexes it up to these counts
// without a further check.
constexpr int kDepartments = 8;
constexpr int kSectionsPerDepartment = 5;
constexpr int kLevel2Nodes = kDepartments * kSectionsPerDepartment;

struct Leaf {
  std::string cdproduto;
  // Zero-based position in kCatalogue, one less than the department's code.
  int department;
};
struct BranchInfo {
  std::string cd;
  // Kept because SERIENF and PARAVEND repeat the same three values as FILIAL.
  std::string empresa, inscEsta, inscMuni;
  // Two or three; store 0 is the shop and the others are restaurants.
  int stores = 0;
  std::vector<std::string> clients;  // active clients linked to the branch
};
struct ClientInfo {
  std::string cd;
  bool company = false;
  // Also false for clients whose row says "N"; an active client may have either "S" or null in its
  // row.
  bool active = true;
  // Filled for companies only, which then have at least two.
  std::vector<std::string> costCentres;
};

// Writes the demo set step by step. Each step fills its tables and leaves the codes that later
// ones need in branches_, leaves_, clients_, rules_ and serviceLeaves_. The larger product tables
// are derived in SQL from rows already written, without touching the generator.
class DemoBuilder {
 public:
  DemoBuilder(DbConnection& db, const DemoOptions& opt)
      : db_(db),
        rng_(opt.seed),
        seed_(opt.seed),
        products_(std::max(0, opt.products)),
        blocks_(std::max(1, (products_ + 1999) / 2000)) {}

  // The order is fixed by the data: clients() needs branches_, consumers() needs clients_ and
  // rules_, parameters() needs clients and products, and productsPerStore() reads PRODFILIAL. Even
  // swapping two independent steps would alter the output, because they draw from one generator.
  void run() {
    DeferredIndexes indexes(db_, {"PRODUTO", "PRODFILIAL", "ALIQIMPFIS", "PERCACRPROD", "PRODLOJA"});
    codeStructure();
    branchesAndStores();
    referenceTables();
    productTree();
    productsPerBranch();
    clients();
    consumptionRules();
    consumers();
    parameters();
    registers();
    productsPerStore();
    minimumConsumption();
    // Comes after the last step, so that no insert has to maintain the rebuilt indexes.
    indexes.rebuild();
  }

 private:
  // Three for each block, so never fewer than three.
  int branchCount() const { return 3 * blocks_; }

  void codeStructure() {
    BatchInsert t(db_, "PICTCODIGO", {"IDTIPOPICT", "NRNIVEL", "QTDIGNIVEL", "NMNIVEL"});
    int level = 0;
    // Levels are numbered from 1 in list order. The list's size is also the level that marks a
    // sellable product in productTree() and productsPerBranch().
    for (const ProductCodeLevel& l : kProductCodeLevels) t.add({"0", ++level, l.digits, l.name});
    t.flush();
  }

  void branchesAndStores() {
    BatchInsert fil(db_, "FILIAL",
                    {"CDFILIAL", "NMFILIAL", "CDEMPRESA", "CDINSCESTA", "CDINSCMUNI", "NRINSJURFILI", "NMCIDADE",
                     "SGESTADO"});
    BatchInsert loja(db_, "LOJA", {"CDFILIAL", "CDLOJA", "NMLOJA"}, &fil);
    // One 8-digit root for each of the two companies. Elements of a braced list are evaluated left
    // to right, so the two draws keep their order.
    const long long companyRoot[2] = {12000000 + rng_.below(900000), 34000000 + rng_.below(900000)};
    for (int b = 0; b < branchCount(); ++b) {
      BranchInfo bi;
      bi.cd = pad(b + 1, 4);
      const std::size_t city = std::size_t(b) % kCities.size();
      std::string cityName = kCities[city];
      // When the cities run out they repeat with a number: branch index 15 becomes "São Paulo -
      // Centro 2".
      if (b >= int(kCities.size())) cityName += " " + std::to_string(b / int(kCities.size()) + 1);
      // Every third branch (index 2, 5, 8, ...) belongs to the second company.
      const int company = (b % 3 == 2) ? 1 : 0;
      bi.empresa = pad(company + 1, 2);
      // The step between branches is larger than the random part, so no two numbers meet: index 0
      // ends at 100000006999 and index 1 starts at 100000007919. The next line does the same with
      // 131 and 100.
      bi.inscEsta = pad(100000000000LL + b * 7919LL + rng_.below(7000), 12);
      bi.inscMuni = pad(1000000 + b * 131 + rng_.below(100), 8);
      // Two stores for an even index, three for an odd one. productsPerStore() repeats this
      // formula in SQL as 2 + PF.B % 2, so both must change together.
      bi.stores = 2 + b % 2;
      fil.add({bi.cd, fit("Filial " + cityName, 30), bi.empresa, bi.inscEsta, bi.inscMuni,
               cnpj(companyRoot[company], b + 1), fit(cityName, 30), kStates[city]});
      for (int s = 0; s < bi.stores; ++s) loja.add({bi.cd, pad(s + 1, 10), storeName(b, s)});
      branches_.push_back(std::move(bi));
    }
    fil.flush();
    loja.flush();
  }

  // Takes no draw and depends only on branch and store, so registers() can call it again and get
  // the name that LOJA holds.
  std::string storeName(int b, int s) const {
    if (s == 0) return fit("Loja " + kDistricts[std::size_t(b) % kDistricts.size()], 50);
    const std::string& r = kRestaurants[std::size_t(b * 2 + s) % kRestaurants.size()];
    return fit((s == 1 ? "Restaurante " : "Lanchonete ") + r, 50);
  }
  // productsPerStore() states the same rule in SQL, as a store code other than '0000000001'.
  static bool isRestaurant(int store) { return store > 0; }

  void referenceTables() {
    {
      BatchInsert t(db_, "TABEPREC", {"CDFILIAL", "CDTABEPREC", "NMTABEPREC", "DTINIVIGTAB"});
      const char* names[] = {"Tabela Padrão", "Tabela Atacado", "Tabela Funcionário"};
      // Tables 001 to 003 exist in every branch, so clients() and parameters() can name one of
      // them for whichever branch they choose.
      for (const BranchInfo& b : branches_)
        for (int i = 0; i < 3; ++i) t.add({b.cd, pad(i + 1, 3), names[i], DateTime::fromParts(2024, 1 + i, 1)});
      t.flush();
    }
    {
      BatchInsert t(db_, "SERIENF", {"CDEMPRESA", "CDINSCESTA", "CDINSCMUNI", "CDSERIE", "DSSERIE"});
      for (const BranchInfo& b : branches_) {
        // PARAVEND later refers to series 00001 together with the same company and registration
        // values, so this row has to exist for each branch.
        t.add({b.empresa, b.inscEsta, b.inscMuni, "00001", "Série Única NFC-e"});
        t.add({b.empresa, b.inscEsta, b.inscMuni, "00002", "Série Contingência"});
      }
      t.flush();
    }
    {
      BatchInsert t(db_, "GRUPOPER", {"CDGRUPOPER", "DSGRUPOPER"});
      t.add({"01", "Administradores"});
      // PARGERAL names this group, 02.
      t.add({"02", "Supervisores de Caixa"});
      t.add({"03", "Operadores de Caixa"});
      t.add({"04", "Garçons"});
      t.flush();
    }
    {
      BatchInsert t(db_, "OPERADOR", {"CDOPERADOR", "NMOPERADOR", "CDGRUPOPER", "IDOPERATIVO"});
      const int n = 10 * blocks_;
      for (int i = 0; i < n; ++i) {
        // The first operator is the administrator; of each five, the one with i % 5 == 1 is a
        // supervisor. With ten operators, 01 is in group 01, 02 and 07 in group 02, and the others
        // in group 03.
        const char* group = i == 0 ? "01" : (i % 5 == 1 ? "02" : "03");
        t.add({pad(i + 1, 12), fit(personName(), 40), group, rng_.chance(95) ? "S" : "N"});
      }
      t.flush();
    }
    {
      BatchInsert t(db_, "VENDEDOR", {"CDVENDEDOR", "NMRAZSOCVEN", "CDFILIAL"});
      // parameters() wraps seller numbers at the same 8 * blocks_. Sellers are dealt to the
      // branches in turn and outnumber them, so seller b + 1 belongs to the branch at index b,
      // which is the one PARLOJA pairs it with.
      const int n = 8 * blocks_;
      for (int i = 0; i < n; ++i)
        t.add({pad(i + 1, 4), fit(personName(), 50), branches_[std::size_t(i) % branches_.size()].cd});
      t.flush();
    }
    {
      BatchInsert t(db_, "TIPOCONS", {"CDTIPOCONS", "NMTIPOCONS", "IDREGDUPCATR"});
      // consumers() draws one of the codes 01 to 05 for companies and uses 04 for individuals, so
      // a new type here is not handed out until that range grows too.
      t.add({"01", "Funcionário", "N"});
      t.add({"02", "Terceirizado", "N"});
      t.add({"03", "Estagiário", "S"});
      t.add({"04", "Visitante", nullptr});
      t.add({"05", "Diretoria", "S"});
      t.flush();
    }
    {
      BatchInsert t(db_, "TIPOOPERAC", {"CDTIPOOPER", "NMTIPOOPER", "IDENTRSAIDOP"});
      // registers() writes this code, 01, in every row.
      t.add({"01", "Venda de Mercadoria", "S"});
      t.add({"02", "Devolução de Venda", "E"});
      t.add({"03", "Transferência entre Filiais", "S"});
      t.add({"04", "Consumo Interno", "S"});
      t.add({"05", "Compra para Revenda", "E"});
      t.add({"06", "Bonificação", "S"});
      t.flush();
    }
    {
      BatchInsert t(db_, "CONFTELA", {"CDFILIAL", "NRCONFTELA", "NMCONFTELA"});
      for (const BranchInfo& b : branches_) {
        // registers() picks 00001 for shops and 00002 for restaurants.
        t.add({b.cd, "00001", "Layout Padrão Varejo"});
        t.add({b.cd, "00002", "Layout Restaurante Touch"});
      }
      t.flush();
    }
    {
      BatchInsert al(db_, "ALMOXARIFADO", {"CDFILIAL", "CDALMOXARIFE", "DSALMOXARIFE"});
      BatchInsert lc(db_, "LOCALESTOQUE", {"CDFILIAL", "CDALMOXARIFE", "CDLOCALESTOQ", "DSLOCALESTOQ"});
      const char* locations[] = {"Prateleira A", "Câmara Fria", "Depósito Fundos"};
      for (const BranchInfo& b : branches_) {
        al.add({b.cd, "000001", "Almoxarifado Central"});
        al.add({b.cd, "000002", "Depósito da Loja"});
      }
      // The two batches have no parent link, so the stockrooms are sent here, before the first
      // location can go out.
      al.flush();
      for (const BranchInfo& b : branches_)
        for (int a = 1; a <= 2; ++a)
          for (int l = 0; l < 3; ++l) lc.add({b.cd, pad(a, 6), pad(l + 1, 6), locations[l]});
      lc.flush();
    }
    {
      BatchInsert t(db_, "CENTCUST", {"CDCENTCUST", "NMCENTCUST"});
      for (std::size_t i = 0; i < kCostCentres.size(); ++i) t.add({pad((long long)i + 1, 4), kCostCentres[i]});
      t.flush();
    }
    {
      BatchInsert t(db_, "MESA", {"CDFILIAL", "CDLOJA", "NRMESA", "NMMESA", "QTLUGARMESA"});
      for (const BranchInfo& b : branches_)
        for (int s = 0; s < b.stores; ++s) {
          if (!isRestaurant(s)) continue;
          // Twenty tables per restaurant store; every fifth has 8 seats and the others 4. PARLOJA
          // names table 0001 as the default.
          for (int m = 1; m <= 20; ++m)
            t.add({b.cd, pad(s + 1, 10), pad(m, 4), "Mesa " + pad(m, 2), double(m % 5 == 0 ? 8 : 4)});
        }
      t.flush();
    }
    {
      BatchInsert t(db_, "GRUPOCOR", {"CDGRPOCOR", "DSGRPOCOR"});
      // PARLOJA refers to group 01 for notes on an order and to 03 for notes on a cancellation.
      t.add({"01", "Ponto e Preparo"});
      t.add({"02", "Acompanhamentos"});
      t.add({"03", "Motivo de Cancelamento"});
      t.add({"04", "Bebidas"});
      t.flush();
    }
    {
      BatchInsert t(db_, "IMPOSTO", {"CDIMPOSTO", "SGIMPOSTO", "NMIMPOSTO", "IDTPIMPOSFIS"});
      // The tax statement in productsPerBranch() writes these codes as literals and repeats the
      // rates of 01, 02, 03 and 08, so a change here has to be made there as well.
      t.add({"01", "ICMS18", "ICMS 18%", "T"});
      t.add({"02", "ICMS12", "ICMS 12%", "T"});
      t.add({"03", "ICMS07", "ICMS 7%", "T"});
      t.add({"04", "ISS", "ISS sobre Serviços", "S"});
      t.add({"05", "ST", "Substituição Tributária", "F"});
      t.add({"06", "ISENTO", "Isento de ICMS", "I"});
      t.add({"07", "NI", "Não Incidência", "N"});
      t.add({"08", "ICMS25", "ICMS 25%", "T"});
      t.add({"09", "PISCOF", "PIS/COFINS", nullptr});  // type not yet parameterised
      t.flush();
    }
    {
      BatchInsert t(db_, "TURNO", {"NRTURNO", "DSTURNO", "HRINITURNO", "HRFIMTURNO"});
      t.add({"01", "Manhã", "0600", "1400"});
      t.add({"02", "Tarde", "1400", "2200"});
      // This shift crosses midnight, so its end is smaller than its start.
      t.add({"03", "Noite", "2200", "0600"});
      t.flush();
    }
  }

  // Takes three draws, or four when a middle surname is added. Each statement makes its draws in a
  // fixed order, so the sequence does not depend on the compiler.
  std::string personName() {
    std::string n = rng_.pick(kFirstNames) + " ";
    if (rng_.chance(40)) n += rng_.pick(kSurnames) + " ";
    return n + rng_.pick(kSurnames);
  }

  // The product tree: 8 departments, 5 sections each, a number of groups per section that grows
  // with the product count, and the sellable products below the groups.
  void productTree() {
    BatchInsert grp(db_, "GRUPPROD", {"CDGRUPPROD", "NMGRUPPROD", "CDARVPROD", "CDNVPRODUTO"});
    BatchInsert prod(db_, "PRODUTO",
                     {"CDPRODUTO", "CDARVPROD", "NMPRODUTO", "CDNVPRODUTO", "CDGRUPPROD", "CDPRODESTO", "CDPRODINTE",
                      "SGUNIDADE", "CDBARPRODUTO", "NMPRODIMPFIS", "IDPESAPROD", "QTTARAPROD", "IDPRODATIVPR",
                      "IDCOBTXSERV", "NMFOTOPROD", "IDTIPOPROD"});
    // Rounds up to about 12 products per group over the 40 sections, kept within 1 to 999 because
    // the group has three digits in the tree code. 2000 products give (2000 + 479) / 480 = 5
    // groups per section.
    const int groupsPerSection = std::clamp((products_ + kLevel2Nodes * 12 - 1) / (kLevel2Nodes * 12), 1, 999);
    const int level3Nodes = kLevel2Nodes * groupsPerSection;
    // The remainder is dealt one by one to the first groups. 100 products over 40 groups give 2
    // each and 20 left over, so 20 groups get 3 and 20 get 2.
    const int perGroup = products_ / level3Nodes, extra = products_ % level3Nodes;
    // A product has four digits inside its group. This is checked before any row of the tree is
    // written.
    if (perGroup + (extra ? 1 : 0) > 9999) throw std::length_error("demo data: too many products");
    // Twelve digits, with a random part that is a multiple of 100,000 and at most 99,900,000.
    // Adding the running product number keeps the barcodes distinct within the load.
    const long long barcodeBase = 789000000000LL + (long long)rng_.below(1000) * 100000000LL / 1000;

    // Tree nodes and sellable products share one run of product codes, so the codes of sellable
    // products have gaps where nodes sit.
    long long seq = 0, group = 0;
    int level3Index = 0;
    // Writes an inner node twice, as a group and as a PRODUTO row with most fields null, and
    // returns the group's code. Products are attached only to the code of a level-3 node.
    auto node = [&](const std::string& arv, const std::string& name, int level) {
      const std::string cdgrupo = pad(++group, 10);
      grp.add({cdgrupo, fit(name, 40), arv, std::to_string(level)});
      prod.add({pad(++seq, 10), arv, fit(name, 50), std::to_string(level), cdgrupo, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, "S", nullptr, nullptr, nullptr});
      return cdgrupo;
    };
    for (int d = 0; d < kDepartments; ++d) {
      const Department& dep = kCatalogue[std::size_t(d)];
      const std::string c1 = pad(d + 1, 2);
      const std::string departmentGroup = node(c1, dep.name, 1);
      if (dep.restaurant) restaurantGroup_ = departmentGroup;
      for (int s = 0; s < kSectionsPerDepartment; ++s) {
        const Section& sec = dep.sections[std::size_t(s)];
        // Each level appends its digits to the parent's code: 08, then 0805, then 0805001, then
        // 08050010003 for the third product of the group.
        const std::string c2 = c1 + pad(s + 1, 2);
        node(c2, sec.name, 2);
        for (int g = 0; g < groupsPerSection; ++g, ++level3Index) {
          const std::string c3 = c2 + pad(g + 1, 3);
          const std::string& noun = sec.items[std::size_t(g) % sec.items.size()];
          std::string groupName = noun;
          // Once a section's nouns are used up they repeat: with four nouns, group index 4 is the
          // first noun with "Linha 2".
          if (g >= int(sec.items.size())) groupName += " Linha " + std::to_string(g / int(sec.items.size()) + 1);
          const std::string cdgrupo = node(c3, groupName, 3);
          const int leaves = perGroup + (level3Index < extra ? 1 : 0);
          // Compared through string_view because the name is a const char*, and == on two pointers
          // would compare addresses.
          const Names& variants = (std::string_view(sec.name) == "Serviços") ? kServiceVariants : dep.variants;
          for (int p = 0; p < leaves; ++p) {
            const std::string cd = pad(++seq, 10);
            // Counts as one when there are no sizes, which keeps the divisions and remainders
            // below off zero.
            const std::size_t sizes = std::max<std::size_t>(1, sec.sizes.size());
            // Variants change fastest, then sizes, then a number. With 10 variants and 3 sizes, p
            // = 0 to 9 use the first size, 10 to 19 the second, and p = 30 starts over with " 2",
            // so the full names within a group differ.
            std::string name = groupName + " " + variants[std::size_t(p) % variants.size()];
            if (!sec.sizes.empty()) name += " " + sec.sizes[(std::size_t(p) / variants.size()) % sizes];
            if (std::size_t(p) >= variants.size() * sizes)
              name += " " + std::to_string(p / int(variants.size() * sizes) + 1);
            const bool weighed = dep.weighed && sec.sizes.empty();
            const std::string unit = weighed ? "KG" : (std::string_view(sec.name) == "Ovos" ? "DZ" : dep.unit);
            // Each random field is drawn in a statement of its own, in this order. Packaged
            // products take no draw for the tare.
            Variant tare = weighed ? Variant(rng_.pick(std::vector<double>{0.0, 0.005, 0.01, 0.015})) : Variant(0.0);
            Variant barcode = rng_.chance(99) ? Variant(ean13(barcodeBase + seq)) : Variant();
            // Multiplying by 7, which shares no factor with 100,000,000, scatters the references
            // and gives no repeats while product numbers stay below that modulus.
            Variant inte = rng_.chance(80) ? Variant("REF" + pad(seq * 7 % 100000000, 8)) : Variant();
            // Restaurant dishes get a photo without a draw, because || stops at the first true
            // operand.
            Variant photo = (dep.restaurant || rng_.chance(10)) ? Variant(cd + ".jpg") : Variant();
            const char* kind =
                (dep.restaurant && std::string_view(sec.name) == "Porções") ? (p % 3 == 0 ? "1" : "2") : "0";
            // The level is written as text from kProductCodeLevels.size(); productsPerBranch()
            // selects the sellable products by the same text.
            prod.add({cd, c3 + pad(p + 1, 4), fit(name, 50), std::to_string(int(kProductCodeLevels.size())), cdgrupo,
                      cd, std::move(inte), unit, std::move(barcode), fitWords(upperPt(name), 24), weighed ? "S" : "N",
                      std::move(tare), rng_.chance(98) ? "S" : "N", dep.restaurant ? "S" : "N", std::move(photo),
                      kind});
            leaves_.push_back({cd, d});
            // Keeps the products of the first group of each service noun. The bound on g excludes
            // the repeated "Linha" groups and keeps the index inside the four lists.
            if (dep.restaurant && std::string_view(sec.name) == "Serviços" && g < int(sec.items.size()))
              serviceLeaves_[std::size_t(g)].push_back(cd);
          }
        }
      }
    }
    grp.flush();
    prod.flush();
  }

  // The product-branch tables (a million rows for 100,000 products) are derived by the database
  // from the products and branches in a few set-based statements: integer arithmetic on the
  // numeric codes stands for the generator here, so both engines produce identical rows. Rows
  // go in key order, sorted by the integer values of the fixed-width codes: the order of their
  // text, without a collation-aware text sort on PostgreSQL.
  // Branch 0001 carries every product and each product belongs to two further branches (all
  // three branches in the small set); P = product number, B = branch number - 1.
  void productsPerBranch() {
    // At least 2, since there are never fewer than three branches, so the modulo in the statements
    // never divides by zero.
    const int others = branchCount() - 1;
    // STEP lies between 1 and OTHERS - 1, so a product's two further branches are never the same
    // one. With 5 others STEP is 2, and product 7 goes to 1 + 7 % 5 = 3 and 1 + 9 % 5 = 5, which
    // are branches 0004 and 0006.
    const SqlParams params{{"OTHERS", others},
                           {"STEP", std::max(1, others / 2)},
                           {"SEED", int(seed_ % 1000)},
                           {"LEVEL", std::to_string(kProductCodeLevels.size())}};
    // Has to run first, since the two statements after it read PRODFILIAL. About one row in 33 is
    // inactive: with SEED 26, product 1 in branch 0001 gives 7 + 0 + 26 = 33 and gets 'N'.
    db_.execute(
        "INSERT INTO PRODFILIAL (CDFILIAL, CDPRODUTO, IDPRODATIV) "
        "SELECT SUBSTR(CAST(10001 + B AS VARCHAR(5)), 2, 4), CDPRODUTO, "
        "CASE WHEN (P * 7 + B * 13 + :SEED) % 33 = 0 THEN 'N' ELSE 'S' END FROM ("
        "SELECT CDPRODUTO, CAST(CDPRODUTO AS INTEGER) AS P, 0 AS B FROM PRODUTO WHERE CDNVPRODUTO = :LEVEL "
        "UNION ALL SELECT CDPRODUTO, CAST(CDPRODUTO AS INTEGER), 1 + CAST(CDPRODUTO AS INTEGER) % :OTHERS "
        "FROM PRODUTO WHERE CDNVPRODUTO = :LEVEL "
        "UNION ALL SELECT CDPRODUTO, CAST(CDPRODUTO AS INTEGER), 1 + (CAST(CDPRODUTO AS INTEGER) + :STEP) % :OTHERS "
        "FROM PRODUTO WHERE CDNVPRODUTO = :LEVEL) A ORDER BY B, P",
        params);
    // Tax by department (the first two digits of the tree code); beverages partly under tax
    // substitution or the higher rate; about 2% of the products have no tax row yet.
    db_.execute(
        "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, VRPEALIMPFIS) "
        "SELECT CDFILIAL, CDPRODUTO, TAX, CASE TAX WHEN '01' THEN 18.0 WHEN '02' THEN 12.0 WHEN '03' THEN 7.0 "
        "WHEN '08' THEN 25.0 ELSE 0.0 END FROM (SELECT CDFILIAL, CDPRODUTO, H, FB, FP, CASE DEP WHEN '01' THEN '02' "
        "WHEN '02' THEN (CASE WHEN H % 10 < 3 THEN '05' WHEN H % 10 = 3 THEN '08' ELSE '01' END) "
        "WHEN '03' THEN '06' WHEN '04' THEN '03' WHEN '05' THEN '02' ELSE '01' END AS TAX "
        "FROM (SELECT PF.CDFILIAL, PF.CDPRODUTO, SUBSTR(X.CDARVPROD, 1, 2) AS DEP, "
        "(CAST(PF.CDPRODUTO AS INTEGER) * 31 + CAST(PF.CDFILIAL AS INTEGER) * 17 + :SEED) % 1000 AS H, "
        "CAST(PF.CDFILIAL AS INTEGER) AS FB, CAST(PF.CDPRODUTO AS INTEGER) AS FP "
        "FROM PRODFILIAL PF, PRODUTO X WHERE X.CDPRODUTO = PF.CDPRODUTO) A) T "
        "WHERE H % 50 <> 7 ORDER BY FB, FP",
        params);
    // A price percentage (5.00 to 60.00) for about one product in ten.
    db_.execute(
        "INSERT INTO PERCACRPROD (CDFILIAL, CDPRODUTO, VRPERCPREPRO) "
        "SELECT CDFILIAL, CDPRODUTO, 5 + CAST(H % 5501 AS FLOAT) / 100 FROM (SELECT CDFILIAL, CDPRODUTO, "
        "CAST(CDPRODUTO AS INTEGER) * 53 + CAST(CDFILIAL AS INTEGER) * 29 + :SEED AS H, "
        "CAST(CDFILIAL AS INTEGER) AS FB, CAST(CDPRODUTO AS INTEGER) AS FP FROM PRODFILIAL) A "
        "WHERE H % 10 = 0 ORDER BY FB, FP",
        params);
  }

  // Each product of a branch is sold in one of its stores, half of them registered; restaurant
  // dishes (department 08) in the restaurant stores print in the kitchen.
  void productsPerStore() {
    // The store is 1 + P % (number of stores), and rows with an odd P + B are dropped. Product 41
    // at B = 3 has three stores, so it goes to store 3, and 44 is even, so it is kept. As a dish
    // with SEED 0, H is (1681 + 33) % 1000 = 714, and 714 % 4 = 2 picks COM2. H % 4 = 3 leaves
    // both port and address unset.
    db_.execute(
        "INSERT INTO PRODLOJA (CDFILIAL, CDLOJA, CDPRODUTO, CDPORIMPPROD, DSENDIMPPROD, IDIMPCANITEM) "
        "SELECT CDFILIAL, CDLOJA, CDPRODUTO, "
        "CASE WHEN K = 1 THEN (CASE H % 4 WHEN 0 THEN 'LPT1' WHEN 1 THEN 'COM1' WHEN 2 THEN 'COM2' ELSE '0' END) "
        "ELSE '0' END, "
        "CASE WHEN K = 1 AND H % 4 <> 3 THEN '192.168.' || CAST(B % 250 AS VARCHAR(3)) || '.' || "
        "CAST(19 + S AS VARCHAR(3)) ELSE NULL END, "
        "CASE WHEN K = 1 AND H % 5 <> 0 THEN 'S' ELSE 'N' END "
        "FROM (SELECT PF.CDFILIAL, L.CDLOJA, PF.CDPRODUTO, PF.B, PF.P, CAST(L.CDLOJA AS INTEGER) AS S, "
        "(PF.P * 41 + PF.B * 11 + :SEED) % 1000 AS H, "
        "CASE WHEN L.CDLOJA <> '0000000001' AND SUBSTR(X.CDARVPROD, 1, 2) = :RESTDEP THEN 1 ELSE 0 END AS K "
        "FROM (SELECT CDFILIAL, CDPRODUTO, CAST(CDPRODUTO AS INTEGER) AS P, CAST(CDFILIAL AS INTEGER) - 1 AS B "
        "FROM PRODFILIAL) PF, LOJA L, PRODUTO X "
        "WHERE L.CDFILIAL = PF.CDFILIAL AND X.CDPRODUTO = PF.CDPRODUTO "
        "AND CAST(L.CDLOJA AS INTEGER) = 1 + PF.P % (2 + PF.B % 2) AND (PF.P + PF.B) % 2 = 0) A "
        "ORDER BY B, S, P",
        {{"SEED", int(seed_ % 1000)}, {"RESTDEP", pad(kDepartments, 2)}});
  }

  void clients() {
    BatchInsert cl(db_, "CLIENTE",
                   {"CDCLIENTE", "NRINSJURCLIE", "NMRAZSOCCLIE", "NMFANTCLIE", "IDTPIJURCLIE", "IDCLIEATIV",
                    "IDUTSUBCLIEN", "VRPESUBCLIEN", "VRPEFORPRECO", "IDVERSALDCLI", "IDUTSALDCLI", "IDZERSALDCON",
                    "IDCALCDVCLIE", "CDFILTABPREC", "CDTABEPREC"});
    BatchInsert cf(db_, "CLIENFILIAL", {"CDCLIENTE", "CDFILIAL", "DTINCLIEFIL"}, &cl);
    BatchInsert cc(db_, "CCUSCLIE", {"CDCLIENTE", "CDCCUSCLIE", "NMCCUSCLIE"}, &cl);
    const int n = 20 * blocks_;
    // Fixed steps of 37 and 7 from these starting points keep the registration numbers distinct;
    // only the starts are random.
    const long long cpfStart = 100000000 + rng_.below(50000000), cnpjStart = 10000000 + rng_.below(5000000);
    for (int i = 0; i < n; ++i) {
      ClientInfo ci;
      // The code is the position in clients_ plus one. parameters() turns it back into an index,
      // so clients must be numbered without gaps and stored in this order.
      ci.cd = pad(i + 1, 21);
      ci.company = (i % 5) < 3;  // three in five clients are companies
      // The first client of each branch is always active, so branch defaults can name it; the
      // last of every twenty is inactive, so each set has one the branch lookups must leave out.
      ci.active = i < branchCount() || (i % 20 != 19 && !rng_.chance(8));
      std::string razao, fantasia, insc;
      if (ci.company) {
        const std::string& sector = kCompanySectors[std::size_t(i) % kCompanySectors.size()];
        std::string core = kCompanyCores[std::size_t(i * 7 + rng_.below(3)) % kCompanyCores.size()];
        // There are 14 * 20 = 280 pairs of sector and core, so from that client on the index is
        // appended to the name.
        if (i >= int(kCompanySectors.size() * kCompanyCores.size())) core += " " + std::to_string(i);
        razao = sector + " " + core + " " + rng_.pick(kCompanySuffixes);
        fantasia = sector + " " + core;
        insc = cnpj(cnpjStart + (long long)i * 7, 1);
      } else {
        razao = fantasia = personName();
        insc = cpf(cpfStart + (long long)i * 37);
      }
      // Clients are dealt to the branches in turn, so client i is the first of branch i for as
      // long as i is below the branch count.
      const int home = i % branchCount();
      const bool ownTable = rng_.chance(40);
      // About one active client in five has null instead of "S"; "N" is kept for the inactive.
      Variant active = ci.active ? (rng_.chance(80) ? Variant("S") : Variant()) : Variant("N");
      const bool subsidy = ci.company && rng_.chance(60);
      // The braces fix the order of evaluation, left to right, so the draws follow the columns.
      // Several depend on a condition, such as ci.company, so changing one shifts the data that
      // follows. Price branch and price table are set together or both null.
      cl.add({ci.cd, insc, fit(razao, 50), fit(fantasia, 50), ci.company ? "J" : "F", std::move(active),
              subsidy ? "S" : "N", subsidy ? Variant(rng_.amount(10, 50, 0)) : Variant(0.0),
              rng_.chance(30) ? Variant(rng_.amount(-10, 15, 1)) : Variant(0.0), rng_.chance(50) ? "S" : "N",
              ci.company && rng_.chance(70) ? "S" : "N", rng_.chance(40) ? "S" : "N",
              rng_.chance(20) ? Variant() : Variant(rng_.chance(50) ? "2" : "1"),
              ownTable ? Variant(branches_[std::size_t(home)].cd) : Variant(),
              ownTable ? Variant(pad(1 + rng_.below(3), 3)) : Variant()});
      std::vector<int> links{home};
      // The second branch can turn out to be the home branch again: with 3 branches, home 0 and a
      // draw of 2, (0 + 1 + 2) % 3 is 0. The loop below skips that case, which would repeat the
      // same client and branch.
      if (rng_.chance(30)) links.push_back((home + 1 + rng_.below(branchCount())) % branchCount());
      for (std::size_t k = 0; k < links.size(); ++k) {
        if (k > 0 && links[k] == links[0]) continue;
        // Days stop at 28, so the date is valid in every month.
        cf.add({ci.cd, branches_[std::size_t(links[k])].cd, DateTime::fromParts(2023, 1 + i % 12, 1 + i % 28)});
        // Inactive clients get their link row but stay out of this list, so whatever parameters()
        // takes from it is active.
        if (ci.active) branches_[std::size_t(links[k])].clients.push_back(ci.cd);
      }
      if (ci.company) {
        const int centres = rng_.between(2, 4);
        for (int c = 0; c < centres; ++c) {
          ci.costCentres.push_back(pad(c + 1, 10));
          cc.add({ci.cd, ci.costCentres.back(), kCostCentres[std::size_t(c)]});
        }
      }
      // Moved only after the last use of ci. The position must remain the code minus one.
      clients_.push_back(std::move(ci));
    }
    cl.flush();
    cf.flush();
    cc.flush();
  }

  void consumptionRules() {
    BatchInsert rc(db_, "REGRACONSUMO", {"CDREGRACONS", "NMREGRACONS", "IDTIPREGCONS"});
    BatchInsert it(db_, "ITREGRACONS",
                   {"CDREGRACONS", "CDITREGCONS", "IDDIASEITREG", "VRLIMITREG", "QTLIMITREG", "HRINIITREG",
                    "HRFIMITREG", "NRTURNO", "IDLIEXTITREG"},
                   &rc);
    const int n = 6 * blocks_;
    const char* names[3] = {"Limite por Dia da Semana", "Limite por Horário de Refeição", "Limite por Turno"};
    for (int r = 0; r < n; ++r) {
      // Types go round 1, 2, 3, and r / 3 + 1 numbers the rules of one type: r = 0 to 2 are number
      // 1, and r = 3 to 5 are number 2.
      const int type = 1 + r % 3;
      const std::string cd = pad(r + 1, 10);
      rc.add({cd, std::string(names[type - 1]) + " " + std::to_string(r / 3 + 1), std::to_string(type)});
      rules_.push_back(cd);
      // Restarts for each rule, so item codes are unique only together with the rule's code.
      int item = 0;
      auto add = [&](Variant day, double value, double qty, Variant from, Variant to, Variant shift,
                     const char* extra) {
        it.add(
            {cd, pad(++item, 10), std::move(day), value, qty, std::move(from), std::move(to), std::move(shift), extra});
      };
      if (type == 1) {
        const int days = rng_.chance(50) ? 8 : 7;  // with or without holidays
        // Days 1 and 7 have a value limit of 0 and take no draw for it; their quantity is still
        // drawn.
        for (int d = 1; d <= days; ++d) {
          // Values first: argument evaluation order is unspecified and the sequence must not depend on it.
          const double value = d == 1 || d == 7 ? 0.0 : rng_.amount(15, 40);
          const double qty = double(rng_.between(1, 3));
          add(std::to_string(d), value, qty, nullptr, nullptr, nullptr, "N");
        }
      } else if (type == 2) {
        // Each call contains a single draw, so the unspecified order of function arguments cannot
        // change the sequence here.
        add(nullptr, rng_.amount(5, 12), 1, "0600", "0900", nullptr, "N");
        add(nullptr, rng_.amount(18, 35), 1, "1100", "1430", nullptr, "N");
        add(nullptr, rng_.amount(18, 35), 1, "1800", "2130", nullptr, "N");
        add(nullptr, rng_.amount(10, 20), 1, "2200", "2359", nullptr, "E");
      } else {
        // Shifts 01 to 03 are the rows of TURNO.
        for (int s = 1; s <= 3; ++s) {
          const double value = rng_.amount(15, 35);
          const double qty = double(rng_.between(1, 2));
          add(nullptr, value, qty, nullptr, nullptr, pad(s, 2), "N");
        }
      }
    }
    rc.flush();
    it.flush();
  }

  void consumers() {
    BatchInsert t(db_, "CONSUMIDOR",
                  {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR", "VRAVIDEBCONS", "VRLIMDEBCONS", "VRPESUBCONS",
                   "VRMESUBCONS", "IDVERSALDCON", "QTACECATCONS", "CDREGRACONS", "CDTIPOCONS"});
    // Not reset for each client, so a consumer code is unique across all clients.
    long long seq = 0;
    for (const ClientInfo& c : clients_) {
      // An individual may have no consumer at all; a company has three to eight.
      const int n = c.company ? rng_.between(3, 8) : rng_.between(0, 2);
      for (int i = 0; i < n; ++i) {
        // The ranges do not overlap (30 to 80 against 0 to 25), so the first amount is always the
        // larger.
        const double warn = rng_.amount(30, 80, 0), block = rng_.amount(0, 25, 0);
        const bool check = rng_.chance(70);
        t.add({c.cd, pad(++seq, 21), fit(personName(), 50), warn, block, rng_.amount(0, 50, 0),
               rng_.amount(100, 600, 0), check ? "S" : "N", double(rng_.between(0, 4)),
               rng_.chance(60) ? Variant(rng_.pick(rules_)) : Variant(), c.company ? pad(1 + rng_.below(5), 2) : "04"});
      }
    }
    t.flush();
  }

  std::string firstLeaf(int department) const {
    // leaves_ is in tree order, so this is the product with the lowest code in the department.
    for (const Leaf& l : leaves_)
      if (l.department == department) return l.cdproduto;
    // Happens in small sets: products are dealt from the first department on, so 5 products leave
    // department index 7 empty.
    return {};
  }
  // Helpers return an empty text for "not found"; it is stored as null so that no column refers to
  // a code that does not exist.
  static Variant orNull(const std::string& s) { return s.empty() ? Variant() : Variant(s); }
  std::string serviceLeaf(std::size_t item, std::size_t variant) const {
    const auto& v = serviceLeaves_[item];
    if (v.empty()) return {};
    // Small sets have few products per service, so the variant is limited to the last one present:
    // with three products, variant 4 yields the one at index 2.
    return v[std::min(variant, v.size() - 1)];
  }

  void parameters() {
    {
      BatchInsert t(db_, "PARGERAL", {"CDPARGERAL", "CDGROPERPDV", "IDCADPRODCMP"});
      t.add({"0001", "02", "N"});
      t.flush();
    }
    {
      BatchInsert t(db_, "PARFISCAL", {"CDPARFISCAL", "DSDIRARQMAG"});
      t.add({"1", "/srv/vnd/fiscal/arquivo-magnetico"});
      t.flush();
    }
    BatchInsert pv(db_, "PARAVEND",
                   {"CDFILIAL",     "CDPARAVEND",   "CDPRODUTO",    "CDCLIENTE",    "CDCCUSCLIE",   "IDATUEST",
                    "QTDIGCDIDCON", "CDDIGCDIDCON", "IDCONSUMIOBR", "CDEMPRESA",    "CDINSCESTA",   "CDINSCMUNI",
                    "CDSERIE",      "IDFORMAPRECO", "IDCUSFOPRECO", "IDPRECDIFCOM", "IDORIGVENDA",  "NRDIAFATVEND",
                    "IDPERDIGCONS", "NRDIASVENDA",  "CDLOJA",       "IDTIPMAPRESU", "IDCRIPTOCONS", "QTDIGICOMAND",
                    "CDTIPOCONS",   "IDPERMARCDUP", "IDALTPRECO",   "CDTPCONSDUP",  "CDGRPRODPDV",  "NRPOSINICONS",
                    "NRPOSFINCONS", "CDPDVDLLSEG",  "CDPOODLLSEG",  "CDCXADLLSEG",  "IDUTDLLEXSEG", "IDUTSUBTCONS",
                    "CDTABEPREC",   "IDIMPCUPFIS",  "VRPEEMITROCO", "DTINITESCONS", "DTINICONSTOT", "IDACRIMPOSTO",
                    "CDOPERADOR"});
    BatchInsert pf(db_, "PARAMFILIAL", {"CDFILIAL", "IDUTILALMOX", "IDUTILLCESTQ"});
    // A restaurant dish if there is one, else a grocery product; with no products at all it stays
    // empty and is stored as null.
    const std::string defaultProduct = firstLeaf(7).empty() ? firstLeaf(0) : firstLeaf(7);
    for (std::size_t b = 0; b < branches_.size(); ++b) {
      const BranchInfo& bi = branches_[b];
      std::string client, centre;
      for (const std::string& cd : bi.clients) {
        // Turns the code back into its position: client "...0005" is clients_[4].
        const ClientInfo& c = clients_[std::size_t(std::stoll(cd)) - 1];
        if (c.company && c.active) {
          client = cd;
          // A company always has at least two cost centres, so front() is valid. Client and centre
          // are taken together; if the branch has no active company, both become null.
          centre = c.costCentres.front();
          break;
        }
      }
      // Every third branch uses the three codes, which are set together with their flag or left
      // null together.
      const bool dll = b % 3 == 0;
      // Values are matched to the column list above by position, and add() checks only how many
      // there are. Take care to insert a new value at the place of its column.
      pv.add({bi.cd,
              "1",
              orNull(defaultProduct),
              orNull(client),
              orNull(centre),
              b % 2 ? "2" : "1",
              1.0,
              nullptr,
              "2",
              bi.empresa,
              bi.inscEsta,
              bi.inscMuni,
              "00001",
              b % 4 == 3 ? "2" : "1",
              b % 4 == 3 ? Variant("01") : Variant(),
              "N",
              "S",
              "10",
              "S",
              "30",
              pad(1, 10),
              std::to_string(1 + int(b % 3)),
              "0",
              4.0,
              "01",
              "N",
              "2",
              nullptr,
              restaurantGroup_,
              1.0,
              10.0,
              dll ? Variant("PDV" + bi.cd) : Variant(),
              dll ? Variant("POO" + bi.cd) : Variant(),
              dll ? Variant("CXA" + bi.cd) : Variant(),
              dll ? "2" : "1",
              "N",
              "001",
              b % 2 ? Variant("1") : Variant(),
              b % 2 ? 10.0 : 0.0,
              DateTime::fromParts(2024, 1, 1),
              b % 2 ? Variant() : Variant(DateTime::fromParts(2024, 6, 1)),
              "N",
              pad(1 + int(b % 3), 12)});
      // The first flag is "N" when b % 3 == 2, the same branches for which PARLOJA leaves its
      // stockroom null; keep it in line with stock below.
      pf.add({bi.cd, b % 3 == 2 ? "N" : "S", b % 3 == 0 ? "S" : "N"});
    }
    pv.flush();
    pf.flush();

    BatchInsert pl(db_, "PARLOJA",
                   {"CDFILIAL",     "CDLOJA",       "DSDIRUNIARQ",  "IDCONTCVALE",  "NRDIAVALCVAL", "CDALMOXARIFE",
                    "CDLOCALESTOQ", "IDTIPOIMPDEL", "IDPORTIMPDEL", "IDEXPORTCDS",  "CDTABEPREC",   "CDCENTCUST",
                    "IDCOMANDAVEN", "IDCOUVERART",  "CDPRODCOUVER", "IDCONSUMAMIN", "CDPRODCONSUM", "CDPRODCONSUF",
                    "IDLUGARMESA",  "IDCOMISVENDA", "VRCOMISVENDA", "IDRATEIOCOMI", "CDCLIENTERAT", "IDUTIVENDPAD",
                    "CDVENDPADRAO", "NRMINSEMCONS", "NRMESAPADRAO", "IDCONTROPROD", "CDPRODCOMVEN", "IDTIPCOBRA",
                    "IDSOLOBSPED",  "CDGRPOCORPED", "IDSOLOBSCAN",  "CDGRPOCORCAN"});
    // The draws below use the literal lengths of these arrays, 3 and 10, so a new entry also needs
    // a new bound.
    const char* printTypes[] = {"1", "2", "4"};
    const char* ports[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A"};
    for (std::size_t b = 0; b < branches_.size(); ++b) {
      const BranchInfo& bi = branches_[b];
      const bool stock = b % 3 != 2;
      for (int s = 0; s < bi.stores; ++s) {
        const std::string loja = pad(s + 1, 10);
        const bool rest = isRestaurant(s);
        // Only the first restaurant store charges them. minimumConsumption() writes its nights for
        // that same store, code 2.
        const bool couvert = rest && s == 1, minimum = rest && s == 1;
        // The draw is made only for a restaurant in a branch that has clients. That check also
        // makes front() valid when the row is built.
        const bool apportion = rest && !bi.clients.empty() && rng_.chance(50);
        pl.add({bi.cd,
                loja,
                "/srv/vnd/troca/" + bi.cd + "/" + loja,
                rng_.chance(50) ? "S" : "N",
                "30",
                stock ? Variant(pad(1 + s % 2, 6)) : Variant(),
                stock ? Variant("000001") : Variant(),
                printTypes[rng_.below(3)],
                ports[rng_.below(10)],
                rng_.chance(30) ? Variant() : Variant(rng_.chance(50) ? "S" : "N"),
                pad(1 + s % 3, 3),
                nullptr,
                "2",
                couvert ? "S" : "N",
                couvert ? orNull(serviceLeaf(0, 4)) : Variant(),
                minimum ? "S" : "N",
                minimum ? orNull(serviceLeaf(1, 0)) : Variant(),
                minimum ? orNull(serviceLeaf(1, 1)) : Variant(),
                rest ? "S" : "N",
                rest ? "S" : "N",
                rest ? 10.0 : 0.0,
                apportion ? "S" : "N",
                apportion ? Variant(bi.clients.front()) : Variant(),
                rest ? "S" : "N",
                rest ? Variant(pad(1 + int(b) % (8 * blocks_), 4)) : Variant(),
                rest ? Variant("30") : Variant(),
                rest ? Variant("0001") : Variant(),
                rest ? "S" : "N",
                nullptr,
                rest ? "C" : "M",
                rest ? "S" : "N",
                rest ? Variant("01") : Variant(),
                rest ? "S" : "N",
                rest ? Variant("03") : Variant()});
      }
    }
    pl.flush();
  }

  void registers() {
    BatchInsert t(db_, "CAIXA",
                  {"CDFILIAL",     "CDCAIXA",      "NMCAIXA",      "CDLOJA",       "VRABERCAIX",   "VRLIMSANGRIA",
                   "IDUTILTEF",    "IDUTILCHEQ",   "IDPERTROCAOP", "IDEMIRECSANG", "IDEMIRELPROD", "IDCOLETOR",
                   "IDTIPINFCONS", "IDTPTELAVE",   "IDIMPVENDCON", "IDVERIFCOTA",  "CDTIPOOPER",   "DSDIRFOTOPR",
                   "TPEXTFOTOPR",  "DSDIRIMPARQ",  "DSDIREXPARQ",  "DSDIRBACARQ",  "IDTIPOCAIXA",  "IDIMPREDZ",
                   "NRCONFTELA",   "CDFILICONFTE", "IDINFCLIECAI", "IDEXIMENDESC", "CDLOJATEF",    "DSENDIPSITEF",
                   "CDTERTEF",     "DSSTRINGCON",  "IDAUTOIMPTAB", "IDAUTOIMPVEN", "IDTRIBRELPRO", "IDDIGCODPLM",
                   "DSCAIXAVEN",   "DSCAIXATAB",   "IDTPALTCONF",  "DTALTCONFCX"});
    const char* tef[] = {"S", "T", "N"};
    const char* collector[] = {"N", "R", "C", "P"};
    const char* consumer[] = {"N", "A", "D", "P"};
    const char* importTables[] = {"O", "U", "T", "N"};
    const char* importSales[] = {"S", "O", "N"};
    const char* pocket[] = {"B", "S", "N"};
    const char* photo[] = {"BMP", "GIF", "JPG"};
    for (std::size_t b = 0; b < branches_.size(); ++b) {
      const BranchInfo& bi = branches_[b];
      // Register numbers run on through the stores of a branch and restart in the next branch.
      int seq = 0;
      for (int s = 0; s < bi.stores; ++s) {
        const bool rest = isRestaurant(s);
        const int count = rest ? 2 : 3;
        // Number of the store's first register, from which the list of its partners is built.
        const int first = seq + 1;
        for (int c = 0; c < count; ++c) {
          const std::string cd = pad(++seq, 3);
          const std::string dir = "/srv/pdv/" + bi.cd + "/" + cd;
          // Drawn before the row because four fields depend on it: the mode itself and three that
          // are filled only for "T".
          const char* mode = tef[rng_.below(3)];
          const bool dedicated = std::string_view(mode) == "T";
          // The first register of each store exports sales to and imports tables from the others.
          std::string partners;
          if (c == 0 && count > 1) {
            partners = ",";  // the key-list form of the multi-pick dialog
            // Lists the other registers of the store, each between commas: ",002,003," for a shop
            // whose first register is 001, and ",005," for a restaurant whose first is 004. The
            // other registers keep an empty text, which is stored as null.
            for (int o = first + 1; o < first + count; ++o) partners += pad(o, 3) + ",";
          }
          std::string conn = "Driver=SQLite;Database=" + dir + "/pdv.db;";
          if (rng_.chance(50)) conn += "User=pdv;Password=alterar;";
          // Draws inside the braces run in column order. A restaurant takes none for the collector
          // field, so the number of draws differs between store types.
          t.add({bi.cd,
                 cd,
                 fit("Caixa " + pad(seq, 2) + " - " + storeName(int(b), s), 30),
                 pad(s + 1, 10),
                 rest ? 100.0 : 200.0,
                 rest ? 800.0 : 1500.0,
                 mode,
                 rng_.chance(50) ? "S" : "N",
                 rng_.chance(15) ? Variant() : Variant(rng_.chance(60) ? "S" : "N"),
                 "S",
                 rng_.chance(50) ? "S" : "N",
                 rest ? "P" : collector[rng_.below(4)],
                 consumer[rng_.below(4)],
                 std::to_string(1 + rng_.below(7)),
                 rng_.chance(30) ? "S" : "N",
                 rng_.chance(20) ? "S" : "N",
                 "01",
                 dir + "/fotos",
                 photo[rng_.below(3)],
                 dir + "/importacao",
                 dir + "/exportacao",
                 dir + "/backup",
                 rest && c == 1 ? "2" : "1",
                 rng_.chance(50) ? "S" : "N",
                 rest ? "00002" : "00001",
                 bi.cd,
                 rng_.chance(50) ? "S" : "N",
                 rng_.chance(30) ? "S" : "N",
                 dedicated ? Variant(pad(rng_.below(100000000), 8)) : Variant(),
                 dedicated ? Variant("10.0." + std::to_string(b % 250) + ".10") : Variant(),
                 dedicated ? Variant("SE" + pad(seq, 6)) : Variant(),
                 std::move(conn),
                 importTables[rng_.below(4)],
                 importSales[rng_.below(3)],
                 rng_.chance(50) ? "S" : "N",
                 pocket[rng_.below(3)],
                 partners.empty() ? Variant() : Variant(partners),
                 partners.empty() ? Variant() : Variant(partners),
                 nullptr,
                 nullptr});
        }
      }
    }
    t.flush();
  }

  void minimumConsumption() {
    BatchInsert t(db_, "CONSUMAMIN",
                  {"CDFILIAL", "CDLOJA", "DTCONSUMAMIN", "HRINICONSMIN", "HRFIMCONSMIN", "VRCONSUMAMIN"});
    // Store 2 exists in every branch, since each has at least two. No draw is made here, so the
    // step does not affect the sequence. The first night of each week, on the 9th and the 16th,
    // costs 50 and the others 80.
    for (const BranchInfo& bi : branches_) {
      // Nights from Thursday to Saturday of two weeks, at the store that charges it.
      for (int day : {9, 10, 11, 16, 17, 18})
        t.add({bi.cd, pad(2, 10), DateTime::fromParts(2025, 1, day), "2000", "2359",
               day == 9 || day == 16 ? 50.0 : 80.0});
    }
    t.flush();
  }

  DbConnection& db_;
  Rng rng_;
  // Kept beside the generator because the SQL statements use the seed itself, reduced modulo 1000,
  // instead of drawing.
  const unsigned seed_;
  // Declared before blocks_, which is computed from it: members are initialised in the order of
  // declaration, not in that of the constructor's list.
  const int products_;
  // The product count divided by 2000 and rounded up, at least 1: 0 and 2000 products give 1
  // block, 2001 give 2.
  const int blocks_;
  // The branch at index b has code b + 1. The client lists inside stay empty until clients() has
  // run.
  std::vector<BranchInfo> branches_;
  std::vector<ClientInfo> clients_;
  std::vector<Leaf> leaves_;
  std::vector<std::string> rules_;
  // One list for each noun of the services section, in catalogue order: 0 is the cover charge and
  // 1 the minimum charge.
  std::vector<std::string> serviceLeaves_[4];
  // Group code of the restaurant department, set by productTree() and written to PARAVEND.
  std::string restaurantGroup_;
};

}  // namespace

// Loads everything or nothing: an exception from a step leaves before the commit, and the
// transaction is undone. Codes start at 1 on each run, so a second load into the same tables would
// write the same codes again.
void loadDemoData(DbConnection& db, const DemoOptions& opt) {
  // Declared before the transaction and so destroyed after it: the old cache size comes back only
  // once the load has been committed or rolled back.
  LoadCache cache(db);
  DbTransaction tx(db);
  DemoBuilder(db, opt).run();
  tx.commit();
}
