// The save pattern of every client data set that saves: each post or delete sends the change set
// to the server's "Set" + entity method at once.
#pragma once

#include <functional>
#include <string>

#include "frame/data/dataset.h"
#include "frame/net/net_connection.h"

// What a screen does when the server refuses a save (a conflict, the server unreachable): the
// local changes are already cancelled; it gets the server's text and tells the user (it may
// re-read the data first, so the message can say what the screen now shows).
using TSaveRefused = std::function<void(const std::string& serverText)>;

// When ChangeCount > 0: busy animation (kind 1) on; Delta; Call("Set" + entity, {delta});
// CheckResultServ; animation off; MergeChangeLog when LogChanges. On any exception: animation
// off, CancelUpdates, rethrow. With `refused`, a failure reply (or no answer at all) is not shown
// by CheckResultServ: after CancelUpdates `refused` runs with the text, then EServerError is
// raised (the screen's guard stays silent: `refused` told the user).
void SaveChanges(TClientDataSet& cds, TNetConnection& net, const std::string& entity, const TSaveRefused& refused = {});

// AfterPost and AfterDelete run SaveChanges; AfterCancel runs CancelUpdates. The data set and the
// connection must outlive the wiring (or have their events reassigned).
void WireSavePattern(TClientDataSet& cds, TNetConnection& net, std::string entity, TSaveRefused refused = {});
