/*
 * Turns connection events and raw frames into session, room and directory changes for the regions
 * served here. A frame enters at OnFrame, where calls of a session in a room are relayed straight
 * from their bytes; the others are decoded, checked against the phase table by Dispatch and handed
 * to the matching On overload. Lobby statistics, room claims and random joins wait for a directory
 * answer: the session is marked waiting, its further frames are held, and Resume finishes the step
 * and replays them. Sessions are erased by Forget or CloseAll, after leaving their room, so that
 * room, address and directory counts stay in step. Tick has to be called regularly for hello
 * time-outs to take effect.
 */
#include "server/hub.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <random>

namespace zp::server {

using net::ErrorCode;
using net::FrameType;
using net::Operation;

namespace {

// Zero is never returned, because SecretOf uses 0 for "no secret". A failed or short read, or a
// drawn 0, goes on to the generator below.
uint64_t NewSecret() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v) && v != 0) return v;
  // No entropy from the kernel: a seeded generator still keeps off-path guessers out of reach.
  static std::mt19937_64 fallback(std::random_device{}());
  // Setting the lowest bit keeps the result from being 0, at the cost of one random bit.
  return fallback() | 1;
}

// Dividing by 1000.0 keeps fractions and {:g} drops trailing zeros: 5000 gives "5 s", 1500 gives
// "1.5 s".
std::string Seconds(int ms) {
  return fmt::format("{:g} s", ms / 1000.0);
}

}  // namespace

// Takes one token if there is one, after adding what the time since the last call has earned. With
// rate 10 and burst 20, an empty bucket asked again after 250 ms holds 2.5 tokens: two calls pass,
// the third finds 0.5 and is refused.
bool TokenBucket::Take(TimePoint now, double rate, double burst) {
  // A default time point marks a bucket not used yet, which starts full, so a new session has its
  // whole burst at once.
  if (refilled == TimePoint{}) {
    tokens = burst;
  } else {
    double elapsed = std::chrono::duration<double>(now - refilled).count();
    // A time earlier than the last one adds nothing instead of taking tokens away, and a long
    // pause fills the bucket no further than the burst.
    tokens = std::min(burst, tokens + std::max(0.0, elapsed) * rate);
  }
  // Moved on even when the call is refused: the fraction earned so far is already in tokens, and
  // leaving the old time would count it twice.
  refilled = now;
  if (tokens < 1) return false;
  tokens -= 1;
  return true;
}

std::string AddressOf(const std::string& peer) {
  auto colon = peer.rfind(':');
  return colon == std::string::npos ? peer : peer.substr(0, colon);
}

// ---- the phase table ----

// What each client frame may do in each phase. A frame its phase does not accept is refused:
// before the hello always by dropping the session ("hello first"), later as the rule says, by
// dropping the session or by an OpFailed of the rule's operation.
struct Hub::FrameRule {
  FrameType type;
  // Indexed directly by the session's phase, so the columns have to stay in the order of the phase
  // values.
  std::array<bool, kPhaseCount> accepted;  ///< kNew, kMaster, kLobby, kRoom
  bool drop;                               ///< refused by dropping the session
  // Not read for a rule that drops or that accepts its frame in every phase; the hello and ping
  // rows hold kCall just to fill the field.
  Operation op;                            ///< else refused by OpFailed(op)
  const char* refusal;
};

// Finds the row of a frame type, or nullptr if it has none, which Dispatch takes as a frame only a
// server sends. A new client frame needs a row here as well as an On overload. kJoinRoom names
// kJoinRandom as its operation, so both kinds of join fail under the same one.
const Hub::FrameRule* Hub::RuleFor(FrameType type) {
  //                                 new    master lobby  room
  static const FrameRule kRules[] = {
      {FrameType::kHello, {true, false, false, false}, true, Operation::kCall, "second hello"},
      {FrameType::kPing, {true, true, true, true}, false, Operation::kCall, ""},
      {FrameType::kJoinLobby,
       {false, true, false, false},
       false,
       Operation::kJoinLobby,
       "not on the master"},
      {FrameType::kCreateRoom,
       {false, true, true, false},
       false,
       Operation::kCreateRoom,
       "already in a room"},
      {FrameType::kJoinRandom,
       {false, true, true, false},
       false,
       Operation::kJoinRandom,
       "already in a room"},
      {FrameType::kJoinRoom,
       {false, true, true, false},
       false,
       Operation::kJoinRandom,
       "already in a room"},
      {FrameType::kLeaveRoom,
       {false, false, false, true},
       false,
       Operation::kLeaveRoom,
       "not in a room"},
      {FrameType::kSetRoomFlags,
       {false, false, false, true},
       false,
       Operation::kSetRoomFlags,
       "not in a room"},
      {FrameType::kCall, {false, false, false, true}, false, Operation::kCall, "not in a room"},
  };
  for (const auto& rule : kRules)
    if (rule.type == type) return &rule;
  return nullptr;
}

