#include "frame/db/connection.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "frame/db/db_internal.h"

const char* dialectName(Dialect d) {
  switch (d) {
    case Dialect::SQLite: return "SQLite";
    case Dialect::PostgreSQL: return "PostgreSQL";
  }
  return "?";
}

namespace {
std::atomic<std::uint64_t> g_schemaChanges{0};
std::atomic<std::uint64_t> g_connections{0};
}  // namespace

std::uint64_t schemaChangeCount() { return g_schemaChanges.load(std::memory_order_acquire); }
void noteSchemaChange() { g_schemaChanges.fetch_add(1, std::memory_order_acq_rel); }

DbConnection::DbConnection() : serial_(g_connections.fetch_add(1, std::memory_order_relaxed) + 1) {}

std::unique_ptr<DbConnection> DbConnection::open(const std::string& spec, OpenMode mode) {
  if (spec.rfind("sqlite:", 0) == 0) {
    std::string path = spec.substr(7);
    if (path.empty()) throw EDbError("SQLite connection: no file given");
    return vnd_db_detail::openSqlite(path, mode);
  }
  if (spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0)
    return vnd_db_detail::openPostgres(spec, mode);
  throw EDbError("Unknown database connection kind (expected sqlite:PATH or postgresql://...)");
}

void installSqlFunctions(DbConnection& c) {
  // SQLite registers its functions on every connection as it opens.
  if (c.dialect() == Dialect::PostgreSQL) vnd_db_detail::installPostgresFunctions(c);
}

namespace vnd_db_detail {

namespace {
inline char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
}  // namespace

std::size_t ParamSlots::CaseHash::operator()(std::string_view s) const noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the upper-cased bytes
  for (char c : s) h = (h ^ std::uint8_t(foldAscii(c))) * 0x100000001b3ull;
  return std::size_t(h);
}

bool ParamSlots::CaseEqual::operator()(std::string_view a, std::string_view b) const noexcept { return sameText(a, b); }

ParamSlots::ParamSlots(const std::vector<std::string>& names) {
  names_.reserve(names.size());
  index_.reserve(names.size());
  for (const auto& n : names) add(n);
}

int ParamSlots::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : int(it->second);
}

int ParamSlots::add(std::string_view name) {
  auto [it, added] = index_.try_emplace(std::string(name), std::uint32_t(names_.size()));
  if (added) names_.emplace_back(name);
  return int(it->second);
}

void ParamSlots::resolve(const SqlParams& params, std::vector<const Variant*>& out) const {
  out.assign(names_.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto& [n, v] = params[i];
    // Callers mostly pass the values in the order of the text: check that slot before hashing.
    std::size_t slot;
    if (i < names_.size() && sameText(n, names_[i])) {
      slot = i;
    } else {
      int s = find(n);
      if (s < 0) continue;
      slot = std::size_t(s);
    }
    if (!out[slot]) out[slot] = &v;
  }
  for (std::size_t s = 0; s < out.size(); ++s)
    if (!out[s]) throw EDbError("No value given for SQL parameter :" + names_[s]);
}

namespace {
// Results below this size grow cheaply enough; only longer ones are remembered.
constexpr std::size_t kHintFrom = std::size_t(1) << 20;
constexpr std::size_t kHintStatements = 256;

struct WireSizes {
  std::mutex m;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> bytes;
};
WireSizes& wireSizes() {
  static WireSizes* s = new WireSizes;  // never destroyed: reads may run while the process exits
  return *s;
}
}  // namespace

std::size_t wireSizeHint(std::string_view sql) {
  WireSizes& s = wireSizes();
  std::lock_guard lock(s.m);
  auto it = s.bytes.find(sql);
  // A little room over the last size: a list that grew by a few rows is not copied either.
  return it == s.bytes.end() ? 0 : it->second + it->second / 32 + 4096;
}

void noteWireSize(std::string_view sql, std::size_t bytes) {
  WireSizes& s = wireSizes();
  std::lock_guard lock(s.m);
  if (bytes < kHintFrom) {
    if (auto it = s.bytes.find(sql); it != s.bytes.end()) s.bytes.erase(it);
    return;
  }
  if (s.bytes.size() >= kHintStatements && s.bytes.find(sql) == s.bytes.end()) s.bytes.clear();
  s.bytes.insert_or_assign(std::string(sql), bytes);
}

DateTime parseDbDateTime(std::string_view t) {
  // Keep "YYYY-MM-DD HH:MM:SS.mmm": drop a time zone and digits past milliseconds.
  std::string s(t);
  if (s.size() > 19) {
    size_t end = 19;
    std::string frac;
    if (s[19] == '.') {
      for (size_t i = 20; i < s.size() && i < 23 && std::isdigit((unsigned char)s[i]); ++i) frac += s[i];
    }
    s.resize(end);
    // Fractions as exact milliseconds (".25" is 250 ms), zero ones left out.
    if (!frac.empty() && frac.find_first_not_of('0') != std::string::npos) {
      frac.resize(3, '0');
      s += "." + frac;
    }
  }
  try {
    return DateTime::fromIso(s);
  } catch (const std::exception&) {
    throw EDbError("Not a date/time value: \"" + std::string(t) + "\"");
  }
}

}  // namespace vnd_db_detail
