// The server's log: one line per message on stderr, filtered by level. Under systemd (JOURNAL_STREAM
// set, or setJournalPrefixes(true)) each line starts with its sd-daemon priority ("<3>" error ...
// "<7>" debug), which journald reads as the entry's priority.
#pragma once

#include <string>
#include <string_view>

namespace vndlog {

enum class Level { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// "error", "warning", "info" or "debug" (any case); false, with the level unchanged, for another name.
bool setLevel(std::string_view name);
Level level();
bool enabled(Level l);
// Forces the priority prefixes on or off (default: on when JOURNAL_STREAM is set).
void setJournalPrefixes(bool on);
// Where lines go instead of stderr (tests); an empty function restores stderr.
void setSink(void (*sink)(const std::string& line));

void write(Level l, const std::string& text);
inline void error(const std::string& text) { write(Level::Error, text); }
inline void warning(const std::string& text) { write(Level::Warning, text); }
inline void info(const std::string& text) { write(Level::Info, text); }
inline void debug(const std::string& text) { write(Level::Debug, text); }

}  // namespace vndlog