// The phase check here is what lets the handlers do without their own: On(SetRoomFlags) and OnCall
// use s.room unchecked, which holds because their frames are accepted in kRoom alone. The session
// may be gone when this returns, since a handler can drop it.
void Hub::Dispatch(Session& s, const net::Frame& frame) {
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        const FrameRule* rule = RuleFor(T::kType);
        if (!rule) return Drop(s, ErrorCode::kMalformedFrame, "server frame sent by a client");
        if (!rule->accepted[s.phase]) {
          // Tested before the rule's own refusal, so a new session that sends, say, a join is
          // dropped rather than answered with OpFailed.
          if (s.phase == kNew) return Drop(s, ErrorCode::kNotAllowedInState, "hello first");
          if (rule->drop) return Drop(s, ErrorCode::kNotAllowedInState, rule->refusal);
          return Fail(s, rule->op, ErrorCode::kNotAllowedInState, rule->refusal);
        }
        // The overloads for client frames win over the template, which takes the remaining types
        // of the variant.
        On(s, f);
      },
      frame);
}

// ---- sessions ----

Hub::Hub(const ServerOptions& options, Logger& log, Links& links, RoomDirectory& directory)
    : options_(options),
      clock_(options.clock ? *options.clock : SteadyClock::Get()),
      log_(log),
      links_(links),
      directory_(directory) {
  // Makes an empty entry for each served region. A hello for a region without one is refused, so
  // the later regions_.at(s.hello.region) calls find theirs.
  for (const auto& code : options_.regions) regions_[code];
}

Hub::~Hub() = default;

size_t Hub::Rooms(const std::string& region) const {
  auto it = regions_.find(region);
  return it == regions_.end() ? 0 : it->second.rooms.size();
}

size_t Hub::TotalRooms() const {
  size_t n = 0;
  for (const auto& [code, r] : regions_) n += r.rooms.size();
  return n;
}

// Gives 0 both for an unknown session and for one before its hello; a real secret is never 0, so
// the two cannot be mistaken for one.
uint64_t Hub::SecretOf(SessionId id) const {
  auto it = sessions_.find(id);
  return it == sessions_.end() || it->second.phase == kNew ? 0 : it->second.secret;
}

std::string Hub::Who(const Session& s) const {
  std::string who = "session " + std::to_string(s.id) + " (" + s.peer +
                    (s.kind == net::TransportKind::kTcp ? " tcp" : " udp");
  if (!s.hello.user_id.empty()) who += " user " + s.hello.user_id;
  return who + ")";
}

// Adds the number of lines left out before this one and starts that count again. It asks neither
// the log level nor a rate, so the level has to be tested first, or the count would be spent on a
// line that is not written.
void Hub::WriteNote(Session& s, LogLevel level, std::string line) {
  if (s.log_suppressed > 0) {
    line += fmt::format(" ({} earlier lines about this session left out)", s.log_suppressed);
    s.log_suppressed = 0;
  }
  log_.Write(level, line);
}

