#pragma once
// A region server in the test's own process, on ports the kernel picks (read them back from the
// server), silent.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/region_server.h"

namespace zp::test {

/// The shipped options but for free ports (0) and no log; bound to 127.0.0.1 as shipped.
inline server::ServerOptions TestServerOptions() {
  server::ServerOptions o;
  o.udp_port = 0;
  o.tcp_port = 0;
  o.log_level = server::LogLevel::kOff;
  return o;
}

/// Starts a region server; null, with the test failed on the server's reason, when it cannot.
inline std::unique_ptr<server::RegionServer> StartTestServer(
    const server::ServerOptions& o = TestServerOptions()) {
  std::string error;
  std::unique_ptr<server::RegionServer> s = server::RegionServer::Start(o, &error);
  [&] { ASSERT_TRUE(s) << error; }();
  return s;
}

}  // namespace zp::test
