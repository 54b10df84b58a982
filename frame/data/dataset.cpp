/*
 * Keeps records in load order in records_ and shows them through view_, a list of indexes into
 * records_ that the filter thins out and the index field reorders. The cursor cur_ is an index
 * into view_, not into records_. Edit and insert work on editBuffer_ alone; Post packs it into
 * records_ and repairs view_, the id table and the cursor, while Cancel just drops it. Content is
 * set while the data set is closed, and Open builds the view from it. Moving, searching and
 * filtering first pass through checkBrowseMode, which ends a pending edit. Links and event
 * handlers run along the way and may change the state, so several methods test it again
 * afterwards.
 */
#include "frame/data/data_set.h"

#include "frame/data/data_source.h"
#include "frame/data/dataset_internal.h"
#include "frame/data/filter_expr.h"

#include <algorithm>

void Abort() { throw EAbort(); }

namespace {

// The order of texts in a sorted view: as a reader expects it, letters before their case and
// accents ("água" beside "Agua", before "Banana"), then the bytes, so equal keys are equal texts.
// Digits and codes keep their byte order.
std::string sortKey(std::string_view s) {
  // The base letters of UTF-8 "\xC3\x80" .. "\xC3\xBF" (0 keeps the letter as it is).
  static constexpr char kBase[64] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
                                     'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   's',
                                     'a', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
                                     'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y'};
  std::string r;
  r.reserve(2 * s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      r += char(c + 32);
    } else if (c == 0xC3 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80 &&
               kBase[static_cast<unsigned char>(s[i + 1]) - 0x80] != 0) {
      r += kBase[static_cast<unsigned char>(s[++i]) - 0x80];
    } else {
      r += char(c);
    }
  }
  // The zero byte ends the folded part and sorts below every letter, so "ana" comes before "anab"
  // whatever follows. "Agua" and "Água" both fold to "agua"; the original bytes after the zero
  // then decide, 0x41 before 0xC3.
  r += '\0';
  r.append(s);
  return r;
}

// Needs v in ascending order, which view_ has only while sorted_ is false.
int lowerBound(const std::vector<int>& v, int pos) {
  return int(std::lower_bound(v.begin(), v.end(), pos) - v.begin());
}

}  // namespace

TDataSet::TDataSet(std::string name) : name_(std::move(name)) {}

TDataSet::~TDataSet() {
  // A data source may outlive the set; with ds_ cleared, its destructor no longer reaches into
  // this object.
  for (TDataSource* s : sources_) s->ds_ = nullptr;
}

const Row* TDataSet::currentRow() const {
  // The override comes first so that a filter handler reads the row being tested, even during an
  // edit. Next comes the edit buffer, which also stands for a new record that has no place in
  // view_ yet.
  if (overrideRow_) return overrideRow_;
  if (editing()) return &editBuffer_;
  if (state_ != TDataSetState::dsInactive && cur_ >= 0 && std::size_t(cur_) < view_.size())
    return &rowAt(std::size_t(view_[std::size_t(cur_)]));
  return nullptr;
}

const Row& TDataSet::VisibleRow(int index) const {
  if (!Active() || index < 0 || std::size_t(index) >= view_.size())
    throw EDatabaseError(label() + ": record index out of range");
  // The record being edited shows its unsaved values. A record being inserted is not in view_, so
  // no index given here reaches it.
  if (state_ == TDataSetState::dsEdit && index == cur_) return editBuffer_;
  return rowAt(std::size_t(view_[std::size_t(index)]));
}

const Row& TDataSet::rowAt(std::size_t pos) const {
  const Record& rec = records_[pos];
  // A returned reference lives until the cache is dropped or the row is evicted. Eviction goes by
  // the order of unpacking, and a hit does not renew a row: reading a 513th distinct row removes
  // the first one unpacked.
  auto [it, fresh] = rowCache_.try_emplace(rec.id);
  if (!fresh) return it->second;
  rec.values.unpackInto(it->second);
  rowCacheOrder_.push_back(rec.id);
  // Enough for every row a grid shows and a caller holding a few rows at once.
  constexpr std::size_t kCachedRows = 512;
  if (rowCacheOrder_.size() > kCachedRows) {
    rowCache_.erase(rowCacheOrder_.front());
    rowCacheOrder_.pop_front();
  }
  return it->second;
}

void TDataSet::dropRowCache() const {
  rowCache_.clear();
  rowCacheOrder_.clear();
}

void TDataSet::checkActive() const {
  if (!Active()) throw EDatabaseError(label() + ": Cannot perform this operation on a closed dataset");
}