// Admits a connection or refuses it with a reason. A limit of 0 per address means no limit, while
// max_clients has no such exception. A refused connection gets no session, so later events for its
// id find nothing and return.
bool Hub::OnConnect(SessionId id, net::TransportKind kind, const std::string& peer) {
  Session s;
  s.id = id;
  s.kind = kind;
  s.peer = peer;
  s.address = AddressOf(peer);
  // The lookup adds an entry for an address not seen before; the refusal below has to take it out
  // again.
  const AddressUse& use = addresses_[s.address];
  ErrorCode code = ErrorCode::kOk;
  std::string reason;
  if (sessions_.size() >= options_.max_clients) {
    code = ErrorCode::kServerFull;
    reason = "server full";
  } else if (options_.max_sessions_per_address &&
             use.sessions >= options_.max_sessions_per_address) {
    code = ErrorCode::kAddressLimit;
    reason = "too many sessions from " + s.address;
  } else if (options_.max_pending_per_address && use.pending >= options_.max_pending_per_address) {
    code = ErrorCode::kAddressLimit;
    reason = "too many connections from " + s.address + " waiting for their hello";
  }
  if (code != ErrorCode::kOk) {
    // Reached with both counts at 0 when a full server refuses a new address. Without the erase,
    // each such address would leave an entry behind for good.
    if (use.sessions == 0 && use.rooms == 0) addresses_.erase(s.address);
    uint64_t n = refusals_.Add(code);
    if (log_.Enabled(LogLevel::kWarn)) {
      // Refused connections have no session to hold a bucket, so they share this one. The refusal
      // is counted above in any case, whether or not its line is written.
      if (connect_log_.Take(Now(), options_.log_lines_per_second, options_.log_burst)) {
        std::string more = connect_log_suppressed_
                               ? fmt::format(" ({} like it left out)", connect_log_suppressed_)
                               : "";
        connect_log_suppressed_ = 0;
        log_.Warn("refused {}: {} ({} clients; refusal {}){}", Who(s), reason, sessions_.size(), n,
                  more);
      } else {
        ++connect_log_suppressed_;
      }
    }
    links_.Send(id, net::EncodeFrame(net::Refused{code, reason}));
    links_.Close(id);
    return false;
  }
  // A new session counts twice, as open and as pending. The pending count is given back by its
  // hello, or by Forget if it goes before that.
  AddressUse& counts = addresses_[s.address];
  ++counts.sessions;
  ++counts.pending;
  // The local session is moved from here, so the lines below use the stored one.
  Session& stored = sessions_[id] = std::move(s);
  // The deadline is not taken out when the hello comes or the session goes; Tick passes over such
  // entries when they fall due. A time-out of 0 or less sets no deadline.
  if (options_.hello_timeout_ms > 0)
    hello_deadlines_.emplace(Now() + Millis(options_.hello_timeout_ms), id);
  Note(stored, LogLevel::kInfo, "connected {}", Who(stored));
  return true;
}

void Hub::Tick() {
  TimePoint now = Now();
  // Deadlines are kept in order of time, so the loop can stop at the first one still to come.
  while (!hello_deadlines_.empty() && hello_deadlines_.begin()->first <= now) {
    SessionId id = hello_deadlines_.begin()->second;
    hello_deadlines_.erase(hello_deadlines_.begin());
    auto it = sessions_.find(id);
    // An entry may belong to a session that has gone or has said hello; just those still in kNew
    // are dropped.
    if (it != sessions_.end() && it->second.phase == kNew)
      Drop(it->second, ErrorCode::kTimeout,
           "no hello within " + Seconds(options_.hello_timeout_ms));
  }
}

// Looks in a small table of recent sessions before the full map. The slot comes from the id
// without its lowest bit, so ids 6 and 7 both give 3 and push each other out. The mask needs
// kRecentSize to be a power of two, and the kept pointers need sessions_ to leave its elements in
// place.
Hub::Session* Hub::Find(SessionId id) {
  Recent& r = recent_[(id >> 1) & (kRecentSize - 1)];
  if (r.id == id && r.session) return r.session;
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  r = {id, &it->second};
  return r.session;
}

// The slot is cleared along with the session, or Find would hand out a pointer to a destroyed one.
// A slot that meanwhile holds another id is left alone.
void Hub::Erase(SessionId id) {
  Recent& r = recent_[(id >> 1) & (kRecentSize - 1)];
  if (r.id == id) r = {};
  sessions_.erase(id);
}

// Gives back the session's share of its address counts and destroys it, so s must not be used
// afterwards. The phase has to be still right here, as it decides whether the pending count goes
// down. An address with open rooms keeps its entry even without sessions, so leaving does not
// reset its room limit.
void Hub::Forget(Session& s) {
  auto a = addresses_.find(s.address);
  if (a != addresses_.end()) {
    --a->second.sessions;
    if (s.phase == kNew) --a->second.pending;
    if (a->second.sessions == 0 && a->second.rooms == 0) addresses_.erase(a);
  }
  Erase(s.id);
}

