// Screen data compiled in as Qt resources (resources/<unit>/): the resource's text and the field
// settings of a screen's data sets.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class TDataSet;

namespace vnd::screen {

// Text of a Qt resource; std::runtime_error when it is absent.
std::string loadResourceText(const char* path);

// "DATASET|FIELD|label|mask|flags" lines (mask "@PRODUTO": the product code structure's, DBPict(0)), '#' comments and
// blank lines skipped: declares each field on the data set that `dataSet` resolves by name, in the order of the lines
// (flags: hidden, readonly, required; an empty label keeps the field name). A bad line or an unknown data set is an
// error (std::runtime_error).
void applyFieldSettings(const std::string& text, const std::function<TDataSet*(const std::string&)>& dataSet);
// The same over the given data sets, each found by its name.
void applyFieldSettings(const std::string& text, std::initializer_list<TDataSet*> dataSets);

}  // namespace vnd::screen
