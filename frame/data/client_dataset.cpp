#include "frame/data/client_dataset.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

struct TClientDataSet::ChangeLog {
  struct Entry {
    std::int64_t id;
    ChangeKind kind;
    Row original;
    bool live = true;
    std::int64_t anchor = -1;  // deleted: nearest preceding record that existed when read
    std::uint64_t deletedSeq = 0;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::int64_t, std::size_t> byId;
  std::size_t live = 0;
  std::uint64_t seq = 0;

  void clear() {
    entries.clear();
    byId.clear();
    live = 0;
  }
  Entry* find(std::int64_t id) {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &entries[it->second];
  }
  const Entry* find(std::int64_t id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &entries[it->second];
  }
  Entry& add(std::int64_t id, ChangeKind kind, Row original) {
    byId[id] = entries.size();
    entries.push_back(Entry{id, kind, std::move(original)});
    ++live;
    return entries.back();
  }
  void drop(Entry& e) {
    e.live = false;
    e.original.clear();
    byId.erase(e.id);
    --live;
    // Reclaim dropped entries once they dominate, keeping the order of the rest.
    if (entries.size() > 64 && entries.size() > 2 * live) {
      std::vector<Entry> kept;
      kept.reserve(live);
      for (Entry& x : entries)
        if (x.live) kept.push_back(std::move(x));
      entries = std::move(kept);
      byId.clear();
      for (std::size_t i = 0; i < entries.size(); ++i) byId[entries[i].id] = i;
    }
  }
};

TClientDataSet::TClientDataSet(std::string name) : TDataSet(std::move(name)), log_(std::make_unique<ChangeLog>()) {}
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::Open() {
  if (Active()) return;
  if (!hasContent()) throw EDatabaseError(label() + ": Missing data provider or data packet");
  TDataSet::Open();
}

void TClientDataSet::setData(DataPacket packet) {
  checkContent(packet.fields, packet.rows);
  Close();
  setContent(std::move(packet.fields), std::move(packet.rows));
  log_->clear();
  Open();
}

void TClientDataSet::setData(WirePacket packet) {
  std::vector<FieldDef> defs = packet.fields();
  std::vector<Row> none;
  checkContent(defs, none);
  // Every record is made before anything changes: a value that does not convert refuses the
  // whole packet. Records read their rows in the packet's bytes, which the data set then keeps;
  // when the packet's check already found every value of its field's kind and where each row
  // starts, nothing walks the rows again.
  bool sameKinds = packet.valuesMatchFields() && defs.size() == packet.fields().size();
  for (std::size_t i = 0; sameKinds && i < defs.size(); ++i) sameKinds = defs[i].type == packet.fields()[i].type;
  const std::size_t n = packet.rowCount();
  std::vector<Record> recs;
  recs.reserve(n);
  const std::vector<std::uint32_t>& at = packet.rowOffsets();
  if (sameKinds && at.size() == n) {
    const char* base = packet.bytes().data();
    for (std::size_t i = 0; i < n; ++i) recs.push_back(Record{std::int64_t(i), PackedRow::borrowWire(base + at[i])});
  } else {
    const char* p = packet.rowBytes().data();
    for (std::size_t i = 0; i < n; ++i) recs.push_back(Record{std::int64_t(i), PackedRow::fromWire(p, defs, true)});
  }
  // A string's buffer moves with it (a packet with rows is never short enough to sit inline).
  std::string wire = std::move(packet).takeBytes();
  Close();
  setContent(std::move(defs), std::move(recs), std::move(wire));
  log_->clear();
  Open();
}

DataPacket TClientDataSet::Data() const {
  DataPacket p;
  p.fields = FieldDefs();
  p.rows.reserve(records().size());
  for (const Record& r : records()) p.rows.push_back(r.values.unpack());
  return p;
}

void TClientDataSet::recordInserted(const Record& rec) {
  if (LogChanges) log_->add(rec.id, ChangeKind::Insert, {});
}

void TClientDataSet::recordModified(const Record& before, const Record& after) {
  if (!LogChanges) return;
  if (ChangeLog::Entry* e = log_->find(after.id)) {
    if (e->kind == ChangeKind::Modify && e->original == after.values.unpack()) log_->drop(*e);  // back as read
    return;
  }
  Row was = before.values.unpack();
  if (was == after.values.unpack()) return;
  log_->add(after.id, ChangeKind::Modify, std::move(was));
}

void TClientDataSet::recordDeleted(const Record& rec, std::size_t pos) {
  if (!LogChanges) return;
  // Records inserted since the last merge do not count as neighbours: they go away on cancel.
  // The anchor is therefore present or itself deleted later (and restored first), which keeps
  // the restored order exact.
  std::int64_t anchor = -1;
  const std::vector<Record>& recs = records();
  for (std::size_t i = std::min(pos, recs.size()); i-- > 0;) {
    const ChangeLog::Entry* e = log_->find(recs[i].id);
    if (!e || e->kind != ChangeKind::Insert) {
      anchor = recs[i].id;
      break;
    }
  }
  logDelete(rec, anchor);
}

void TClientDataSet::logDelete(const Record& rec, std::int64_t anchor) {
  ChangeLog::Entry* e = log_->find(rec.id);
  if (e && e->kind == ChangeKind::Insert) {
    log_->drop(*e);  // never reached the server: nothing to send
    return;
  }
  if (e) e->kind = ChangeKind::Delete;  // keeps the values as read
  else e = &log_->add(rec.id, ChangeKind::Delete, rec.values.unpack());
  e->anchor = anchor;
  e->deletedSeq = ++log_->seq;
}

const Row* TClientDataSet::originalValues(std::int64_t id, bool& inserted) const {
  inserted = false;
  const ChangeLog::Entry* e = log_->find(id);
  if (!e) return nullptr;
  if (e->kind == ChangeKind::Insert) {
    inserted = true;
    return nullptr;
  }
  return &e->original;
}

ChangeSet TClientDataSet::Delta() const {
  ChangeSet cs;
  cs.fields = FieldDefs();
  cs.rows.reserve(log_->live);
  for (const ChangeLog::Entry& e : log_->entries) {
    if (!e.live) continue;
    ChangeRow row;
    row.kind = e.kind;
    if (e.kind != ChangeKind::Delete) {
      int pos = positionOf(e.id);
      if (pos < 0) continue;
      row.values = records()[std::size_t(pos)].values.unpack();
    }
    if (e.kind != ChangeKind::Insert) row.original = e.original;
    if (e.kind == ChangeKind::Modify) {
      row.changed.resize(row.values.size());
      for (std::size_t i = 0; i < row.values.size(); ++i) row.changed[i] = !(row.values[i] == row.original[i]);
    }
    cs.rows.push_back(std::move(row));
  }
  return cs;
}

int TClientDataSet::ChangeCount() const { return int(log_->live); }

void TClientDataSet::MergeChangeLog() { log_->clear(); }

void TClientDataSet::CancelUpdates() {
  if (Active() && editing()) Cancel();
  if (log_->live == 0) {
    log_->clear();
    return;
  }
  std::int64_t keepId = currentId();
  std::vector<Record>& recs = records();

  // Modified records get their values as read; inserted ones are skipped when rebuilding.
  std::unordered_set<std::int64_t> inserted;
  std::vector<ChangeLog::Entry*> deleted;
  for (ChangeLog::Entry& e : log_->entries) {
    if (!e.live) continue;
    if (e.kind == ChangeKind::Insert) inserted.insert(e.id);
    else if (e.kind == ChangeKind::Modify) {
      int pos = positionOf(e.id);
      if (pos >= 0) recs[std::size_t(pos)].values = e.original;
    } else {
      deleted.push_back(&e);
    }
  }
  // Deleted records go back right after their anchor (a present or restored record), in the
  // order they were deleted; those without one go first.
  std::sort(deleted.begin(), deleted.end(), [](auto* a, auto* b) { return a->deletedSeq < b->deletedSeq; });
  std::unordered_map<std::int64_t, std::vector<std::size_t>> after;
  std::vector<std::size_t> front;
  for (std::size_t i = 0; i < deleted.size(); ++i) {
    if (deleted[i]->anchor < 0) front.push_back(i);
    else after[deleted[i]->anchor].push_back(i);
  }
  std::vector<Record> rebuilt;
  rebuilt.reserve(recs.size() + deleted.size());
  // Iterative walk: a long run of neighbours (records deleted from the last one backwards)
  // must not recurse.
  struct Task {
    bool output;
    bool restored;
    std::size_t index;
  };
  std::vector<Task> stack;
  auto idOf = [&](const Task& t) { return t.restored ? deleted[t.index]->id : recs[t.index].id; };
  auto visit = [&](Task t) {
    stack.push_back(t);
    while (!stack.empty()) {
      Task cur = stack.back();
      stack.pop_back();
      if (cur.output) {
        if (cur.restored) rebuilt.push_back(Record{deleted[cur.index]->id, deleted[cur.index]->original});
        else if (!inserted.count(recs[cur.index].id)) rebuilt.push_back(std::move(recs[cur.index]));
        continue;
      }
      // Pushed in reverse: itself, then the records anchored after it.
      if (auto it = after.find(idOf(cur)); it != after.end())
        for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) stack.push_back(Task{false, true, *r});
      stack.push_back(Task{true, cur.restored, cur.index});
    }
  };
  for (std::size_t i : front) visit(Task{false, true, i});
  for (std::size_t i = 0; i < recs.size(); ++i) visit(Task{false, false, i});
  recs = std::move(rebuilt);
  log_->clear();
  if (Active()) {
    refreshView(keepId);
    notify(&TDataLink::dataSetChanged);
  } else {
    recordsChanged();
  }
}

void TClientDataSet::EmptyDataSet() {
  checkBrowseMode();
  std::vector<Record>& recs = records();
  if (LogChanges) {
    // As if deleted one by one from the first: none has a preceding record left.
    for (const Record& r : recs) logDelete(r, -1);
  }
  recs.clear();
  releaseWireIfUnused();
  refreshView(-1);
  notify(&TDataLink::dataSetChanged);
}

void TClientDataSet::CreateDataSet() {
  std::vector<FieldDef> defs = createDefs_;
  if (createDefs_.empty())
    for (const FieldSettings& s : declaredFields())
      if (TField* f = FindField(s.name)) defs.push_back(f->Def());
  if (defs.empty()) defs = FieldDefs();
  if (defs.empty()) throw EDatabaseError(label() + ": no field definitions to create the data set from");
  std::vector<Row> none;
  checkContent(defs, none);
  Close();
  setContent(std::move(defs), std::vector<Row>{});
  log_->clear();
  Open();
}
