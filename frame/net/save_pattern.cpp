#include "frame/net/save_pattern.h"

#include "frame/data/busy.h"

void SaveChanges(TClientDataSet& cds, TNetConnection& net, const std::string& entity, const TSaveRefused& refused) {
  if (cds.ChangeCount() <= 0) return;
  bool busy = true, cancelled = false;
  ActiveShowAvi(1);
  try {
    RpcArgs args;
    args.emplace_back(cds.Delta());
    RpcReply reply;
    try {
      reply = net.Call("Set" + entity, std::move(args));
    } catch (const ENetError& e) {
      if (!refused) throw;
      reply = RpcReply::failure(e.what());  // the server did not answer: refused all the same
    }
    if (!reply.ok && refused) {
      busy = false;
      DeactiveShowAvi();
      cds.CancelUpdates();
      cancelled = true;
      refused(reply.error);
      throw EServerError(reply.error, true);  // `refused` told the user
    }
    CheckResultServ(std::move(reply), true, 0);
    busy = false;
    DeactiveShowAvi();
    if (cds.LogChanges) cds.MergeChangeLog();
  } catch (...) {
    if (busy) DeactiveShowAvi();
    // After a refusal the data set may hold what was re-read: nothing of that is to cancel.
    if (!cancelled) cds.CancelUpdates();
    throw;
  }
}

void WireSavePattern(TClientDataSet& cds, TNetConnection& net, std::string entity, TSaveRefused refused) {
  auto save = [&cds, &net, entity, refused = std::move(refused)](TDataSet&) { SaveChanges(cds, net, entity, refused); };
  cds.AfterPost = save;
  cds.AfterDelete = save;
  cds.AfterCancel = [&cds](TDataSet&) { cds.CancelUpdates(); };
}
