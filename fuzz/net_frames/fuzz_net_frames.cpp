// libFuzzer target for the region server's input side. The input is a script of frames from four
// sessions: each step is one byte naming the session (low two bits), a 16-bit little-endian
// length and that many bytes of frame. Every frame goes through the strict decoder and then to
// the server's hub, as the transports would hand it over. Nothing may crash, leak or hang; a
// frame that decodes must encode back to the same bytes. A call gets its session's secret.
#include <cstdlib>
#include <span>

#include "engine/net/protocol.h"
#include "server/hub.h"

namespace {

class NullLinks : public zp::server::Links {
 public:
  void Send(zp::server::SessionId, const std::vector<uint8_t>& frame) override {
    // What the server sends must always decode.
    if (!zp::net::Decode(frame).frame) std::abort();
  }
  void Close(zp::server::SessionId) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  server::ServerOptions options;
  options.log_level = server::LogLevel::kOff;
  options.max_cached_calls = 8;
  server::Logger log(options.log_level);
  NullLinks links;
  server::InMemoryRoomDirectory directory;
  server::Hub hub(options, log, links, directory);
  for (server::SessionId id = 1; id <= 4; ++id) hub.OnConnect(id, net::TransportKind::kUdp, "fuzz");

  size_t pos = 0;
  while (pos + 3 <= size) {
    server::SessionId id = 1 + (data[pos] & 3);
    size_t n = data[pos + 1] | (size_t(data[pos + 2]) << 8);
    pos += 3;
    n = std::min(n, size - pos);
    std::span<const uint8_t> frame(data + pos, n);
    pos += n;
    net::DecodeResult d = net::Decode(frame);
    if (d.frame && net::Encode(*d.frame) != std::vector<uint8_t>(frame.begin(), frame.end()))
      std::abort();
    if (data[pos - n - 3] & 0x80) {
      hub.OnDisconnect(id, "fuzz");
      hub.OnConnect(id, net::TransportKind::kTcp, "fuzz");
    }
    if (d.frame && std::holds_alternative<net::Call>(*d.frame)) {
      // Calls carry the session's secret from its Welcome, which the input cannot know: put it
      // in, so that the relay stays reachable.
      auto call = std::get<net::Call>(*d.frame);
      call.secret = hub.SecretOf(id);
      hub.OnFrame(id, net::EncodeFrame(call));
      continue;
    }
    hub.OnFrame(id, frame);
  }
  return 0;
}
