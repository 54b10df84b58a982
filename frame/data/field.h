// A field of a data set: one column of its data packet with settings, text handlers and events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame/data/packet.h"

class TDataSet;

// Declared field settings, kept across loads of the data packet.
struct FieldSettings {
  std::string name;
  std::string displayLabel;  // empty = the field name
  std::string editMask;      // masked-edit picture, e.g. "9999;0; "
  bool visible = true;
  bool required = false;
  bool readOnly = false;
  int displayWidth = 0;  // 0 = from the field size
};

// A value shown under an edit mask ("picture;save-literals;blank"): the picture's literals
// written between the value's characters, up to the end of the value ("01010010001" under
// "99.99.999.9999;0;_" shows "01.01.001.0001", "0101" shows "01.01"). A mask that saves its
// literals, or no mask, leaves the value as it is.
std::string FormatMaskText(const std::string& mask, const std::string& value);

class TField {
 public:
  TField(TDataSet& owner, FieldDef def);

  const std::string& FieldName() const { return def_.name; }
  FieldType DataType() const { return def_.type; }
  int Size() const { return def_.size; }
  const FieldDef& Def() const { return def_; }
  int Index() const { return index_; }
  TDataSet& DataSet() const { return *owner_; }

  // Value of the current record (of the record being edited while editing).
  Variant Value() const;
  void setValue(const Variant& v);  // needs edit/insert state; converts to DataType(); fires OnChange
  bool IsNull() const { return Value().isNull(); }
  void Clear() { setValue(Variant()); }
  std::string AsString() const { return Value().toString(); }
  void setAsString(const std::string& s);  // "" stores null for non-string fields
  std::int64_t AsInteger() const { return Value().toInt(); }
  void setAsInteger(std::int64_t v) { setValue(Variant(v)); }
  double AsFloat() const { return Value().toDouble(); }
  void setAsFloat(double v) { setValue(Variant(v)); }
  DateTime AsDateTime() const { return Value().toDateTime(); }
  void setAsDateTime(DateTime v) { setValue(Variant(v)); }
  bool AsBoolean() const { return Value().toBool(); }
  void setAsBoolean(bool v) { setValue(Variant(v)); }

  Variant OldValue() const;  // as read from the server (before any unmerged change); null on insert
  Variant NewValue() const;  // same as Value() while editing

  // Text through the display/entry handlers. Text(): for editing; DisplayText(): for showing.
  // Without handlers, numbers are the users' texts (number_text.h): a float shows "1.234,5"
  // (edited as "1234,5"), with Decimals places when set; setText reads a typed number as the
  // number edit does (rounded to Decimals, refused with its message). AsString/setAsString keep
  // the machine form ("1234.5").
  std::string Text() const;
  std::string DisplayText() const;
  void setText(const std::string& text);  // OnSetText when assigned, otherwise as above

  void FocusControl();  // asks the bound controls to focus the one that edits this field

  std::string DisplayName() const { return DisplayLabel.empty() ? def_.name : DisplayLabel; }
  // Value and display text of the visible record at 0-based `index` without moving the cursor
  // (grids). OnGetText runs as for the current record; other fields read inside it see that row.
  Variant ValueAt(int index) const;
  std::string DisplayTextAt(int index) const;

  // Settings (persistent; survive a new packet).
  std::string DisplayLabel;
  std::string EditMask;
  bool Visible = true;
  bool Required = false;
  bool ReadOnly = false;
  int DisplayWidth = 0;
  int Decimals = -1;  // places a float field shows and keeps from a typed text; -1 = as typed

  // Events. Assign to attach, assign nullptr to detach.
  std::function<void(TField& sender, std::string& text, bool displayText)> OnGetText;
  std::function<void(TField& sender, const std::string& text)> OnSetText;
  std::function<void(TField& sender)> OnValidate;  // before a new value is stored; may throw
  std::function<void(TField& sender)> OnChange;    // after a new value is stored

 private:
  friend class TDataSet;
  TDataSet* owner_;
  FieldDef def_;
  int index_ = -1;  // column in the packet rows
};
