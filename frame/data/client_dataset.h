// The data set the screens load from server packets, with the change log sent back (Delta).
#pragma once

#include <memory>
#include <vector>

#include "frame/data/data_set.h"
#include "frame/data/packet.h"

class TClientDataSet : public TDataSet {
 public:
  explicit TClientDataSet(std::string name = {});
  ~TClientDataSet() override;

  void Open() override;  // reopens the content kept by Close(); EDatabaseError when never loaded
  // Load: replaces the whole content, clears the change log, opens, fires AfterOpen then
  // AfterScroll. Declared field settings are applied; a declared field that the packet lacks is
  // an EDatabaseError.
  void setData(DataPacket packet);
  // The same from the wire form, packing each record straight from its bytes.
  void setData(WirePacket packet);
  DataPacket Data() const;  // the current records (visible or not)
  ChangeSet Delta() const;  // net changes since the last merge
  int ChangeCount() const;
  bool LogChanges = true;  // when false, changes are not logged
  void MergeChangeLog();   // current records become the original ones
  void CancelUpdates();    // every record back to its original value; log cleared
  void EmptyDataSet();     // removes every record (logged as deletes when logging)
  void CreateDataSet();    // opens an empty data set with the declared FieldDefs
  std::vector<FieldDef>& FieldDefsForCreate() { return createDefs_; }

 protected:
  void recordInserted(const Record& rec) override;
  void recordModified(const Record& before, const Record& after) override;
  void recordDeleted(const Record& rec, std::size_t pos) override;
  const Row* originalValues(std::int64_t id, bool& inserted) const override;

 private:
  void logDelete(const Record& rec, std::int64_t anchor);
  std::vector<FieldDef> createDefs_;
  struct ChangeLog;
  std::unique_ptr<ChangeLog> log_;
};