// Cleans up after a link that has ended, so nothing is sent or closed. A session the hub dropped
// earlier is no longer found and is passed over.
void Hub::OnDisconnect(SessionId id, const std::string& why) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  Session& s = it->second;
  // The last line of a session is always written, with the count of what was left out.
  if (log_.Enabled(LogLevel::kInfo))
    WriteNote(s, LogLevel::kInfo, fmt::format("disconnected {}: {}", Who(s), why));
  LeaveCurrentRoom(s);
  Forget(s);
}

// Unlike Drop, sends no Refused: this client has stopped reading, and the message would only join
// the bytes already waiting.
void Hub::OnStalled(SessionId id, size_t bytes) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  Session& s = it->second;
  uint64_t n = refusals_.Add(ErrorCode::kSendQueueFull);
  if (log_.Enabled(LogLevel::kWarn))
    WriteNote(s, LogLevel::kWarn,
              fmt::format("dropped {}: stopped reading with {} bytes waiting (refusal {})", Who(s),
                          bytes, n));
  LeaveCurrentRoom(s);
  Forget(s);
}

// Drop and Forget would erase from sessions_ while the loop walks it, so each session just leaves
// its room and is told, and the tables are emptied together afterwards.
void Hub::CloseAll(ErrorCode code, const std::string& reason) {
  for (auto& [id, s] : sessions_) {
    LeaveCurrentRoom(s);
    links_.Send(id, net::EncodeFrame(net::Refused{code, reason}));
    links_.Close(id);
  }
  sessions_.clear();
  // These slots point into sessions_, which has just been emptied.
  std::fill(recent_.begin(), recent_.end(), Recent{});
  addresses_.clear();
  hello_deadlines_.clear();
}

// Counts, logs, leaves the room, tells the client why, closes and forgets. The session is
// destroyed on return, so callers have to return at once and not touch s again.
void Hub::Drop(Session& s, ErrorCode code, const std::string& reason) {
  uint64_t n = refusals_.Add(code);
  if (log_.Enabled(LogLevel::kWarn))
    WriteNote(
        s, LogLevel::kWarn,
        fmt::format("dropped {}: {}: {} (refusal {})", Who(s), net::ErrorName(code), reason, n));
  SessionId id = s.id;
  LeaveCurrentRoom(s);
  links_.Send(id, net::EncodeFrame(net::Refused{code, reason}));
  links_.Close(id);
  Forget(s);
}

// Refuses one operation and keeps the session. Finding no room to join is an ordinary answer, so
// it is neither counted nor logged.
void Hub::Fail(Session& s, Operation op, ErrorCode code, const std::string& message) {
  if (code != ErrorCode::kNoMatchFound) {
    uint64_t n = refusals_.Add(code);
    Note(s, LogLevel::kInfo, "refused operation {} of {}: {} (refusal {})", static_cast<int>(op),
         Who(s), message, n);
  }
  links_.Send(s.id, net::EncodeFrame(net::OpFailed{op, code, message}));
}

void Hub::OnOversized(SessionId id, size_t bytes) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  Drop(it->second, ErrorCode::kFrameTooLarge, "frame of " + std::to_string(bytes) + " bytes");
}

// Sorts a frame by cheap checks before anything is decoded: session, waiting, type, size. The
// bytes are used only during the call, except for a waiting session, whose frames are copied.
void Hub::OnFrame(SessionId id, std::span<const uint8_t> bytes) {
  Session* found = Find(id);
  if (!found) return;
  Session& s = *found;
  if (s.waiting) {
    // A client waits for the answer before its next operation; a few frames may still come
    // (a join behind its lobby, pings). More than that is not a client of ours.
    constexpr size_t kMostHeld = 64;
    // Frames are held unread, whatever their type. The 64th is still kept; the 65th drops the
    // session.
    if (s.held.size() >= kMostHeld)
      return Drop(s, ErrorCode::kNotAllowedInState,
                  "more than " + std::to_string(kMostHeld) + " frames before an answer");
    s.held.emplace_back(bytes.begin(), bytes.end());
    return;
  }
  auto type = net::PeekType(bytes);
  if (!type || !net::IsClientFrame(*type))
    return Drop(s, ErrorCode::kMalformedFrame,
                bytes.empty() ? "empty frame" : "unknown frame type " + std::to_string(bytes[0]));
  // An oversized call is refused and the session stays, while any other oversized frame drops it.
  if (*type == FrameType::kCall) {
    if (bytes.size() > net::kMaxCallFrame)
      return Fail(s, Operation::kCall, ErrorCode::kFrameTooLarge,
                  "call frame of " + std::to_string(bytes.size()) + " bytes");
    // The relay's own path: read in place and relayed from its bytes. Anything else (another
    // phase, a malformed call) goes through the decoder and its refusals.
    CallView call;
    // The phase is tested first because OnCall needs s.room. The view points into bytes and must
    // not outlive this call.
    if (s.phase == kRoom && ReadCall(bytes, &call)) return OnCall(s, call);
  } else if (bytes.size() > net::kMaxOperationFrame) {
    return Drop(s, ErrorCode::kFrameTooLarge,
                "frame of " + std::to_string(bytes.size()) + " bytes, at most " +
                    std::to_string(net::kMaxOperationFrame));
  }
  net::DecodeResult d = net::Decode(bytes);
  if (!d.frame) return Drop(s, ErrorCode::kMalformedFrame, d.error);
  Dispatch(s, *d.frame);
}

