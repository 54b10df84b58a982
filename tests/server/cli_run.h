// Runs the vnd-server executable (VND_SERVER_EXE) as an administrator does, keeping its exit code,
// standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CliRun {
  int exitCode;
  std::string out, err;
};

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline CliRun run(const std::vector<std::string>& args) {
  const std::string errFile = ::testing::TempDir() + "/vnd-cli-stderr-" + std::to_string(getpid());
  // A program that should have ended but serves on is stopped instead of holding the test.
  std::string cmd = "timeout 60 " + quote(VND_SERVER_EXE);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>" + quote(errFile);
  CliRun r{};
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = pclose(p);
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(errFile);
  std::stringstream ss;
  ss << e.rdbuf();
  r.err = ss.str();
  std::filesystem::remove(errFile);
  return r;
}

}  // namespace
