// The data set: the records of a data packet in memory with cursor, states, events, persistent
// fields, filter, index order, bookmarks and the links that show it; the storage hooks are
// served by a derived class (client_dataset.h). No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/data/field.h"
#include "frame/data/packet.h"
#include "frame/data/row_store.h"

// The silent abort: stops the running handler (and an operation such as a post) without a
// message. Raised by MensErro after it has shown its text, and by Abort().
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

// Errors of the data set itself (post in browse state, unknown field, required field empty, ...).
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TDataSet;
class TField;
class TDataSource;

// Something that shows or edits a data set through a data source (a control, the toolbar).
class TDataLink {
 public:
  virtual ~TDataLink() = default;
  virtual void activeChanged() {}                             // opened / closed / new packet loaded
  virtual void dataSetChanged() {}                            // rows changed as a whole (filter, delete, cancel)
  virtual void recordChanged(TField* field) {}                // a field of the current record changed (nullptr = all)
  virtual void dataSetScrolled() {}                           // the cursor moved to another record
  virtual void editingChanged() {}                            // state entered or left edit/insert
  virtual void updateData() {}                                // write pending control text into the field (before post)
  virtual bool focusControl(TField* field) { return false; }  // take focus if bound to field
  // The data source this link was added to is being destroyed (controls outlive members).
  virtual void sourceDestroyed(TDataSource* source) {}
};

// Opaque position of a record; stays valid while the record exists (across filter changes).
struct TBookmark {
  std::int64_t id = -1;
  bool valid() const { return id >= 0; }
};

enum LocateOption : unsigned { loNone = 0, loCaseInsensitive = 1, loPartialKey = 2 };
enum FilterOption : unsigned { foCaseInsensitive = 1 };

using DataSetEvent = std::function<void(TDataSet&)>;

class TDataSet {
 public:
  explicit TDataSet(std::string name = {});
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  const std::string& Name() const { return name_; }

  // --- state and cursor
  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void setActive(bool a) { a ? Open() : Close(); }
  virtual void Open();
  virtual void Close();
  bool IsEmpty() const;
  bool Eof() const;
  bool Bof() const;
  int RecordCount() const;  // visible records (after filter)
  int RecNo() const;        // 1-based position among visible records; 0 when empty
  void setRecNo(int recNo);
  void First();
  void Next();
  void Prior();
  void Last();
  void MoveBy(int distance);

  // --- editing
  void Edit();
  void Insert();  // new record before the current one
  void Append();  // new record at the end
  void Post();    // UpdateRecord, BeforePost, required check, store, AfterPost
  void Cancel();
  void Delete();
  void UpdateRecord();  // asks the links to write pending edits (also done by Post)
  bool Modified() const { return modified_; }
  bool ReadOnly = false;