int TDataSet::positionOf(std::int64_t id) const {
  // The table is rebuilt on the first lookup after a change. Ids are not reused within one
  // content, so it has nextId_ entries: with ids 0, 1, 2 and record 1 deleted it reads 0, -1, 1.
  if (posDirty_) {
    posById_.assign(std::size_t(nextId_), -1);
    for (std::size_t i = 0; i < records_.size(); ++i) posById_[std::size_t(records_[i].id)] = int(i);
    posDirty_ = false;
  }
  if (id < 0 || id >= std::int64_t(posById_.size())) return -1;
  return posById_[std::size_t(id)];
}

std::int64_t TDataSet::currentId() const {
  if (cur_ < 0 || std::size_t(cur_) >= view_.size()) return -1;
  return records_[std::size_t(view_[std::size_t(cur_)])].id;
}

bool TDataSet::filtering() const { return filtered_ && (compiled_ || OnFilterRecord); }

bool TDataSet::passes(const Row& r) const {
  if (!filtering()) return true;
  // The expression is tested first, so OnFilterRecord is asked only about rows that it lets
  // through; both must accept a row.
  if (compiled_ && !compiled_->eval(r)) return false;
  if (OnFilterRecord) {
    auto* self = const_cast<TDataSet*>(this);
    // Makes the fields read r through currentRow(), so the handler can test the row without the
    // cursor moving.
    RowOverride o(self->overrideRow_, &r);
    if (!OnFilterRecord(*self)) return false;
  }
  return true;
}

void TDataSet::rebuildView() {
  dropRowCache();
  // Built aside and moved into view_ at the end, so a filter error leaves the old list in place.
  // cur_ is not adjusted here; the caller has to set it to suit the new view.
  std::vector<int> v;
  v.reserve(records_.size());
  if (filtering()) {
    // Bound again on every rebuild, because the columns in layout_ may differ from those of the
    // last load.
    if (compiled_) compiled_->bind(layout_, FilterOptions & foCaseInsensitive);
    Row row;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      records_[i].values.unpackInto(row);
      if (passes(row)) v.push_back(int(i));
    }
  } else {
    for (std::size_t i = 0; i < records_.size(); ++i) v.push_back(int(i));
  }
  sortView(v);
  view_ = std::move(v);
  posDirty_ = true;
}

int TDataSet::indexColumn() const {
  if (indexField_.empty()) return -1;
  for (std::size_t c = 0; c < layout_.size(); ++c)
    if (sameText(layout_[c].name, indexField_)) return int(c);
  // An index field that the present layout lacks gives -1, and the view then stays in record
  // order; the name is kept and takes effect again once a packet has that column.
  return -1;
}

void TDataSet::sortView(std::vector<int>& v) {
  const int col = indexColumn();
  sorted_ = col >= 0;
  if (!sorted_) return;
  // One key per visible record, read once; the records stay where they are. Equal keys keep
  // their load order (the position in v), so the order is the same on every sort.
  std::vector<int> order(v.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  const bool desc = indexDescending_;
  const FieldType type = layout_[std::size_t(col)].type;
  if (type == FieldType::String || type == FieldType::Memo) {
    // Texts by their sort keys (sortKey); null before every text, the empty one included.
    std::vector<std::string> keys(v.size());
    std::vector<char> null(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      Variant k = records_[std::size_t(v[i])].values.at(std::size_t(col));
      null[i] = k.isNull();
      if (!null[i]) keys[i] = sortKey(std::get<std::string>(k.storage()));
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      // Descending swaps the two keys but not the tie-break on a and b, so equal texts keep their
      // load order both ways: "b", "a", "b" gives positions 0, 2, 1. The swap also puts nulls
      // last.
      const std::size_t x = std::size_t(desc ? b : a), y = std::size_t(desc ? a : b);
      if (null[x] != null[y]) return bool(null[x]);
      const int c = null[x] ? 0 : keys[x].compare(keys[y]);
      return c != 0 ? c < 0 : a < b;
    });
  } else {
    // Values of one field share their kind (converted at load), so the storage order is the
    // value order, with null (the first alternative) before everything.
    std::vector<Variant> keys(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) keys[i] = records_[std::size_t(v[i])].values.at(std::size_t(col));
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const Variant::Storage& x = keys[std::size_t(a)].storage();
      const Variant::Storage& y = keys[std::size_t(b)].storage();
      if (x < y) return !desc;
      if (y < x) return desc;
      return a < b;
    });
  }
  std::vector<int> sortedView(v.size());
  // order holds positions in v; this turns them back into indexes into records_.
  for (std::size_t i = 0; i < order.size(); ++i) sortedView[i] = v[std::size_t(order[i])];
  v = std::move(sortedView);
}

