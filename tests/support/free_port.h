#pragma once
// A loopback port for a server a test starts next, as the kernel hands one out.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zp::testing {

/// A loopback port of the socket type (SOCK_STREAM or SOCK_DGRAM) that nothing listens on now:
/// bound, read back and closed again, for the server to take (or for a client to find closed).
inline uint16_t FreePort(int type = SOCK_STREAM) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace zp::testing
