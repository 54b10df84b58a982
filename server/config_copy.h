// Comparison, selective copy and configuration files of registers, stores and branches' sales
// parameters, in the display texts of frame/data/config_params.h. Used by "Vnd08500.rdmConfig"
// and by `vnd-server config` (docs/server.md).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frame/data/config_params.h"
#include "frame/data/packet.h"
#include "frame/db/connection.h"

// One record's stored parameters by field name; nullopt when the record does not exist.
using ConfigValues = std::map<std::string, Variant>;
std::optional<ConfigValues> readConfigRecord(DbConnection& db, ConfigKind kind, const std::string& branch,
                                             const std::string& code);

struct ConfigTarget {
  std::string branch, code;  // code empty for a branch's sales parameters
  bool operator==(const ConfigTarget&) const = default;
};
// "CODE_BRANCH_" repeated (the register export's list form); a branch's own list is "_BRANCH_".
std::vector<ConfigTarget> parseConfigTargets(ConfigKind kind, const std::string& text);
// Group names separated by ";"; each must be one of the table's groups.
std::vector<std::string> parseConfigGroups(ConfigKind kind, const std::string& text);

// Side by side: GRUPO, PARAMETRO, CAMPO, VALORA, VALORB, DIFERENTE ("S"/"N").
DataPacket compareConfig(DbConnection& db, ConfigKind kind, const ConfigTarget& a, const ConfigTarget& b);

// What copying `groups` of `source` (whose record lives in `sourceBranch`) does to each
// target: one row per target and parameter of the groups, CDFILIAL, CODIGO, GRUPO, CAMPO,
// PARAMETRO, ATUAL, NOVO (display texts), VLATUAL, VLNOVO (stored), ALTERA ("S"/"N").
DataPacket previewConfigCopy(DbConnection& db, ConfigKind kind, const ConfigValues& source,
                             const std::string& sourceBranch, const std::vector<std::string>& groups,
                             const std::vector<ConfigTarget>& targets);

// Writes a preview: all targets or none. Refused (ERequestError) when a target is missing or
// any of its previewed parameters holds another value than the preview's VLATUAL. Returns the
// number of records changed; each changed record gets an audit row entry when an audit runs.
std::int64_t applyConfigCopy(DbConnection& db, ConfigKind kind, const DataPacket& preview);

// The readable file form: JSON, keys sorted, display names beside the stored codes, secrets
// left out.
std::string exportConfigJson(DbConnection& db, ConfigKind kind, const std::string& branch, const std::string& code);
struct ConfigFile {
  ConfigKind kind;
  std::string branch, code;
  ConfigValues values;
};
ConfigFile parseConfigJson(const std::string& text);

// The preview as text, one block per target: "muda" and "mantém" lines with old → new texts.
std::string configPreviewText(ConfigKind kind, const DataPacket& preview);
