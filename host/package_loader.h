// Loads the screen package with dlopen and unloads it on destruction (the package's units
// finalise then).
#pragma once

#include <string>

#include "Pkg_vnd08500/package_api.h"

class PackageLoader {
 public:
  PackageLoader() = default;
  ~PackageLoader() { unload(); }
  PackageLoader(const PackageLoader&) = delete;
  PackageLoader& operator=(const PackageLoader&) = delete;

  // False with error() set when the file cannot be loaded or is not a screen package.
  bool load(const std::string& path);
  void unload();

  const vnd::VndPackage* package() const { return package_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  void* handle_ = nullptr;
  const vnd::VndPackage* package_ = nullptr;
  std::string error_, path_;
};
