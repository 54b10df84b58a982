/*
 * Opens the package library, asks its exported function for the package description and keeps it
 * only if its API version matches the host's.
 */
#include "host/package_loader.h"

#include <dlfcn.h>

bool PackageLoader::load(const std::string& path) {
  unload();
  path_ = path;
  // RTLD_NOW resolves the symbols here, so a missing function fails the load instead of a later
  // call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "cannot load " + path;
    return false;
  }
  auto fn = reinterpret_cast<VndPackageFn>(dlsym(handle_, kVndPackageSymbol));
  const vnd::VndPackage* p = fn ? fn() : nullptr;
  if (!p || p->apiVersion != vnd::kPackageApiVersion) {
    error_ = path + ": not a screen package of this version";
    unload();
    return false;
  }
  package_ = p;
  return true;
}

void PackageLoader::unload() {
  // The description belongs to the library, so the pointer is dropped before dlclose; calling this
  // with nothing loaded does nothing.
  package_ = nullptr;
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}
