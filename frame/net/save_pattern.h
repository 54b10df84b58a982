// The save pattern of every client data set that saves: each post or delete sends the change set
// to the server's "Set" + entity method at once.
#pragma once

#include <string>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"

// When ChangeCount > 0: busy animation (kind 1) on; Delta; Call("Set" + entity, {delta});
// CheckResultServ; animation off; MergeChangeLog when LogChanges. On any exception: animation
// off, CancelUpdates, rethrow.
void SaveChanges(TClientDataSet& cds, TNetConnection& net, const std::string& entity);

// AfterPost and AfterDelete run SaveChanges; AfterCancel runs CancelUpdates. The data set and the
// connection must outlive the wiring (or have their events reassigned).
void WireSavePattern(TClientDataSet& cds, TNetConnection& net, std::string entity);