// ---- frames ----

template <class T>
void Hub::On(Session& s, const T&) {
  // Dispatch has already dropped these types for having no rule; the body is needed because
  // std::visit wants a handler for every type in the variant.
  Drop(s, ErrorCode::kMalformedFrame, "server frame sent by a client");
}

// A ping over the rate is counted but gets no answer, not even an OpFailed.
void Hub::On(Session& s, const net::Ping& ping) {
  if (!s.pings.Take(Now(), options_.pings_per_second, options_.ping_burst)) {
    refusals_.Add(ErrorCode::kRateLimited);
    return;
  }
  links_.Send(s.id, net::EncodeFrame(net::Pong{ping.token}));
}

void Hub::On(Session& s, const net::Hello& hello) {
  // Stored before the checks, so that the log line of a refusal below already names the user.
  s.hello = hello;
  if (hello.protocol != net::kProtocolVersion) {
    return Drop(s, ErrorCode::kProtocolMismatch,
                "client speaks protocol " + std::to_string(hello.protocol) + ", server speaks " +
                    std::to_string(net::kProtocolVersion));
  }
  const auto& ids = options_.app_ids;
  if (std::find(ids.begin(), ids.end(), hello.app_id) == ids.end())
    return Drop(s, ErrorCode::kBadApplication, "application id not accepted by this server");
  if (hello.user_id.empty()) return Drop(s, ErrorCode::kEmptyUserId, "the user id is empty");
  if (!regions_.count(hello.region))
    return Drop(s, ErrorCode::kUnknownRegion, "region \"" + hello.region + "\" is not served here");
  // The phase and the pending count change together, after the last check. A hello dropped above
  // is still in kNew, and Forget takes it off the count; doing it earlier would subtract it twice.
  s.phase = kMaster;
  --addresses_[s.address].pending;
  // Sent to the client in the Welcome; OnCall leaves out any call that does not repeat it.
  s.secret = NewSecret();
  Note(s, LogLevel::kInfo, "hello from {}: region {}, game version {}", Who(s), hello.region,
       hello.game_version);
  links_.Send(s.id, net::EncodeFrame(net::Welcome{net::kProtocolVersion, hello.region, s.secret}));
}

// Continues a session once the directory has answered. It goes by id because the session may have
// gone since; then is not run in that case. Held frames are replayed in the order they came until
// one starts a new wait: with a random join and a ping held, the join sets waiting again and the
// ping stays for the next answer.
void Hub::Resume(SessionId id, const std::function<void(Session&)>& then) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  it->second.waiting = false;
  then(it->second);
  for (;;) {
    // Looked up afresh each round, since the frame just replayed may have dropped the session.
    it = sessions_.find(id);
    if (it == sessions_.end() || it->second.waiting || it->second.held.empty()) return;
    // Taken out of the queue before it is handled: OnFrame can destroy the session, and the queue
    // with it, while the bytes are still in use.
    std::vector<uint8_t> frame = std::move(it->second.held.front());
    it->second.held.pop_front();
    OnFrame(id, frame);
  }
}

