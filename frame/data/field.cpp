/*
 * Reads, writes and formats one column of a data set's rows. Reads go through the owner's current
 * row, so the same code serves the current record and, under a RowOverride, another visible one.
 * The typed setters, setAsString and setText all end in setValue, which converts, checks and
 * stores into the owner's edit buffer, then tells the data set. Editing text, display text and the
 * machine form from AsString are separate paths.
 */
#include "frame/data/field.h"

#include "frame/data/data_set.h"
#include "frame/data/dataset_internal.h"
#include "frame/data/number_text.h"

#include <optional>
#include <vector>

namespace {

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "Ç" is two bytes
// and counts as 1.
std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

TField::TField(TDataSet& owner, FieldDef def) : owner_(&owner), def_(std::move(def)) { Required = def_.required; }

// Gives null instead of throwing when the field has no column, there is no current row or the row
// is too short.
Variant TField::Value() const {
  if (index_ < 0) return {};
  const Row* r = owner_->currentRow();
  if (!r || std::size_t(index_) >= r->size()) return {};
  return (*r)[std::size_t(index_)];
}

void TField::setValue(const Variant& v) {
  TDataSet& ds = *owner_;
  if (!ds.editing()) throw EDatabaseError(ds.label() + ": Dataset not in edit or insert mode");
  if (index_ < 0) throw EDatabaseError(ds.label() + ": field '" + def_.name + "' is not in the data packet");
  if (ReadOnly) throw EDatabaseError("O campo '" + DisplayName() + "' não pode ser alterado.");
  Variant nv = v.as(def_.type);
  // Measured after conversion; null passes, and a size of 0 means no limit.
  if (nv.isString() && def_.size > 0 && utf8Length(std::get<std::string>(nv.storage())) > std::size_t(def_.size))
    throw EDatabaseError("O valor do campo '" + DisplayName() + "' passa de " + std::to_string(def_.size) +
                         " caracteres.");
  Variant& slot = ds.editBuffer_[std::size_t(index_)];
  Variant old = std::move(slot);
  slot = std::move(nv);
  // The new value is already in the buffer while the handler runs; a throw puts the old one back
  // and leaves modified_ and OnChange untouched.
  if (OnValidate) {
    try {
      OnValidate(*this);
    } catch (...) {
      // Indexed afresh, so the restore does not depend on a reference taken before the handler
      // ran.
      ds.editBuffer_[std::size_t(index_)] = std::move(old);
      throw;
    }
  }
  ds.modified_ = true;
  if (OnChange) OnChange(*this);
  ds.notifyRecord(this);
}

void TField::setAsString(const std::string& s) {
  if (def_.type == FieldType::String || def_.type == FieldType::Memo) {
    setValue(Variant(s));
    return;
  }
  // Blank text means null here, whereas string and memo fields above keep "" as a value.
  if (trimView(s).empty()) {
    setValue(Variant());
    return;
  }
  setValue(Variant(s));
}

Variant TField::OldValue() const {
  TDataSet& ds = *owner_;
  if (index_ < 0 || !ds.Active() || ds.state_ == TDataSetState::dsInsert) return {};
  std::int64_t id = ds.currentId();
  if (id < 0) return {};
  bool inserted = false;
  // A row from originalValues wins; an inserted record has no old value; otherwise the stored
  // record is used, not the edit buffer.
  if (const Row* orig = ds.originalValues(id, inserted)) return (*orig)[std::size_t(index_)];
  if (inserted) return {};
  int pos = ds.positionOf(id);
  return pos < 0 ? Variant() : ds.records_[std::size_t(pos)].values.at(std::size_t(index_));
}

Variant TField::NewValue() const { return Value(); }

namespace {
// A value as its field's text: numbers in the users' form, everything else as stored.
std::string userText(const TField& f, bool display) {
  const Variant v = f.Value();
  if (f.DataType() == FieldType::Float && !v.isNull()) return formatUserNumber(v.toDouble(), f.Decimals, display);
  return v.toString();
}
}  // namespace

std::string TField::Text() const {
  std::string t = userText(*this, false);
  if (OnGetText) OnGetText(const_cast<TField&>(*this), t, false);
  return t;
}

std::string FormatMaskText(const std::string& mask, const std::string& value) {
  if (mask.empty() || value.empty()) return value;
  const std::size_t semi = mask.find(';');
  const std::string picture = mask.substr(0, semi);
  if (semi != std::string::npos) {
    const std::size_t second = mask.find(';', semi + 1);
    const std::string save = mask.substr(semi + 1, second == std::string::npos ? std::string::npos : second - semi - 1);
    if (!save.empty() && save != "0") return value;  // stored with its literals already
  }
  // Literals are written between the value's characters; the display ends with the value, so a
  // shorter code (a group of a tree-coded product) shows only its own levels.
  std::string out;
  std::size_t v = 0;
  // Literals wait here until another value character follows: "123" under "99/99" gives "12/3",
  // but "12" stays "12" with no trailing slash.
  std::string pendingLiterals;
  for (std::size_t i = 0; i < picture.size() && v < value.size(); ++i) {
    const char c = picture[i];
    if (c == '\\' && i + 1 < picture.size()) {
      pendingLiterals += picture[++i];
      continue;
    }
    if (c == '>' || c == '<') continue;
    if (std::string_view("09#LlAaCc").find(c) != std::string_view::npos) {
      out += pendingLiterals;
      pendingLiterals.clear();
      out += value[v++];
      continue;
    }
    pendingLiterals += c;
  }
  // Characters beyond the picture are kept: "12345" under "99/99" gives "12/345".
  out += value.substr(v);
  return out;
}

// OnGetText takes the place of the mask: it receives the unmasked text and its result is final.
std::string TField::DisplayText() const {
  std::string t = userText(*this, true);
  // A masked field shows masked wherever it is shown (grids, pick lists, reports).
  if (OnGetText) OnGetText(const_cast<TField&>(*this), t, true);
  else if (!EditMask.empty() && def_.type == FieldType::String) t = FormatMaskText(EditMask, t);
  return t;
}

void TField::setText(const std::string& text) {
  if (OnSetText) {
    OnSetText(*this, text);
  } else if (def_.type == FieldType::Float || def_.type == FieldType::Integer) {
    const std::optional<double> v = parseUserNumber(text, def_.type == FieldType::Integer ? 0 : Decimals);
    // Text that yields no number clears the field to null.
    if (!v) setValue(Variant());
    else if (def_.type == FieldType::Integer) setValue(Variant(std::int64_t(*v)));
    else setValue(Variant(*v));
  } else {
    setAsString(text);
  }
}

void TField::FocusControl() {
  // Iterates over a copy, so a control that changes links_ while taking focus cannot invalidate
  // the loop; the first link to accept ends it.
  for (TDataLink* l : std::vector<TDataLink*>(owner_->links_))
    if (l->focusControl(this)) return;
}

Variant TField::ValueAt(int index) const {
  const Row& r = owner_->VisibleRow(index);
  if (index_ < 0) return {};
  return r[std::size_t(index_)];
}

std::string TField::DisplayTextAt(int index) const {
  const Row& r = owner_->VisibleRow(index);
  // The destructor restores the previous override even if OnGetText throws, and nested calls
  // unwind in order.
  RowOverride o(owner_->overrideRow_, &r);
  return DisplayText();
}
