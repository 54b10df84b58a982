// "Vnd08500.rdmParGeral" serves every page of the parameter screen and the bulk tools, so its
// methods are declared by area, one file each; the object itself is in rdm_par_geral.cpp.
#pragma once

#include "server/registry.h"

// General, branch, register and store parameters (rdm_par_geral_branch.cpp).
void defParGeralBranch(RemoteObject& obj);
// Clients, consumers, consumption rules, consumer types, taxes, products, fiscal parameters
// (rdm_par_geral_records.cpp).
void defParGeralRecords(RemoteObject& obj);
// The bulk tools: automatic tax registration, product change, minimum consumption
// (rdm_par_geral_bulk.cpp).
void defParGeralBulk(RemoteObject& obj);
