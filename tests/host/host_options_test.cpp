/*
 * Checks how the host reads a server address and where it puts its data file by default, calling
 * the two functions directly with no host started.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/host_options.h"

TEST(HostOptions, ServerUrlIsHttpHostAndPortOnly) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"http://localhost:8080", true, "localhost", 8080},
      {"http://10.0.0.5:80/", true, "10.0.0.5", 80},
      {"http://[::1]:9000", true, "[::1]", 9000},
      {"https://host:443", false, "", 0},  // no TLS transport
      {"http://host", false, "", 0},       // port required
      {"http://host:0", false, "", 0},
      {"http://host:70000", false, "", 0},
      {"http://host:80/rpc", false, "", 0},
      {"http://us er@host:80", false, "", 0},
      {"host:80", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto a = parseServerUrl(c.url);
    // A refused address gives an empty optional, so the "" and 0 of the refused rows are not
    // compared.
    ASSERT_EQ(a.has_value(), c.ok);
    if (a) {
      EXPECT_EQ(a->host, c.host);
      EXPECT_EQ(a->port, c.port);
    }
  }
}

TEST(HostOptions, DefaultDataFileFollowsXdgDataHome) {
  setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(defaultDataFile(), "/tmp/xdg-test/vnd08500/vnd.db");
  // XDG_DATA_HOME takes precedence, so it has to go before the fallback below HOME can show.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(defaultDataFile(), "/home/someone/.local/share/vnd08500/vnd.db");
}
