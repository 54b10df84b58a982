// The client data set the screens edit: a data packet in memory with cursor, states, events,
// persistent fields, filter, bookmarks and a change log. No Qt here.
#pragma once

// Each piece of the data set has its own header; this one gathers them.
#include "frame/data/client_dataset.h"
#include "frame/data/data_set.h"
#include "frame/data/data_source.h"
#include "frame/data/field.h"
#include "frame/data/filter_parser.h"
#include "frame/data/row_store.h"
