#pragma once
// How both ends of the UDP transport tell a lost peer from a live one on a bad wire.
//
// ENet gives a peer up once one reliable command has gone unacknowledged for long enough, and it
// doubles that command's resend interval each time, with no cap: on a lossy wire one unlucky
// command ends a session whose other traffic arrives all along. So a connected peer is kept on
// our own rule instead: it is lost once nothing at all (no datagram ENet would take as the
// peer's) has come from it for the time-out. ENet's own give-up is pushed far past that, and the
// resend interval of a sent command is capped, so that a command that was unlucky a few times
// is tried again soon and the ordered stream behind it does not wait for tens of seconds. ENet
// still pings a peer it has heard nothing from for half a second, so a quiet peer is heard.
#include <enet/enet.h>
#include <enet/time.h>

namespace zp::net {

/// ENet's own give-up (its minimum and maximum time-out) for a peer that our silence rule of
/// `timeout_ms` watches: far enough out that the silence rule always comes first.
inline enet_uint32 EnetGiveUpMs(int timeout_ms) {
  return static_cast<enet_uint32>(timeout_ms) * 8 + 30000;
}

/// Hands a connected peer's liveness to the silence rule (see above).
inline void WatchSilence(ENetPeer* peer, int timeout_ms) {
  enet_peer_timeout(peer, 0, EnetGiveUpMs(timeout_ms), EnetGiveUpMs(timeout_ms));
}

/// The longest a sent reliable command waits before it is sent again: a quarter of the time-out,
/// at most a second, and never below two round trips.
inline enet_uint32 ResendCapMs(const ENetPeer* peer, int timeout_ms) {
  enet_uint32 cap = static_cast<enet_uint32>(timeout_ms / 4);
  if (cap > 1000) cap = 1000;
  if (cap < 2 * peer->roundTripTime) cap = 2 * peer->roundTripTime;
  return cap;
}

/// Caps the resend interval of every command sent to the peer and not yet acknowledged (ENet
/// doubles it on each resend), and brings the peer's next resend check forward to match.
inline void CapResendIntervals(ENetPeer* peer, int timeout_ms) {
  ENetList* sent = &peer->sentReliableCommands;
  if (enet_list_empty(sent)) return;
  const enet_uint32 cap = ResendCapMs(peer, timeout_ms);
  bool capped = false;
  for (ENetListIterator it = enet_list_begin(sent); it != enet_list_end(sent);
       it = enet_list_next(it)) {
    auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
    if (command->roundTripTimeout > cap) {
      command->roundTripTimeout = cap;
      capped = true;
    }
  }
  if (!capped) return;
  // ENet looks at its sent commands again once the first one's interval has passed.
  const auto* first = reinterpret_cast<const ENetOutgoingCommand*>(enet_list_front(sent));
  enet_uint32 due = first->sentTime + first->roundTripTimeout;
  if (ENET_TIME_LESS(due, peer->nextTimeout)) peer->nextTimeout = due;
}

/// The peer of `host` that the datagram just received (host->receivedData, from
/// host->receivedAddress) comes from, by the checks ENet makes before it takes one (slot in
/// use, the peer's address, its session); null for a connect or anything ENet would drop.
inline ENetPeer* SenderOf(ENetHost* host) {
  if (host->receivedDataLength < 2) return nullptr;
  const uint8_t* data = host->receivedData;
  const auto header = static_cast<enet_uint16>(data[0] << 8 | data[1]);
  const enet_uint16 id = header & ENET_PROTOCOL_MAXIMUM_PEER_ID;
  const enet_uint16 session =
      (header & ENET_PROTOCOL_HEADER_SESSION_MASK) >> ENET_PROTOCOL_HEADER_SESSION_SHIFT;
  if (id == ENET_PROTOCOL_MAXIMUM_PEER_ID || id >= host->peerCount) return nullptr;
  ENetPeer* peer = &host->peers[id];
  if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->state == ENET_PEER_STATE_ZOMBIE)
    return nullptr;
  if (host->receivedAddress.host != peer->address.host ||
      host->receivedAddress.port != peer->address.port)
    return nullptr;
  if (peer->outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID && session != peer->incomingSessionID)
    return nullptr;
  return peer;
}

/// Milliseconds since `heard` (ENet's clock, as in host->serviceTime).
inline enet_uint32 SilentFor(enet_uint32 heard) {
  const enet_uint32 now = enet_time_get();
  return ENET_TIME_DIFFERENCE(now, heard);
}

}  // namespace zp::net
