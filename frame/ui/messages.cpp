/*
 * Parses "KEY|Text" lines into a vector that keeps the order and a map from upper-case key to
 * position in it. Lookups go through the map, so both must change together. FormatMsg stands apart
 * and fills placeholders in any text.
 */
#include "frame/ui/messages.h"

#include <QFile>
#include <QString>
#include <stdexcept>

namespace {
// Folds only a to z; accented letters keep their case, so keys differing in those stay distinct.
std::string keyOf(std::string_view k) {
  std::string u(k);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u;
}
}  // namespace

void TMessages::LoadFromString(std::string_view text) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After the last line this passes the end of the text, so the loop stops even when that line
    // is skipped.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t bar = line.find('|');
    // Only the first bar separates: "A|b|c" gives key "A" and text "b|c". A line starting with a
    // bar has no key and is dropped.
    if (bar == std::string_view::npos || bar == 0) continue;
    Add(std::string(line.substr(0, bar)), std::string(line.substr(bar + 1)));
    if (end == text.size()) break;
  }
}

void TMessages::LoadFromResource(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("message table not found: " + path.toStdString());
  QByteArray bytes = f.readAll();
  LoadFromString(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void TMessages::Add(std::string key, std::string text) {
  std::string k = keyOf(key);
  auto it = index_.find(k);
  if (it != index_.end()) {
    // A repeated key keeps its position and its first spelling; just the text changes.
    entries_[it->second].second = std::move(text);
    return;
  }
  // The size is read before the append, so it is the index the new entry is about to get.
  index_.emplace(std::move(k), entries_.size());
  entries_.emplace_back(std::move(key), std::move(text));
}

void TMessages::Clear() {
  entries_.clear();
  index_.clear();
}

std::string TMessages::Msg(std::string_view key) const {
  auto it = index_.find(keyOf(key));
  return it == index_.end() ? std::string() : entries_[it->second].second;
}

bool TMessages::Exists(std::string_view key) const { return index_.count(keyOf(key)) > 0; }

std::vector<std::string> TMessages::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& e : entries_) keys.push_back(e.first);
  return keys;
}

int TMessages::ShowMsg(std::string_view key, TMsgDlgType type, unsigned buttons, int) const {
  return dialogs().message(Msg(key), type, buttons);
}

// "%s of %s" with the single argument "3" gives "3 of ". Surplus arguments are ignored, and a %
// before any other character, or at the end, is copied as it stands.
std::string FormatMsg(std::string_view fmt, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size()) {
      if (fmt[i + 1] == 's') {
        if (arg != args.end()) out += *arg++;
        ++i;
        continue;
      }
      if (fmt[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += fmt[i];
  }
  return out;
}
