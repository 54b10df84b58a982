// The parameters of a register, a store and a branch's sales parameters as the screens show
// them: group, label and the display text of each stored code. Shared by the comparison and
// selective-copy screens, the server's methods and `vnd-server config`, so all of them name a
// parameter and its value alike. The texts are those of the screen's message table and layouts
// (resources/Cli_vnd08500/); a screen test checks that they agree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/data/variant.h"

enum class ConfigKind { Register, Store, Branch };

struct ConfigCodeText {
  const char* code;
  const char* text;
  const char* messageKey;  // key in the screen's message table; "" when the text is a layout's
};

enum class ConfigValue {
  Text,    // shown as stored
  Number,  // float column, shown without trailing zeros
  YesNo,   // "S"/"N" check box: "Sim"/"Não"
  Mapped,  // one of `codes`; anything else shows `fallback`
  Secret,  // connection string: never leaves the server in clear
};

struct ConfigParam {
  const char* field;
  const char* group;
  const char* label;
  ConfigValue value = ConfigValue::Text;
  std::vector<ConfigCodeText> codes = {};
  const char* fallback = "";  // text of a value none of `codes` names (empty included)
  bool copied = true;         // false: the record's own (its key, name, terminal, connection)
};

struct ConfigTable {
  ConfigKind kind;
  const char* table;      // CAIXA, PARLOJA, PARAVEND
  const char* codeField;  // CDCAIXA, CDLOJA; "" for a branch's single row
  const char* nameText;   // "Caixa", "Loja", "Filial"
  std::vector<ConfigParam> params;
  std::vector<std::string> groups() const;  // in the order the page shows them
  const ConfigParam* find(std::string_view field) const;
};

const ConfigTable& configTable(ConfigKind kind);
// "caixa", "loja", "filial" (also the Portuguese names in any case); throws std::invalid_argument.
ConfigKind configKindFromName(std::string_view name);
const char* configKindName(ConfigKind kind);

// The display text of a stored value, as the page shows it. A secret shows its masked form
// (every character after "Password=" up to ";" as "*").
std::string configDisplayText(const ConfigParam& p, const Variant& stored);
// The stored form compared and copied: a float as text without trailing zeros, null as "".
std::string configStoredText(const ConfigParam& p, const Variant& stored);
// A connection string as it may be shown: every character of each "Password=" value (the key in
// any letter case, up to the next ";") shown as "*".
std::string maskConnectionPassword(const std::string& text);