void Hub::On(Session& s, const net::JoinLobby&) {
  s.phase = kLobby;
  // A client that did not ask for statistics is answered at once and never waits.
  if (!s.hello.lobby_stats) return links_.Send(s.id, net::EncodeFrame(net::LobbyJoined{}));
  // Set before the request, so that an answer given within the call itself would still find it and
  // clear it. The other two requests do the same.
  s.waiting = true;
  directory_.StatsAsync(s.hello.region, [this, id = s.id](size_t rooms, size_t players) {
    Resume(id, [&](Session& r) {
      net::LobbyJoined joined;
      joined.rooms = static_cast<uint32_t>(rooms);
      joined.players = static_cast<uint32_t>(players);
      links_.Send(r.id, net::EncodeFrame(joined));
    });
  });
}

// Tests what this server knows first, which spares the directory a claim bound to fail. Claimed
// makes the room once the name is granted.
void Hub::On(Session& s, const net::CreateRoom& create) {
  if (create.name.empty())
    return Fail(s, Operation::kCreateRoom, ErrorCode::kBadArgument, "empty room name");
  Region& region = regions_.at(s.hello.region);
  if (region.rooms.count(create.name))
    return Fail(s, Operation::kCreateRoom, ErrorCode::kRoomNameTaken,
                "a room named \"" + create.name + "\" exists in " + s.hello.region);
  if (region.rooms.size() >= options_.max_rooms_per_region)
    return Fail(s, Operation::kCreateRoom, ErrorCode::kRegionRoomLimit,
                "region " + s.hello.region + " holds its maximum of rooms");
  AddressUse& use = addresses_[s.address];
  if (options_.max_rooms_per_address && use.rooms >= options_.max_rooms_per_address)
    return Fail(s, Operation::kCreateRoom, ErrorCode::kAddressLimit,
                std::to_string(use.rooms) + " rooms made from " + s.address + " are open");
  // The name is claimed in the directory first (unique across the region's servers, and the
  // region's room count against --max-rooms where the directory knows every server's rooms).
  s.waiting = true;
  // The callback owns copies of the request and the region, as both the frame and the session may
  // be gone when it runs. It also holds this, so the hub has to outlive the answer.
  directory_.ClaimAsync(s.hello.region, create.name, options_.max_rooms_per_region,
                        [this, id = s.id, create, region_code = s.hello.region](ClaimResult c) {
                          // Set inside the continuation instead of looking the session up
                          // afterwards, because a replayed frame may drop a session whose claim
                          // was already dealt with. The name is not given back if a room here
                          // bears it by now, as that would remove the listing of a live room.
                          bool resumed = false;
                          Resume(id, [&](Session& r) {
                            resumed = true;
                            Claimed(r, create, c);
                          });
                          // Claimed for a session that went meanwhile: give the name back.
                          if (!resumed && c == ClaimResult::kClaimed &&
                              !regions_.at(region_code).rooms.count(create.name))
                            directory_.Remove(region_code, create.name);
                        });
}

// Makes the room and puts its maker in it. Nothing was claimed when the answer is kTaken or
// kRegionFull, so these two return without giving a name back.
void Hub::Claimed(Session& s, const net::CreateRoom& create, ClaimResult claim) {
  if (claim == ClaimResult::kTaken)
    return Fail(s, Operation::kCreateRoom, ErrorCode::kRoomNameTaken,
                "a room named \"" + create.name + "\" exists in " + s.hello.region);
  if (claim == ClaimResult::kRegionFull)
    return Fail(s, Operation::kCreateRoom, ErrorCode::kRegionRoomLimit,
                "region " + s.hello.region + " holds its maximum of rooms on all its servers");
  Region& region = regions_.at(s.hello.region);
  AddressUse& use = addresses_[s.address];
  // Checked again: other sessions of this server may have made rooms while the claim was out.
  const char* refusal = nullptr;
  ErrorCode code = ErrorCode::kOk;
  if (region.rooms.count(create.name)) {
    code = ErrorCode::kRoomNameTaken;
    refusal = "exists";
  } else if (region.rooms.size() >= options_.max_rooms_per_region) {
    code = ErrorCode::kRegionRoomLimit;
    refusal = "region full";
  } else if (options_.max_rooms_per_address && use.rooms >= options_.max_rooms_per_address) {
    code = ErrorCode::kAddressLimit;
    refusal = "address";
  }
  if (refusal) {
    // If a room of this name exists here, the directory's entry belongs to that room and must
    // stay. In the other two cases the name was claimed for this request alone and is released.
    if (code != ErrorCode::kRoomNameTaken) directory_.Remove(s.hello.region, create.name);
    return Fail(s, Operation::kCreateRoom, code,
                code == ErrorCode::kRoomNameTaken
                    ? "a room named \"" + create.name + "\" exists in " + s.hello.region
                : code == ErrorCode::kRegionRoomLimit
                    ? "region " + s.hello.region + " holds its maximum of rooms"
                    : std::to_string(use.rooms) + " rooms made from " + s.address + " are open");
  }
  // Each room gets a pointer to the same byte count beside its own limits, so that the last limit
  // can apply to all rooms together.
  Room::CacheLimits cache{options_.max_cached_calls, options_.max_cached_bytes_per_room,
                          &cached_bytes_, options_.max_cached_bytes};
  auto room = std::make_unique<Room>(s.hello.region, create.name, s.hello.app_id,
                                     s.hello.game_version, create.options, next_room_seq_++, cache);
  // The reference stays good after the move below, which hands over the pointer and not the room
  // itself.
  Room& r = *room;
  region.rooms[create.name] = std::move(room);
  ++use.rooms;
  // Remembered per room, since the maker may be long gone when the room closes and the count has
  // to go back to the maker's address, not to that of the last to leave.
  room_address_[&r] = s.address;
  Note(s, LogLevel::kInfo, "room made: {} in {} by {} (max {} players, {} rooms in the region)",
       create.name, s.hello.region, Who(s), r.MaxPlayers(), region.rooms.size());
  // No random join held a place for the maker, so held keeps its default.
  JoinRoom(s, r);
}

