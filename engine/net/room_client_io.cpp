// The client's I/O thread: it owns the transport, runs the commands the main thread queues
// (connect, send, close) and hands every transport event back through the inbox. Nothing here
// touches the client's state or callbacks; those stay on the main thread (room_client.cpp).
#include <algorithm>
#include <chrono>

#include "engine/net/room_client.h"

namespace zp::net {

void RoomClient::Push(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  wake_.notify_all();
}

void RoomClient::SendFrame(const Frame& frame) {
  Command c;
  c.type = Command::Type::kSend;
  c.frame = Encode(frame);
  Push(std::move(c));
}

void RoomClient::IoLoop() {
  std::unique_ptr<ClientTransport> transport;
  std::vector<TransportEvent> events;
  // A graceful close waits for the server's goodbye, but not longer than this.
  const auto kCloseGrace = std::chrono::milliseconds(1000);
  bool closing = false;
  uint64_t generation = 0;  // connects done; every event is stamped with its connection's
  std::chrono::steady_clock::time_point close_deadline{};
  // A connect not answered by then (the server's first frame: its welcome, or a refusal)
  // fails, whatever the transport's own rule would wait.
  bool connecting = false;
  bool handshake_done = false;  // the transport connected meanwhile
  std::chrono::steady_clock::time_point connect_deadline{};
  int connect_timeout_ms = 0;
  while (!stop_) {
    std::deque<Command> commands;
    {
      std::unique_lock lock(mutex_);
      if (!transport && commands_.empty()) wake_.wait_for(lock, std::chrono::milliseconds(50));
      if (!frozen_) commands.swap(commands_);
    }
    if (frozen_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    for (auto& c : commands) {
      switch (c.type) {
        case Command::Type::kConnect: {
          closing = false;
          if (transport) {
            std::lock_guard lock(traffic_mutex_);
            traffic_done_ = traffic_done_ + transport->Traffic();
            traffic_now_ = {};
          }
          transport = MakeClientTransport(c.kind, c.timeout_ms);
          // A redirect leaves the old server here (its transport's end says goodbye); what the
          // new connection reports carries a new generation.
          ++generation;
          std::string error;
          connecting = c.connect_timeout_ms > 0;
          handshake_done = false;
          connect_timeout_ms = c.connect_timeout_ms;
          connect_deadline =
              std::chrono::steady_clock::now() + std::chrono::milliseconds(c.connect_timeout_ms);
          if (!transport->Connect(c.host, c.port, &error)) {
            transport.reset();
            connecting = false;
            Inbound in;
            in.generation = generation;
            in.event = {TransportEvent::Type::kDisconnected, {}, error, false};
            std::lock_guard lock(mutex_);
            inbox_.push_back(std::move(in));
          }
          break;
        }
        case Command::Type::kSend:
          if (transport) transport->Send(std::move(c.frame));
          break;
        case Command::Type::kClose:
          if (transport) {
            transport->Close();
            closing = true;
            close_deadline = std::chrono::steady_clock::now() + kCloseGrace;
          }
          break;
      }
    }
    if (!transport) continue;
    events.clear();
    transport->Poll(std::max(1, settings_.io_poll_ms), events);
    {
      std::lock_guard lock(traffic_mutex_);
      traffic_now_ = transport->Traffic();
    }
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      for (auto& e : events) {
        ended = ended || e.type == TransportEvent::Type::kDisconnected;
        if (e.type == TransportEvent::Type::kConnected) handshake_done = true;
        if (e.type == TransportEvent::Type::kFrame) connecting = false;
        Inbound in;
        in.generation = generation;
        in.event = std::move(e);
        inbox_.push_back(std::move(in));
      }
    }
    if (!ended && connecting && std::chrono::steady_clock::now() > connect_deadline) {
      ended = true;
      Inbound in;
      in.generation = generation;
      in.event = {TransportEvent::Type::kDisconnected,
                  {},
                  std::string(handshake_done ? "could not connect: no welcome within "
                                             : "could not connect: no answer within ") +
                      std::to_string(connect_timeout_ms) + " ms",
                  true};
      std::lock_guard lock(mutex_);
      inbox_.push_back(std::move(in));
    }
    if (!ended && closing && std::chrono::steady_clock::now() > close_deadline) {
      // The server did not answer the goodbye: end the session here.
      ended = true;
      Inbound in;
      in.generation = generation;
      in.event = {TransportEvent::Type::kDisconnected, {}, "closed", false};
      std::lock_guard lock(mutex_);
      inbox_.push_back(std::move(in));
    }
    if (ended) {
      {
        std::lock_guard lock(traffic_mutex_);
        traffic_done_ = traffic_done_ + transport->Traffic();
        traffic_now_ = {};
      }
      transport.reset();
      closing = false;
      connecting = false;
    }
  }
  if (transport && transport->Connected()) {
    transport->Close();
    for (int i = 0; i < 50 && transport->Connected(); ++i) {
      events.clear();
      transport->Poll(2, events);
    }
  }
}

}  // namespace zp::net
