// The entry point named by --open: "NAME" (the menu's arguments, or none) or "NAME:ARG1,ARG2,..."
// with each argument of the entry's kind in order.
#pragma once

#include <functional>
#include <string>

#include "Pkg_vnd08500/package_api.h"

// The menu's arguments for an entry, when the menu has it.
using MenuArgsLookup = std::function<bool(const std::string& name, vnd::PkgArgs& args)>;

// False with a Portuguese `error` when the entry is unknown, the arguments do not fit it, or it
// takes objects only its calling screen can give.
bool parseOpenEntry(const vnd::VndPackage& pkg, const std::string& spec, const MenuArgsLookup& menuArgs,
                    std::string& name, vnd::PkgArgs& args, std::string& error);