void Hub::On(Session& s, const net::JoinRandom& join) {
  s.waiting = true;
  directory_.FindRandomAsync(s.hello.region, s.hello.app_id, s.hello.game_version,
                             join.expected_max_players,
                             [this, id = s.id](std::optional<RoomListing> listing) {
                               Resume(id, [&](Session& r) { Joined(r, listing); });
                             });
}

// Ends in a failure, a redirect or a join. An empty host in the listing means that the room is on
// this server.
void Hub::Joined(Session& s, const std::optional<RoomListing>& listing) {
  if (!listing) return Fail(s, Operation::kJoinRandom, ErrorCode::kNoMatchFound, "no open room");
  if (!listing->host.empty()) {
    // The room lives on another server of the region: the client goes there to join it.
    Note(s, LogLevel::kDebug, "{} sent to {} for room {}", Who(s), listing->host, listing->name);
    return links_.Send(s.id, net::EncodeFrame(net::Redirect{listing->name, listing->host,
                                                            listing->udp_port, listing->tcp_port}));
  }
  Region& region = regions_.at(s.hello.region);
  auto it = region.rooms.find(listing->name);
  // The room may have closed between the directory's answer and this point; the client is told the
  // same as if none had been found.
  if (it == region.rooms.end())
    return Fail(s, Operation::kJoinRandom, ErrorCode::kNoMatchFound, "no open room");
  // Asked of the room itself, whose state may have changed since it was listed.
  ErrorCode code = it->second->CanJoin(s.hello.user_id, true);
  if (code != ErrorCode::kOk) return Fail(s, Operation::kJoinRandom, code, net::ErrorName(code));
  // The directory held a place for this client, as for one it sends to another server.
  JoinRoom(s, *it->second, true);
}

void Hub::On(Session& s, const net::JoinRoom& join) {
  // Only a room a random join could pick: open, visible and not full.
  Region& region = regions_.at(s.hello.region);
  // Looks at this server's rooms alone and asks no directory, so the session does not wait. The
  // name is the one a Redirect carries.
  auto it = region.rooms.find(join.name);
  if (it == region.rooms.end())
    return Fail(s, Operation::kJoinRandom, ErrorCode::kNoMatchFound,
                "no room \"" + join.name + "\" on this server");
  ErrorCode code = it->second->CanJoin(s.hello.user_id, true);
  if (code != ErrorCode::kOk) return Fail(s, Operation::kJoinRandom, code, net::ErrorName(code));
  JoinRoom(s, *it->second, true);
}

// The session goes back to kMaster, even if it had entered the room from the lobby, so a new
// JoinLobby is accepted afterwards.
void Hub::On(Session& s, const net::LeaveRoom&) {
  LeaveCurrentRoom(s);
  links_.Send(s.id, net::EncodeFrame(net::RoomLeft{}));
}