int TDataSet::sortedPlace(std::size_t pos, const Row& values) const {
  // Needs an index column in force, view_ already sorted, and the record at pos not yet in it.
  // Post therefore shifts the indexes, or takes the record out, before it calls this.
  const int col = indexColumn();
  const FieldType type = layout_[std::size_t(col)].type;
  const bool text = type == FieldType::String || type == FieldType::Memo;
  // Texts compare by their sort keys, as rebuildView orders them (a null key stays null).
  auto keyOf = [&](const Variant& v) {
    return text && !v.isNull() ? Variant(sortKey(std::get<std::string>(v.storage()))) : v;
  };
  const Variant mine = keyOf(values[std::size_t(col)]);
  const Variant::Storage& key = mine.storage();
  // The first visible record that comes after the new one (ties in record order).
  int lo = 0, hi = int(view_.size());
  // With keys 10, 20, 20, 30 in records 0 to 3 and a new 20 at record 4, mid 2 is a tie and 4 is
  // not below 2, so lo becomes 3; 30 comes after, so the result is 3, behind its equals.
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int other = view_[std::size_t(mid)];
    const Variant k = keyOf(records_[std::size_t(other)].values.at(std::size_t(col)));
    const Variant::Storage& y = k.storage();
    const bool before =
        indexDescending_ ? (key > y || (key == y && int(pos) < other)) : (key < y || (key == y && int(pos) < other));
    if (before) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

int TDataSet::viewIndexOf(int pos) const {
  // In record order a binary search finds the place; in index order the record numbers are mixed
  // and the list has to be scanned. The result is -1 for a record the filter hides.
  if (!sorted_) {
    const int idx = lowerBound(view_, pos);
    return idx < int(view_.size()) && view_[std::size_t(idx)] == pos ? idx : -1;
  }
  const auto it = std::find(view_.begin(), view_.end(), pos);
  return it == view_.end() ? -1 : int(it - view_.begin());
}

void TDataSet::setIndexField(std::string_view field, bool descending) {
  indexField_ = std::string(trimView(field));
  indexDescending_ = descending;
  if (!Active()) return;
  // The record to keep current: the one being shown or edited, or the one an insert sits before.
  const bool inserting = state_ == TDataSetState::dsInsert;
  const bool appending = inserting && insertView_ >= int(view_.size());
  // During an insert cur_ still points at the record that was current before it, so this id serves
  // both cases. editBuffer_ is left alone by the rebuild, which keeps the typed values.
  const std::int64_t keep = currentId();
  rebuildView();
  const int pos = keep >= 0 ? positionOf(keep) : -1;
  const int idx = pos >= 0 ? viewIndexOf(pos) : -1;
  if (idx >= 0) cur_ = idx;
  if (inserting) {
    // An appended record stays at the end, and an inserted one stays in front of the same
    // neighbour. savedCur_ must follow, because Cancel goes back to it. insertPos_ counts in
    // records_, which a sort does not move.
    insertView_ = appending || idx < 0 ? int(view_.size()) : idx;
    savedCur_ = cur_;
  }
  notify(&TDataLink::dataSetChanged);
}

void TDataSet::refreshView(std::int64_t keepId) {
  rebuildView();
  if (view_.empty()) {
    cur_ = -1;
    bof_ = eof_ = true;
    return;
  }
  int pos = keepId >= 0 ? positionOf(keepId) : -1;
  if (pos >= 0 && sorted_) {
    const int idx = viewIndexOf(pos);
    cur_ = idx >= 0 ? idx : std::clamp(cur_, 0, int(view_.size()) - 1);
  } else if (pos >= 0) {
    // In record order a hidden record gives way to the next visible one: with view 0, 2, 5 and
    // record 3 to keep, the cursor lands on index 2, record 5. In index order the branch above
    // stays at the old index instead.
    cur_ = std::min(lowerBound(view_, pos), int(view_.size()) - 1);
  } else {
    cur_ = std::clamp(cur_, 0, int(view_.size()) - 1);
  }
  bof_ = eof_ = false;
}

void TDataSet::notify(void (TDataLink::*fn)()) {
  if (disableCount_ > 0) return;
  // A copy is walked, since a link may add or remove links while it is being told.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) (l->*fn)();
}

void TDataSet::notifyRecord(TField* f) {
  if (disableCount_ > 0) return;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->recordChanged(f);
}

void TDataSet::addLink(TDataLink* link) {
  if (link && std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSet::removeLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSet::DisableControls() {
  // Calls nest; the state is remembered at the outermost one only, for EnableControls to compare
  // with.
  if (disableCount_++ == 0) disabledState_ = state_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  bool wasActive = disabledState_ != TDataSetState::dsInactive;
  bool wasEditing = disabledState_ == TDataSetState::dsEdit || disabledState_ == TDataSetState::dsInsert;
  // Events held back are not replayed. The links get at most one activeChanged or editingChanged,
  // chosen by comparing the state before and now, and then dataSetChanged in either case.
  if (wasActive != Active()) notify(&TDataLink::activeChanged);
  else if (wasEditing != editing()) notify(&TDataLink::editingChanged);
  notify(&TDataLink::dataSetChanged);
}

// --- content

void TDataSet::checkContent(std::vector<FieldDef>& defs, std::vector<Row>& rows) const {
  // A join can return two columns of one name; the later ones become NAME_1, NAME_2, ...
  auto taken = [&](std::string_view name, std::size_t upTo) {
    for (std::size_t j = 0; j < upTo; ++j)
      if (sameText(defs[j].name, name)) return true;
    return false;
  };
  for (std::size_t i = 1; i < defs.size(); ++i) {
    if (!taken(defs[i].name, i)) continue;
    std::string base = defs[i].name, name;
    // The new name is checked against all columns, later ones included: for CODE, CODE, CODE_1 the
    // second column becomes CODE_2.
    for (int n = 1; taken(name = base + "_" + std::to_string(n), defs.size()); ++n) {
    }
    defs[i].name = name;
  }
  for (const FieldSettings& s : declared_) {
    bool found = std::any_of(defs.begin(), defs.end(), [&](const FieldDef& d) { return sameText(d.name, s.name); });
    if (!found) throw EDatabaseError(label() + ": Field '" + s.name + "' not found");
  }
  for (Row& r : rows) {
    if (r.size() != defs.size()) throw EDatabaseError(label() + ": row width does not match the fields");
    // Nulls stay null and other kinds are converted in place. sortView and sortedPlace take
    // strings straight out of the storage of text columns, so a number left there would make
    // std::get throw.
    for (std::size_t c = 0; c < r.size(); ++c)
      if (!r[c].isNull() && !storageMatches(r[c], defs[c].type)) r[c] = r[c].as(defs[c].type);
  }
}

TField* TDataSet::takeField(std::string_view name) {
  // Ownership passes to the caller, and an empty slot stays behind in the list. That is why the
  // loop tests f, and why callers clear the slots out afterwards.
  for (auto* list : {&fields_, &retired_})
    for (auto& f : *list)
      if (f && sameText(f->def_.name, name)) return f.release();
  return nullptr;
}

void TDataSet::setLayout(std::vector<FieldDef> defs) {
  auto colOf = [&](std::string_view name) {
    for (std::size_t i = 0; i < defs.size(); ++i)
      if (sameText(defs[i].name, name)) return int(i);
    return -1;
  };
  std::vector<std::unique_ptr<TField>> fresh;
  fresh.reserve(defs.size());
  std::vector<bool> placed(defs.size(), false);
  // Declared fields first, in declaration order; then the rest in packet order. Existing field
  // objects are reused by name, so pointers and handlers stay.
  for (const FieldSettings& s : declared_) {
    int col = colOf(s.name);
    // Skips a declared name without a column, and one whose column has been placed already.
    if (col < 0 || placed[std::size_t(col)]) continue;
    // DeclareField has made an object for each declared name. Only its definition and column are
    // replaced here, so its label, mask and flags last from load to load.
    std::unique_ptr<TField> f(takeField(s.name));
    if (!f) f = std::make_unique<TField>(*this, defs[std::size_t(col)]);
    f->def_ = defs[std::size_t(col)];
    f->index_ = col;
    placed[std::size_t(col)] = true;
    fresh.push_back(std::move(f));
  }
  for (std::size_t c = 0; c < defs.size(); ++c) {
    if (placed[c]) continue;
    std::unique_ptr<TField> f(takeField(defs[c].name));
    if (!f) f = std::make_unique<TField>(*this, defs[c]);
    f->def_ = defs[c];
    f->index_ = int(c);
    fresh.push_back(std::move(f));
  }
  for (auto& f : fields_)
    if (f) {
      // Fields the new layout lacks are kept without a column, so pointers to them stay valid;
      // takeField brings them back when a later packet has the name.
      f->index_ = -1;
      retired_.push_back(std::move(f));
    }
  retired_.erase(std::remove(retired_.begin(), retired_.end(), nullptr), retired_.end());
  fields_ = std::move(fresh);
  layout_ = std::move(defs);

  dropRowCache();
}

void TDataSet::setContent(std::vector<FieldDef> defs, std::vector<Row> rows) {
  setLayout(std::move(defs));
  records_.clear();
  // The bytes go after the records, which may read their rows in them. The swap gives the memory
  // back, which clear() need not do.
  std::string().swap(wire_);
  records_.reserve(rows.size());
  // Each row is freed as soon as it is packed: the peak stays near one copy of the list.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    records_.push_back(Record{std::int64_t(i), PackedRow(rows[i])});
    Row().swap(rows[i]);
  }
  resetRecords();
}

void TDataSet::setContent(std::vector<FieldDef> defs, std::vector<Record> records, std::string wire) {
  setLayout(std::move(defs));
  records_.clear();  // before the bytes its borrowed records read
  records_ = std::move(records);
  wire_ = std::move(wire);
  resetRecords();
}

void TDataSet::resetRecords() {
  // Counts on ids equal to positions, 0 to n-1, so the id table is known at once. The view is left
  // empty until Open builds it.
  nextId_ = std::int64_t(records_.size());
  posById_.resize(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) posById_[i] = int(i);
  posDirty_ = false;
  view_.clear();
  cur_ = -1;
  editBuffer_.clear();
  modified_ = false;
  hasContent_ = true;
}

std::vector<FieldDef> TDataSet::FieldDefs() const { return layout_; }

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& f : fields_)
    if (sameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(label() + ": Field '" + std::string(name) + "' not found");
  return *f;
}

void TDataSet::DeclareField(const FieldSettings& s) {
  int col = -1;
  for (std::size_t i = 0; i < layout_.size(); ++i)
    if (sameText(layout_[i].name, s.name)) col = int(i);
  // An open set must have the column. A closed one accepts the name with column -1, and the next
  // load then has to supply it, or checkContent throws.
  if (Active() && col < 0) throw EDatabaseError(label() + ": Field '" + s.name + "' not found");
  TField* f = FindField(s.name);
  if (!f) {
    std::unique_ptr<TField> nf(takeField(s.name));
    retired_.erase(std::remove(retired_.begin(), retired_.end(), nullptr), retired_.end());
    if (!nf) nf = std::make_unique<TField>(*this, col >= 0 ? layout_[std::size_t(col)] : FieldDef{s.name});
    nf->index_ = col;  // the kept content of a closed set counts too: Open() reuses it
    f = nf.get();
    fields_.push_back(std::move(nf));
  }
  f->DisplayLabel = s.displayLabel;
  f->EditMask = s.editMask;
  f->Visible = s.visible;
  f->Required = s.required;
  f->ReadOnly = s.readOnly;
  f->DisplayWidth = s.displayWidth;
  auto it = std::find_if(declared_.begin(), declared_.end(),
                         [&](const FieldSettings& d) { return sameText(d.name, s.name); });
  // Declaring a name again replaces its settings, so declared_ holds one entry per name and the
  // order of first declaration stays.
  if (it != declared_.end()) *it = s;
  else declared_.push_back(s);
}

// --- state and cursor

void TDataSet::Open() {
  if (Active()) return;
  if (BeforeOpen) BeforeOpen(*this);
  rebuildView();  // may throw on a filter naming an unknown field; the set stays closed
  state_ = TDataSetState::dsBrowse;
  cur_ = view_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = view_.empty();
  modified_ = false;
  notify(&TDataLink::activeChanged);
  if (AfterOpen) AfterOpen(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(*this);
  // An edit in progress is dropped here without being posted and without the cancel events.
  // records_ and layout_ stay, so the same content can be opened again.
  state_ = TDataSetState::dsInactive;
  editBuffer_.clear();
  modified_ = false;
  cur_ = -1;
  bof_ = eof_ = true;
  notify(&TDataLink::activeChanged);
  if (AfterClose) AfterClose(*this);
}

// A new record not yet posted makes the set non-empty, although RecordCount does not count it.
bool TDataSet::IsEmpty() const { return !Active() || (view_.empty() && state_ != TDataSetState::dsInsert); }
bool TDataSet::Eof() const { return !Active() || eof_; }
bool TDataSet::Bof() const { return !Active() || bof_; }
int TDataSet::RecordCount() const { return Active() ? int(view_.size()) : 0; }

int TDataSet::RecNo() const {
  if (!Active()) return 0;
  if (state_ == TDataSetState::dsInsert) return insertView_ + 1;
  return cur_ + 1;
}

void TDataSet::scrollTo(int index, bool bof, bool eof) {
  if (BeforeScroll) BeforeScroll(*this);
  // The scroll events run on every call, also when the cursor stays where it is; only the links
  // are spared then.
  bool moved = index != cur_;
  cur_ = index;
  bof_ = bof;
  eof_ = eof;
  if (moved) notify(&TDataLink::dataSetScrolled);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::setRecNo(int recNo) {
  checkBrowseMode();
  if (view_.empty()) return;
  // Numbers out of range go to the nearest end: with 10 records, 0 gives index 0 and 99 gives
  // index 9.
  int idx = std::clamp(recNo, 1, int(view_.size())) - 1;
  if (idx == cur_) return;
  scrollTo(idx, false, false);
}

void TDataSet::First() {
  checkBrowseMode();
  scrollTo(view_.empty() ? -1 : 0, true, view_.empty());
}

void TDataSet::Last() {
  checkBrowseMode();
  scrollTo(int(view_.size()) - 1, view_.empty(), true);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::MoveBy(int distance) {
  checkBrowseMode();
  int n = int(view_.size());
  int idx = cur_;
  bool bof = bof_, eof = eof_;
  if (n == 0) {
    bof = eof = true;
  } else if (distance > 0 && !eof_) {
    bof = false;
    // eof_ is set only by a step beyond the last record, so a Next loop visits each one: with 3
    // records and the cursor on index 2, the target 3 keeps index 2 and sets it. Further forward
    // moves then change nothing. The wide type keeps a large distance from overflowing.
    long long target = (long long)cur_ + distance;
    if (target >= n) {
      idx = n - 1;
      eof = true;
    } else {
      idx = int(target);
    }
  } else if (distance < 0 && !bof_) {
    eof = false;
    long long target = (long long)cur_ + distance;
    if (target < 0) {
      idx = 0;
      bof = true;
    } else {
      idx = int(target);
    }
  }
  scrollTo(idx, bof, eof);
}

void TDataSet::checkBrowseMode() {
  checkActive();
  if (!editing()) return;
  // The links must write their text first, since that can be what sets modified_. If Post throws,
  // the caller's move does not take place. A new record holding only OnNewRecord defaults counts
  // as unmodified and is cancelled.
  UpdateRecord();
  if (modified_) Post();
  else Cancel();
}

// --- editing

void TDataSet::UpdateRecord() {
  if (!editing()) throw EDatabaseError(label() + ": Dataset not in edit or insert mode");
  // Sent even while controls are disabled, unlike notify; otherwise text still in a control would
  // be missing from the post.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->updateData();
}

void TDataSet::Edit() {
  checkActive();
  if (editing()) return;
  if (view_.empty()) {
    Insert();
    return;
  }
  if (ReadOnly) throw EDatabaseError("Estes dados são somente para consulta e não podem ser alterados.");
  if (BeforeEdit) BeforeEdit(*this);
  // The handler may have started the edit itself or changed the records.
  if (editing() || !Active() || cur_ < 0 || std::size_t(cur_) >= view_.size()) return;
  // The edit works on a copy. The stored record stays as it was until Post, so Cancel has nothing
  // to restore in it.
  editBuffer_ = rowAt(std::size_t(view_[std::size_t(cur_)]));
  state_ = TDataSetState::dsEdit;
  modified_ = false;
  notify(&TDataLink::editingChanged);
  notifyRecord(nullptr);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::Insert() { beginInsert(false); }
void TDataSet::Append() { beginInsert(true); }

void TDataSet::beginInsert(bool append) {
  checkBrowseMode();
  if (ReadOnly) throw EDatabaseError("Estes dados são somente para consulta e não podem ser alterados.");
  if (BeforeInsert) BeforeInsert(*this);
  if (BeforeScroll) BeforeScroll(*this);
  checkBrowseMode();  // a handler may have started an edit
  if (append || cur_ < 0 || view_.empty()) {
    insertPos_ = int(records_.size());
    insertView_ = int(view_.size());
  } else {
    // The two positions count in different lists: with records 2 and 5 visible and the cursor on
    // 5, insertPos_ is 5 and insertView_ is 1. Post stores at the first, and RecNo reports from
    // the second.
    insertPos_ = view_[std::size_t(cur_)];
    insertView_ = cur_;
  }
  savedCur_ = cur_;
  savedBof_ = bof_;
  savedEof_ = eof_;
  editBuffer_.assign(layout_.size(), Variant());
  state_ = TDataSetState::dsInsert;
  bof_ = eof_ = false;
  notify(&TDataLink::editingChanged);
  try {
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    // A failing OnNewRecord undoes the insert: state and cursor go back to what they were, and the
    // error goes on to the caller. The cancel events do not run.
    state_ = TDataSetState::dsBrowse;
    editBuffer_.clear();
    cur_ = savedCur_;
    bof_ = savedBof_;
    eof_ = savedEof_;
    modified_ = false;
    notify(&TDataLink::editingChanged);
    notify(&TDataLink::dataSetChanged);
    throw;
  }
  // Defaults set by OnNewRecord do not count as a user change.
  modified_ = false;
  notify(&TDataLink::dataSetChanged);
  if (AfterInsert) AfterInsert(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Post() {
  checkActive();
  UpdateRecord();  // throws when not editing
  if (BeforePost) BeforePost(*this);
  if (!editing()) return;  // the handler ended the edit itself
  for (const auto& f : fields_) {
    // Checked after BeforePost, so that handler can still fill values in. Only null counts as
    // missing, not an empty text; fields without a column and read-only ones are skipped. The
    // throw leaves the set in edit or insert, with the buffer kept.
    if (f->index_ >= 0 && f->Required && !f->ReadOnly && editBuffer_[std::size_t(f->index_)].isNull())
      throw EDatabaseError("O campo '" + f->DisplayName() + "' deve ser informado.");
  }
  if (state_ == TDataSetState::dsInsert) {
    std::size_t pos = std::min(std::size_t(std::max(insertPos_, 0)), records_.size());
    bool atEnd = pos == records_.size();
    dropRowCache();
    Row row = std::move(editBuffer_);
    records_.insert(records_.begin() + std::ptrdiff_t(pos), Record{nextId_++, PackedRow(row)});
    // Records from pos on move up by one, so their indexes in view_ must too. In index order they
    // can stand anywhere. In record order they are the tail: 0, 1, 2 with a new record 1 becomes
    // 0, 2, 3, and then 0, 1, 2, 3.
    if (sorted_) {
      for (int& p : view_)
        if (p >= int(pos)) ++p;
    } else {
      for (auto it = view_.begin() + lowerBound(view_, int(pos)); it != view_.end(); ++it) ++*it;
    }
    // Adding at the end moves no other record, so a current id table just grows by one entry. Any
    // other place leaves it to be rebuilt by positionOf.
    if (atEnd && !posDirty_) {
      posById_.resize(std::size_t(nextId_), -1);
      posById_[std::size_t(nextId_ - 1)] = int(pos);
    } else {
      posDirty_ = true;
    }
    int idx = sorted_ ? sortedPlace(pos, row) : lowerBound(view_, int(pos));
    if (passes(row)) {
      view_.insert(view_.begin() + idx, int(pos));
      cur_ = idx;
    } else {
      // A new record that the filter rejects is stored all the same but not shown; the cursor goes
      // to the visible record at that place, or to the last one.
      cur_ = view_.empty() ? -1 : std::min(idx, int(view_.size()) - 1);
    }
    state_ = TDataSetState::dsBrowse;
    editBuffer_.clear();
    modified_ = false;
    bof_ = eof_ = view_.empty();
    recordInserted(records_[pos]);
  } else {
    std::size_t pos = std::size_t(view_[std::size_t(cur_)]);
    dropRowCache();
    // The old values are moved out before the new ones are packed, so that recordModified can be
    // given both.
    Record before{records_[pos].id, std::move(records_[pos].values)};
    Row row = std::move(editBuffer_);
    records_[pos].values = PackedRow(row);
    if (filtering() && !passes(row)) {
      // The edited record no longer passes the filter and leaves the view. The cursor keeps its
      // index, now the following record, or falls back to the last.
      view_.erase(view_.begin() + cur_);
      if (cur_ >= int(view_.size())) cur_ = int(view_.size()) - 1;
    } else if (sorted_) {
      // A changed key takes the record to its place in the order.
      view_.erase(view_.begin() + cur_);
      cur_ = sortedPlace(pos, row);
      view_.insert(view_.begin() + cur_, int(pos));
    }
    state_ = TDataSetState::dsBrowse;
    editBuffer_.clear();
    modified_ = false;
    bof_ = eof_ = view_.empty();
    recordModified(before, records_[pos]);
  }
  notify(&TDataLink::editingChanged);
  notify(&TDataLink::dataSetChanged);
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (!editing()) return;
  if (BeforeCancel) BeforeCancel(*this);
  // BeforeCancel may have ended the edit itself.
  if (!editing()) return;
  if (state_ == TDataSetState::dsInsert) {
    // Only an insert needs its cursor and end flags restored; an edit leaves them unchanged.
    cur_ = view_.empty() ? -1 : std::clamp(savedCur_, 0, int(view_.size()) - 1);
    bof_ = savedBof_;
    eof_ = savedEof_;
  }
  state_ = TDataSetState::dsBrowse;
  editBuffer_.clear();
  modified_ = false;
  notify(&TDataLink::editingChanged);
  notify(&TDataLink::dataSetChanged);
  if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
  checkActive();
  // The new record is not stored yet, so deleting it means cancelling the insert; the delete
  // events do not run.
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (view_.empty()) throw EDatabaseError("Não há registro para esta operação.");
  if (ReadOnly) throw EDatabaseError("Estes dados são somente para consulta e não podem ser alterados.");
  if (BeforeDelete) BeforeDelete(*this);
  if (BeforeScroll) BeforeScroll(*this);
  // The two handlers may have closed the set, begun an insert or emptied the view, so the position
  // is tested again before it is used. An edit in progress is discarded along with its record.
  if (!Active() || state_ == TDataSetState::dsInsert || cur_ < 0 || std::size_t(cur_) >= view_.size()) return;
  bool wasEditing = state_ == TDataSetState::dsEdit;
  std::size_t pos = std::size_t(view_[std::size_t(cur_)]);
  dropRowCache();
  Record rec = std::move(records_[pos]);
  records_.erase(records_.begin() + std::ptrdiff_t(pos));
  view_.erase(view_.begin() + cur_);
  if (sorted_) {
    for (int& p : view_)
      if (p > int(pos)) --p;
  } else {
    // Later records move down by one: view 0, 2, 5 with record 2 deleted becomes 0, 5 and then 0,
    // 4. In index order the whole list has to be searched for higher indexes, as above.
    for (auto it = view_.begin() + cur_; it != view_.end(); ++it) --*it;
  }
  posDirty_ = true;
  if (cur_ >= int(view_.size())) cur_ = int(view_.size()) - 1;
  bof_ = eof_ = view_.empty();
  state_ = TDataSetState::dsBrowse;
  editBuffer_.clear();
  modified_ = false;
  recordDeleted(rec, pos);
  if (wasEditing) notify(&TDataLink::editingChanged);
  notify(&TDataLink::dataSetChanged);
  if (AfterDelete) AfterDelete(*this);
  if (AfterScroll) AfterScroll(*this);
}

// --- searching

bool TDataSet::Locate(std::string_view keyFields, const std::vector<Variant>& values, unsigned options) {
  checkBrowseMode();
  std::vector<TField*> keys;
  std::string_view rest = keyFields;
  while (true) {
    std::size_t semi = rest.find(';');
    std::string_view name = trimView(rest.substr(0, semi));
    // Empty parts are passed over, so "A;;B" names two fields; an unknown name throws.
    if (!name.empty()) keys.push_back(&FieldByName(name));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  if (keys.empty() || keys.size() != values.size())
    throw EDatabaseError(label() + ": Locate needs one value per key field");
  bool ci = options & loCaseInsensitive, partial = options & loPartialKey;
  struct Key {
    int col;
    bool text;
    std::string s;
    Variant v;
  };
  std::vector<Key> prepared;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TField* f = keys[i];
    if (f->index_ < 0) return false;
    Key k{f->index_, f->DataType() == FieldType::String || f->DataType() == FieldType::Memo, {}, {}};
    if (k.text) {
      k.s = values[i].toString();
      if (ci) k.s = foldCase(k.s);
    } else {
      try {
        k.v = values[i].as(f->DataType());
      } catch (const EConvertError&) {
        return false;  // "abc" is no integer key: nothing can match
      }
    }
    prepared.push_back(std::move(k));
  }
  auto matches = [&](const Row& r) {
    for (const Key& k : prepared) {
      const Variant& v = r[std::size_t(k.col)];
      if (k.text) {
        // A null text field and an empty key are the same for a search.
        const std::string empty;
        const std::string& raw = v.isString() ? std::get<std::string>(v.storage()) : empty;
        std::string folded;
        const std::string& s = ci ? (folded = foldCase(raw)) : raw;
        // A partial key has to match the start of the text, so "Mar" finds "Maria" and an empty
        // key matches every row. The option applies to each text key, not just the last.
        if (partial ? s.compare(0, k.s.size(), k.s) != 0 : s != k.s) return false;
      } else if (!(v == k.v)) {
        return false;
      }
    }
    return true;
  };
  // One row is reused for the scan, so a long search does not push the rows a grid is showing out
  // of the cache.
  Row row;
  for (std::size_t i = 0; i < view_.size(); ++i) {
    records_[std::size_t(view_[i])].values.unpackInto(row);
    if (matches(row)) {
      scrollTo(int(i), false, false);
      return true;
    }
  }
  return false;
}

void TDataSet::setFilter(const std::string& expr) {
  std::shared_ptr<FilterExpr> parsed;
  // Parsed before anything changes, so a syntax error leaves the old filter in force. Field names
  // are resolved only by bind: below when the filter is in use, otherwise when it is switched on
  // or the set is opened.
  if (!trimView(expr).empty()) parsed = FilterExpr::parse(expr);
  if (Active() && filtered_) {
    checkBrowseMode();
    if (parsed) parsed->bind(layout_, FilterOptions & foCaseInsensitive);
    filter_ = expr;
    compiled_ = std::move(parsed);
    rebuildView();
    notify(&TDataLink::dataSetChanged);
    First();
  } else {
    filter_ = expr;
    compiled_ = std::move(parsed);
  }
}

void TDataSet::setFiltered(bool f) {
  if (f == filtered_) return;
  if (!Active()) {
    filtered_ = f;
    return;
  }
  checkBrowseMode();
  // Bound before filtered_ is set, so an expression that cannot be bound leaves filtering off and
  // the view unchanged.
  if (f && compiled_) compiled_->bind(layout_, FilterOptions & foCaseInsensitive);
  filtered_ = f;
  rebuildView();
  notify(&TDataLink::dataSetChanged);
  First();
}

// --- bookmarks

TBookmark TDataSet::GetBookmark() const {
  // A record being inserted has no id yet, so the result is an invalid bookmark; an empty view
  // gives one too, through currentId() returning -1.
  if (!Active() || state_ == TDataSetState::dsInsert) return {};
  return TBookmark{currentId()};
}

// True also for a record the filter hides, for which GotoBookmark still throws.
bool TDataSet::BookmarkValid(const TBookmark& b) const { return Active() && b.valid() && positionOf(b.id) >= 0; }

void TDataSet::GotoBookmark(const TBookmark& b) {
  checkBrowseMode();
  int pos = b.valid() ? positionOf(b.id) : -1;
  if (pos < 0) throw EDatabaseError(label() + ": Record not found");
  int idx = viewIndexOf(pos);
  if (idx < 0) throw EDatabaseError(label() + ": Record not found (hidden by the filter)");
  scrollTo(idx, false, false);
}