  // --- fields
  const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }
  int FieldCount() const { return int(fields_.size()); }
  TField* FindField(std::string_view name) const;    // case-insensitive; nullptr when absent
  TField& FieldByName(std::string_view name) const;  // throws EDatabaseError when absent
  // Persistent field settings: declared before the packet arrives, applied on every load.
  void DeclareField(const FieldSettings& s);
  std::vector<FieldDef> FieldDefs() const;

  // --- searching
  // keyFields: "A" or "A;B"; values in the same order. Moves to the first matching visible record.
  bool Locate(std::string_view keyFields, const std::vector<Variant>& values, unsigned options = loNone);
  // Filter expression: field comparisons (= <> < > <= >=) with quoted strings, numbers or NULL,
  // IS NULL / IS NOT NULL, [NOT] LIKE 'pattern' [ESCAPE 'c'] ('%' any run, '_' one character),
  // AND, OR, NOT and parentheses; field names case-insensitive.
  const std::string& Filter() const { return filter_; }
  void setFilter(const std::string& expr);  // throws EDatabaseError on a bad expression
  bool Filtered() const { return filtered_; }
  void setFiltered(bool f);
  std::function<bool(TDataSet&)> OnFilterRecord;  // applied with Filter when Filtered
  // foCaseInsensitive: text comparisons and LIKE of the filter ignore letter case (ASCII and
  // Latin-1). Read when the filter is set or switched on.
  unsigned FilterOptions = 0;

  // --- index order
  // Orders the visible records by one field: nulls first, texts by their stored value (codes
  // are fixed-width, so "0010" follows "0009"), numbers as numbers, dates as dates; equal
  // values in load order; `descending` reverses. Records are not moved, only the order they
  // are visited in. An empty name gives the load order back. The order holds across posts,
  // filters and loads while the field exists. The current record stays current, also one being
  // edited or inserted (with its typed values): a sort changes RecNo, not the record.
  void setIndexField(std::string_view field, bool descending = false);
  const std::string& IndexField() const { return indexField_; }
  bool IndexDescending() const { return indexDescending_; }

  // --- bookmarks
  TBookmark GetBookmark() const;
  bool BookmarkValid(const TBookmark& b) const;
  void GotoBookmark(const TBookmark& b);  // throws EDatabaseError when the record is gone

  // The stored values of the visible record at 0-based `index` (grids; no cursor move).
  const Row& VisibleRow(int index) const;

  // --- links (data sources and the controls behind them)
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  void addLink(TDataLink* link);
  void removeLink(TDataLink* link);

  // --- events (assign to attach, nullptr to detach)
  DataSetEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  DataSetEvent BeforeInsert, AfterInsert, OnNewRecord;
  DataSetEvent BeforeEdit, AfterEdit;
  DataSetEvent BeforePost, AfterPost;
  DataSetEvent BeforeCancel, AfterCancel;
  DataSetEvent BeforeDelete, AfterDelete;
  DataSetEvent BeforeScroll, AfterScroll;

 protected:
  // Storage is owned by the derived class through these hooks; see TClientDataSet.
  struct Record {
    std::int64_t id;
    PackedRow values;
  };
  // Checks a new layout and rows (declared fields present, widths) and brings them into shape
  // (value kinds converted to the field types, duplicate names made unique) without changing
  // the data set; throws EDatabaseError / EConvertError.
  void checkContent(std::vector<FieldDef>& defs, std::vector<Row>& rows) const;
  // Replaces everything (the data set must be closed); rows must have passed checkContent.
  void setContent(std::vector<FieldDef> defs, std::vector<Row> rows);
  // The same with records made already (ids 0, 1, ...); those that borrow read their rows in
  // `wire`, which the data set keeps until its next content.
  void setContent(std::vector<FieldDef> defs, std::vector<Record> records, std::string wire);
  void setLayout(std::vector<FieldDef> defs);  // setContent's field part
  void resetRecords();                         // setContent's end: ids, view and cursor anew
  bool hasContent() const { return hasContent_; }
  const std::vector<FieldSettings>& declaredFields() const { return declared_; }
  // Change hooks. A deleted record also reports the index it had in records() (which no longer
  // holds it), so that it can be put back where it was.
  virtual void recordInserted(const Record& rec) {}
  virtual void recordModified(const Record& before, const Record& after) {}
  virtual void recordDeleted(const Record& rec, std::size_t pos) {}
  // Values as read (before unmerged changes) of a record; nullptr when unchanged. `inserted`
  // is set when the record did not exist when read.
  virtual const Row* originalValues(std::int64_t id, bool& inserted) const {
    inserted = false;
    return nullptr;
  }
  std::vector<Record>& records() { return records_; }
  const std::vector<Record>& records() const { return records_; }
  // With no record left, nothing reads the packet bytes of the last load any more.
  void releaseWireIfUnused() {
    if (records_.empty()) std::string().swap(wire_);
  }
  int positionOf(std::int64_t id) const;  // index in records(), -1 when gone
  void recordsChanged() {                 // after records() changed outside refreshView
    posDirty_ = true;
    dropRowCache();
  }
  std::int64_t currentId() const;  // id of the current record, -1 when none
  // Rebuild the visible list after records() changed, keeping the cursor on keepId when it is
  // still visible (otherwise on the nearest following record).
  void refreshView(std::int64_t keepId);
  void notify(void (TDataLink::*fn)());
  void notifyRecord(TField* f);
  void checkActive() const;
  void checkBrowseMode();  // posts a modified edit, cancels an unmodified one
  bool editing() const { return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert; }
  std::string label() const { return name_.empty() ? std::string("Dataset") : name_; }

 private:
  friend class TField;
  friend class TDataSource;
  const Row* currentRow() const;
  // The values of records_[pos] as Variants, built on first read and kept for the last few
  // hundred rows read; the cache is dropped whenever the records change (which already ends
  // the life of references into the records).
  const Row& rowAt(std::size_t pos) const;
  void dropRowCache() const;
  bool filtering() const;
  bool passes(const Row& r) const;
  void rebuildView();
  // The index order: the column it sorts by (-1 when none), the view sorted by it, the place
  // a record at `pos` with `values` goes in the sorted view, the view index of `pos`.
  int indexColumn() const;
  void sortView(std::vector<int>& v);
  int sortedPlace(std::size_t pos, const Row& values) const;
  int viewIndexOf(int pos) const;
  void beginInsert(bool append);
  void scrollTo(int index, bool bof, bool eof);
  TField* takeField(std::string_view name);
  std::string name_;
  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<FieldSettings> declared_;
  std::string wire_;  // the packet bytes that borrowed records read (declared before them)
  std::vector<Record> records_;
  std::vector<int> view_;  // indexes into records_ of the visible records, in order
  int cur_ = -1;           // index into view_
  Row editBuffer_;
  int insertPos_ = -1;
  bool modified_ = false;
  bool eof_ = true, bof_ = true;
  std::int64_t nextId_ = 0;
  std::string filter_;
  bool filtered_ = false;
  std::string indexField_;
  bool indexDescending_ = false;
  bool sorted_ = false;  // view_ is in index order rather than in record order
  struct FilterExpr;
  std::shared_ptr<FilterExpr> compiled_;
  int disableCount_ = 0;
  std::vector<TDataLink*> links_;
  std::vector<TDataSource*> sources_;
  std::vector<FieldDef> layout_;                  // columns of the rows, in row order
  std::vector<std::unique_ptr<TField>> retired_;  // fields of earlier packets, kept for pointer stability
  mutable std::vector<int> posById_;              // id -> index in records_, rebuilt lazily
  mutable bool posDirty_ = true;
  const Row* overrideRow_ = nullptr;  // row read by fields while filtering / ValueAt
  int savedCur_ = -1;                 // cursor before an insert
  bool savedBof_ = true, savedEof_ = true;
  int insertView_ = 0;  // visible position the inserted record is shown at
  bool hasContent_ = false;
  mutable std::unordered_map<std::int64_t, Row> rowCache_;  // id -> unpacked values
  mutable std::deque<std::int64_t> rowCacheOrder_;          // ids in the order they were unpacked
  TDataSetState disabledState_ = TDataSetState::dsInactive;
};