void Hub::On(Session& s, const net::SetRoomFlags& flags) {
  ErrorCode code = s.room->SetFlags(s.id, flags, links_);
  if (code != ErrorCode::kOk) return Fail(s, Operation::kSetRoomFlags, code, net::ErrorName(code));
  // Random joins are chosen from the directory's listings, so the new flags have to be passed on
  // to it.
  directory_.Upsert(s.room->Listing());
}

void Hub::On(Session& s, const net::Call& call) {
  // Only a call the in-place reader did not take comes here: relayed from its own encoding.
  std::vector<uint8_t> bytes = net::EncodeFrame(call);
  // Points into the bytes encoded above, which therefore have to live until OnCall returns.
  CallView view;
  if (!ReadCall(bytes, &view))
    return Drop(s, ErrorCode::kMalformedFrame, "call frame not readable");
  OnCall(s, view);
}

// The secret is checked before the rate, so frames that lack it cannot use up the session's
// allowance. An argument that is too long is refused after the rate check and still costs a token.
void Hub::OnCall(Session& s, const CallView& call) {
  if (call.secret != s.secret) {
    // Not this session's: a spoofed or stale frame. It reaches nobody and is not answered.
    uint64_t n = refusals_.Add(ErrorCode::kWrongSecret);
    Note(s, LogLevel::kWarn, "call without its session's secret for {} left out (refusal {})",
         Who(s), n);
    return;
  }
  if (!s.calls.Take(Now(), options_.calls_per_second, options_.call_burst))
    return Fail(s, Operation::kCall, ErrorCode::kRateLimited,
                "more than " + std::to_string(static_cast<int>(options_.calls_per_second)) +
                    " calls a second");
  if (call.argument.size() > net::kMaxCallArgument)
    return Fail(s, Operation::kCall, ErrorCode::kFrameTooLarge,
                "argument of " + std::to_string(call.argument.size()) + " bytes, at most " +
                    std::to_string(net::kMaxCallArgument));
  ErrorCode code = s.room->Relay(s.id, s.actor, call, links_);
  // The room words this refusal itself; the other codes are answered with their plain name.
  if (code == ErrorCode::kCacheFull) return Fail(s, Operation::kCall, code, s.room->CacheRefusal());
  if (code != ErrorCode::kOk) Fail(s, Operation::kCall, code, net::ErrorName(code));
}

// ---- rooms ----

void Hub::JoinRoom(Session& s, Room& room, bool held) {
  // Join is not asked whether it may: callers have tested CanJoin or have just made the room.
  // Room, actor and phase are then set together, since kRoom promises a valid s.room.
  int32_t actor = room.Join(s.id, s.hello.user_id, s.hello.nickname, links_);
  s.room = &room;
  s.actor = actor;
  s.phase = kRoom;
  RoomListing listing = room.Listing();
  listing.arrivals = held ? 1 : 0;  // the place a random join held for it is taken
  directory_.Upsert(listing);
  if (log_.Enabled(LogLevel::kDebug))
    Note(s, LogLevel::kDebug, "{} joined {} as actor {}", Who(s), room.Name(), actor);
}

// Does nothing without a room, so every way of ending a session can call it. Otherwise the session
// is back in kMaster afterwards, and the directory hears either of the room's new state or of its
// end.
void Hub::LeaveCurrentRoom(Session& s) {
  if (!s.room) return;
  Room* room = s.room;
  room->Leave(s.id, links_);
  s.room = nullptr;
  s.actor = 0;
  s.phase = kMaster;
  if (room->GetState() == Room::State::kRemoved) {
    const std::string name = room->Name();  // the room dies in the erase below
    directory_.Remove(s.hello.region, name);
    Note(s, LogLevel::kInfo, "room removed: {} in {}", name, s.hello.region);
    auto maker = room_address_.find(room);
    if (maker != room_address_.end()) {
      auto a = addresses_.find(maker->second);
      if (a != addresses_.end()) {
        --a->second.rooms;
        // The maker's sessions may all have ended before the room did; the address entry kept for
        // the room's sake then goes here.
        if (a->second.sessions == 0 && a->second.rooms == 0) addresses_.erase(a);
      }
      room_address_.erase(maker);
    }
    // Comes last because it destroys the room, whose pointer is the key used above. The session's
    // own region is the right one, as joins look nowhere else.
    regions_.at(s.hello.region).rooms.erase(name);
  } else {
    directory_.Upsert(room->Listing());
  }
}

}  // namespace zp::server
