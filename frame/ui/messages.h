// Message table of a screen: lines "KEY|Text". Keys are matched without regard to letter case;
// an absent key gives the empty text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/ui/dialogs.h"

class QString;

class TMessages {
 public:
  TMessages() = default;
  explicit TMessages(std::string_view lines) { LoadFromString(lines); }

  // Adds the lines of a text; a key seen again replaces the earlier text. Blank lines, lines
  // starting with '#' and lines without '|' are skipped. The text runs to the end of the line.
  void LoadFromString(std::string_view lines);
  // Same from a file or a Qt resource (":/unit/messages.txt"); throws std::runtime_error if absent.
  void LoadFromResource(const QString& path);
  void Add(std::string key, std::string text);
  void Clear();

  std::string Msg(std::string_view key) const;
  bool Exists(std::string_view key) const;
  std::size_t Count() const { return entries_.size(); }
  // Keys in the order they were first added.
  std::vector<std::string> Keys() const;

  // Shows Msg(key) through the dialog service; returns the button pressed (6 = yes, 7 = no).
  int ShowMsg(std::string_view key, TMsgDlgType type, unsigned buttons, int helpContext = 0) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // upper-case key -> entry
};

// Replaces each "%s" of fmt by the next argument ("%%" gives "%"); missing arguments give "".
std::string FormatMsg(std::string_view fmt, std::initializer_list<std::string> args);
