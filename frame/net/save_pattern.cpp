#include "frame/net/save_pattern.h"

#include "frame/data/busy.h"

void SaveChanges(TClientDataSet& cds, TNetConnection& net, const std::string& entity) {
  if (cds.ChangeCount() <= 0) return;
  bool busy = true;
  ActiveShowAvi(1);
  try {
    RpcArgs args;
    args.emplace_back(cds.Delta());
    CheckResultServ(net.Call("Set" + entity, std::move(args)), true, 0);
    busy = false;
    DeactiveShowAvi();
    if (cds.LogChanges) cds.MergeChangeLog();
  } catch (...) {
    if (busy) DeactiveShowAvi();
    cds.CancelUpdates();
    throw;
  }
}

void WireSavePattern(TClientDataSet& cds, TNetConnection& net, std::string entity) {
  auto save = [&cds, &net, entity](TDataSet&) { SaveChanges(cds, net, entity); };
  cds.AfterPost = save;
  cds.AfterDelete = save;
  cds.AfterCancel = [&cds](TDataSet&) { cds.CancelUpdates(); };
}
