#pragma once
// How a headless bot gets into a room when the first try fails: which failures another try can
// mend (a full server, a server not up yet or restarting, a lost session, a join that got no
// answer) and which it cannot (a refusal that names the client itself: its protocol, its
// application id, its user id, its region), and how long it waits before the next try (a
// doubling back-off with jitter, so bots started together do not come back together), within a
// bound of tries and of time.
#include <cstdint>
#include <random>
#include <string>

#include "engine/net/protocol.h"
#include "engine/net/room_client.h"

namespace zp_app {

struct RetryPolicy {
  int tries = 1;                 ///< connects and joins in all, the first included (1: no retry)
  double give_up_seconds = 120;  ///< no new try once the failures have gone on this long
  double first_delay = 1;        ///< the wait before the second try, doubled for each further one
  double max_delay = 15;         ///< the longest wait between two tries
};

/// What the last try ran into: the stage ("connect", "join", "lost": the session ended in the
/// room before the match began), the reason in words, and whether another try cannot help.
struct BootFailure {
  std::string stage;
  std::string why;
  bool lasting = false;
};

/// A refusal another try of the same client cannot change.
bool LastingRefusal(zp::net::ErrorCode code);

/// The failure of a connect, from how the client's session ended.
BootFailure ConnectFailure(zp::net::DisconnectCause cause, zp::net::ErrorCode refusal,
                           const std::string& reason);

/// The wait before try `failures + 1`: first_delay * 2^(failures-1), at most max_delay, of which
/// a random part (up to half) is left out.
double RetryDelay(const RetryPolicy& p, int failures, std::mt19937& random);

/// A generator for the jitter that differs between processes started at once with one seed.
std::mt19937 JitterSource();

}  // namespace zp_app
