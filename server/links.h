#pragma once
// How the server's logic reaches its sessions, whatever transport carries them.
#include <cstdint>
#include <vector>

namespace zp::server {

/// Identifies one connected session for the server's lifetime; never reused.
using SessionId = uint64_t;

class Links {
 public:
  virtual ~Links() = default;
  /// Queues one frame to the session.
  virtual void Send(SessionId id, const std::vector<uint8_t>& frame) = 0;
  /// Queues one frame to each session (one shared copy where the transport allows).
  virtual void SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame) {
    for (SessionId id : ids) Send(id, frame);
  }
  /// Ends the session once its queued frames are out; no disconnect is reported for it.
  virtual void Close(SessionId id) = 0;
};

}  // namespace zp::server
