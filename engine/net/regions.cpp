/*
 * Builds region tables, on loopback or from a settings text, and measures the round trip to the
 * enabled regions. Regions are measured one after another, each over a transport of its own:
 * PingOne sends numbered pings, the next only after the last was answered, and keeps the smallest
 * time.
 */
#include "engine/net/regions.h"

#include <chrono>
#include <climits>
#include <sstream>

#include "engine/net/protocol.h"

namespace zp::net {

RegionTable RegionTable::Local(uint16_t udp_port, uint16_t tcp_port) {
  RegionTable table;
  for (const auto& code : kRegionCodes)
    table.regions.push_back({code, "127.0.0.1", udp_port, tcp_port});
  return table;
}

bool RegionTable::Parse(const std::string& text, RegionTable* out) {
  RegionTable table;
  std::stringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    auto eq = entry.find('=');
    // The ports are split off from the right, so a host may contain colons itself:
    // "us=::1:7350:7351" gives host "::1".
    auto c2 = entry.rfind(':');
    // With c2 at 0, c2 - 1 would wrap and make rfind search the whole entry.
    auto c1 = c2 == std::string::npos || c2 == 0 ? std::string::npos : entry.rfind(':', c2 - 1);
    if (eq == std::string::npos || eq == 0 || c1 == std::string::npos || c1 < eq) return false;
    RegionAddress r;
    r.code = entry.substr(0, eq);
    r.host = entry.substr(eq + 1, c1 - eq - 1);
    // std::stoi throws on text that is no number or doesn't fit an int; both become a plain false.
    try {
      size_t used = 0;
      int udp = std::stoi(entry.substr(c1 + 1, c2 - c1 - 1), &used);
      int tcp = std::stoi(entry.substr(c2 + 1), &used);
      if (udp <= 0 || udp > 65535 || tcp <= 0 || tcp > 65535 || r.host.empty()) return false;
      r.udp_port = static_cast<uint16_t>(udp);
      r.tcp_port = static_cast<uint16_t>(tcp);
    } catch (...) {
      return false;
    }
    table.regions.push_back(r);
  }
  // An empty text has no entries and fails. The table is handed over only after this check, so a
  // failed parse leaves *out untouched.
  if (table.regions.empty()) return false;
  *out = std::move(table);
  return true;
}

const RegionAddress* RegionTable::Find(const std::string& code) const {
  // The first entry wins on duplicate codes. The pointer goes into regions and is invalid once
  // that vector reallocates.
  for (const auto& r : regions)
    if (r.code == code) return &r;
  return nullptr;
}

namespace {

using Clock = std::chrono::steady_clock;

int32_t PingOne(const RegionAddress& region, TransportKind kind, int samples, int timeout_ms) {
  auto transport = MakeClientTransport(kind, timeout_ms);
  std::string error;
  if (!transport->Connect(region.host, region.Port(kind), &error)) return INT32_MAX;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<TransportEvent> events;
  int32_t best = INT32_MAX;
  int sent = 0;
  Clock::time_point sent_at;
  bool waiting = false;
  while (Clock::now() < deadline && sent <= samples) {
    events.clear();
    transport->Poll(1, events);
    for (auto& e : events) {
      if (e.type == TransportEvent::Type::kDisconnected) return best;
      if (e.type == TransportEvent::Type::kFrame) {
        auto d = Decode(e.frame);
        auto* pong = d.frame ? std::get_if<Pong>(&*d.frame) : nullptr;
        // The token must be that of the ping in flight, so a stale or repeated pong can't distort
        // the time.
        if (pong && waiting && pong->token == static_cast<uint32_t>(sent)) {
          auto rtt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent_at);
          // Rounds up to whole milliseconds: 1200 us counts as 2 ms.
          best = std::min<int32_t>(best, static_cast<int32_t>((rtt.count() + 999) / 1000));
          waiting = false;
        }
      }
    }
    if (transport->Connected() && !waiting) {
      // Reached with nothing in flight, so the last sample has been answered.
      if (sent == samples) break;
      ++sent;
      sent_at = Clock::now();
      waiting = true;
      transport->Send(EncodeFrame(Ping{static_cast<uint32_t>(sent)}));
    }
  }
  transport->Close();
  events.clear();
  // Keeps polling so the close can complete, but at most 20 times, so a silent server can't hold
  // up the next region.
  for (int i = 0; i < 20 && transport->Connected(); ++i) transport->Poll(1, events);
  return best;
}

}  // namespace

std::vector<RegionPing> PingRegions(const RegionTable& table, TransportKind kind, int samples,
                                    int timeout_ms) {
  std::vector<RegionPing> out;
  for (const auto& region : table.regions) {
    if (!region.enabled) continue;
    out.push_back({region.code, PingOne(region, kind, samples, timeout_ms)});
  }
  return out;
}

}  // namespace zp::net
