/*
 * Filters each message by a process-wide level and hands it on as one line, to a replaceable sink
 * or to stderr. Level, prefix choice and sink are atomics, so they can change while other threads
 * log; the mutex covers only the write to stderr.
 */
#include "server/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vndlog {
namespace {

std::atomic<int> g_level{int(Level::Info)};
// -1: decided by JOURNAL_STREAM on first use.
std::atomic<int> g_prefixes{-1};
std::atomic<void (*)(const std::string&)> g_sink{nullptr};
std::mutex g_writeMu;

// Only `a` is folded, so `b` must already be in lower case.
bool sameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

bool setLevel(std::string_view name) {
  static const struct {
    const char* name;
    Level level;
  } names[] = {{"error", Level::Error}, {"warning", Level::Warning}, {"info", Level::Info}, {"debug", Level::Debug}};
  for (const auto& n : names)
    if (sameAscii(name, n.name)) {
      g_level = int(n.level);
      return true;
    }
  return false;
}

Level level() { return Level(g_level.load()); }
// A lower number is more severe: at Info (6) a Warning (4) passes and a Debug (7) is dropped.
bool enabled(Level l) { return int(l) <= g_level.load(); }
void setJournalPrefixes(bool on) { g_prefixes = on ? 1 : 0; }
void setSink(void (*sink)(const std::string&)) { g_sink = sink; }

void write(Level l, const std::string& text) {
  if (!enabled(l)) return;
  int prefixes = g_prefixes.load();
  if (prefixes < 0) {
    const char* js = std::getenv("JOURNAL_STREAM");
    prefixes = js && *js ? 1 : 0;
    g_prefixes = prefixes;
  }
  std::string line;
  line.reserve(text.size() + 4);
  if (prefixes) line += "<" + std::to_string(int(l)) + ">";
  line += text;
  // The sink runs outside the mutex, so several threads may be in it at once.
  if (auto sink = g_sink.load()) return sink(line);
  std::lock_guard lock(g_writeMu);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace vndlog
