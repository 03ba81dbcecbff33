#include "server/hub.h"

#include <algorithm>

namespace zp::server {

using net::ErrorCode;
using net::Operation;
using Clock = std::chrono::steady_clock;

Hub::Hub(const ServerOptions& options, Logger& log, Links& links, RoomDirectory& directory)
    : options_(options), log_(log), links_(links), directory_(directory) {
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

void Hub::OnOversized(SessionId id, size_t bytes) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  Drop(it->second, ErrorCode::kFrameTooLarge, "frame of " + std::to_string(bytes) + " bytes");
}

std::string Hub::Who(const Session& s) const {
  std::string who = "session " + std::to_string(s.id) + " (" + s.peer +
                    (s.kind == net::TransportKind::kTcp ? " tcp" : " udp");
  if (!s.hello.user_id.empty()) who += " user " + s.hello.user_id;
  return who + ")";
}

bool Hub::OnConnect(SessionId id, net::TransportKind kind, const std::string& peer) {
  Session s;
  s.id = id;
  s.kind = kind;
  s.peer = peer;
  s.tokens = options_.call_burst;
  s.refilled = Clock::now();
  if (sessions_.size() >= options_.max_clients) {
    uint64_t n = refusals_.Add(ErrorCode::kServerFull);
    log_.Warn("refused {}: server full ({} clients; refusal {})", Who(s), sessions_.size(), n);
    links_.Send(id, net::EncodeFrame(net::Refused{ErrorCode::kServerFull, "server full"}));
    links_.Close(id);
    return false;
  }
  sessions_[id] = s;
  log_.Info("connected {}", Who(s));
  return true;
}

void Hub::OnDisconnect(SessionId id, const std::string& why) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  log_.Info("disconnected {}: {}", Who(it->second), why);
  LeaveCurrentRoom(it->second);
  sessions_.erase(it);
}

void Hub::CloseAll(ErrorCode code, const std::string& reason) {
  for (auto& [id, s] : sessions_) {
    LeaveCurrentRoom(s);
    links_.Send(id, net::EncodeFrame(net::Refused{code, reason}));
    links_.Close(id);
  }
  sessions_.clear();
}

void Hub::Drop(Session& s, ErrorCode code, const std::string& reason) {
  uint64_t n = refusals_.Add(code);
  log_.Warn("dropped {}: {}: {} (refusal {})", Who(s), net::ErrorName(code), reason, n);
  SessionId id = s.id;
  LeaveCurrentRoom(s);
  links_.Send(id, net::EncodeFrame(net::Refused{code, reason}));
  links_.Close(id);
  sessions_.erase(id);
}

void Hub::Fail(Session& s, Operation op, ErrorCode code, const std::string& message) {
  if (code != ErrorCode::kNoMatchFound) {
    uint64_t n = refusals_.Add(code);
    log_.Info("refused operation {} of {}: {} (refusal {})", static_cast<int>(op), Who(s), message,
              n);
  }
  links_.Send(s.id, net::EncodeFrame(net::OpFailed{op, code, message}));
}

void Hub::OnFrame(SessionId id, std::span<const uint8_t> bytes) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  Session& s = it->second;
  auto type = net::PeekType(bytes);
  if (!type || !net::IsClientFrame(*type))
    return Drop(s, ErrorCode::kMalformedFrame,
                bytes.empty() ? "empty frame" : "unknown frame type " + std::to_string(bytes[0]));
  if (*type == net::FrameType::kCall) {
    if (bytes.size() > net::kMaxCallFrame)
      return Fail(s, Operation::kCall, ErrorCode::kFrameTooLarge,
                  "call frame of " + std::to_string(bytes.size()) + " bytes");
  } else if (bytes.size() > net::kMaxOperationFrame) {
    return Drop(s, ErrorCode::kFrameTooLarge,
                "frame of " + std::to_string(bytes.size()) + " bytes, at most " +
                    std::to_string(net::kMaxOperationFrame));
  }
  net::DecodeResult d = net::Decode(bytes);
  if (!d.frame) return Drop(s, ErrorCode::kMalformedFrame, d.error);
  Dispatch(s, *d.frame);
}

void Hub::Dispatch(Session& s, const net::Frame& frame) {
  if (const auto* ping = std::get_if<net::Ping>(&frame)) {
    links_.Send(s.id, net::EncodeFrame(net::Pong{ping->token}));
    return;
  }
  if (const auto* hello = std::get_if<net::Hello>(&frame)) {
    if (s.phase != Phase::kNew) return Drop(s, ErrorCode::kNotAllowedInState, "second hello");
    return OnHello(s, *hello);
  }
  if (s.phase == Phase::kNew) return Drop(s, ErrorCode::kNotAllowedInState, "hello first");

  if (std::holds_alternative<net::JoinLobby>(frame)) {
    if (s.phase != Phase::kMaster)
      return Fail(s, Operation::kJoinLobby, ErrorCode::kNotAllowedInState, "not on the master");
    s.phase = Phase::kLobby;
    net::LobbyJoined joined;
    if (s.hello.lobby_stats) {
      joined.rooms = static_cast<uint32_t>(directory_.Count(s.hello.region));
      joined.players = static_cast<uint32_t>(directory_.Players(s.hello.region));
    }
    links_.Send(s.id, net::EncodeFrame(joined));
  } else if (const auto* create = std::get_if<net::CreateRoom>(&frame)) {
    OnCreateRoom(s, *create);
  } else if (const auto* join = std::get_if<net::JoinRandom>(&frame)) {
    OnJoinRandom(s, *join);
  } else if (std::holds_alternative<net::LeaveRoom>(frame)) {
    if (s.phase != Phase::kRoom)
      return Fail(s, Operation::kLeaveRoom, ErrorCode::kNotAllowedInState, "not in a room");
    LeaveCurrentRoom(s);
    links_.Send(s.id, net::EncodeFrame(net::RoomLeft{}));
  } else if (const auto* flags = std::get_if<net::SetRoomFlags>(&frame)) {
    if (s.phase != Phase::kRoom)
      return Fail(s, Operation::kSetRoomFlags, ErrorCode::kNotAllowedInState, "not in a room");
    ErrorCode code = s.room->SetFlags(s.id, *flags, links_);
    if (code != ErrorCode::kOk)
      return Fail(s, Operation::kSetRoomFlags, code, net::ErrorName(code));
    directory_.Upsert(s.room->Listing());
  } else if (const auto* call = std::get_if<net::Call>(&frame)) {
    OnCall(s, *call);
  } else {
    Drop(s, ErrorCode::kMalformedFrame, "server frame sent by a client");
  }
}

void Hub::OnHello(Session& s, const net::Hello& hello) {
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
  s.phase = Phase::kMaster;
  log_.Info("hello from {}: region {}, game version {}", Who(s), hello.region, hello.game_version);
  links_.Send(s.id, net::EncodeFrame(net::Welcome{net::kProtocolVersion, hello.region}));
}

void Hub::OnCreateRoom(Session& s, const net::CreateRoom& create) {
  if (s.phase != Phase::kMaster && s.phase != Phase::kLobby)
    return Fail(s, Operation::kCreateRoom, ErrorCode::kNotAllowedInState, "already in a room");
  if (create.name.empty())
    return Fail(s, Operation::kCreateRoom, ErrorCode::kBadArgument, "empty room name");
  Region& region = regions_.at(s.hello.region);
  if (region.rooms.count(create.name))
    return Fail(s, Operation::kCreateRoom, ErrorCode::kRoomNameTaken,
                "a room named \"" + create.name + "\" exists in " + s.hello.region);
  if (region.rooms.size() >= options_.max_rooms_per_region)
    return Fail(s, Operation::kCreateRoom, ErrorCode::kRegionRoomLimit,
                "region " + s.hello.region + " holds its maximum of rooms");
  auto room =
      std::make_unique<Room>(s.hello.region, create.name, s.hello.app_id, s.hello.game_version,
                             create.options, next_room_seq_++, options_.max_cached_calls);
  Room& r = *room;
  region.rooms[create.name] = std::move(room);
  log_.Info("room made: {} in {} by {} (max {} players, {} rooms in the region)", create.name,
            s.hello.region, Who(s), r.MaxPlayers(), region.rooms.size());
  JoinRoom(s, r);
}

void Hub::OnJoinRandom(Session& s, const net::JoinRandom& join) {
  if (s.phase != Phase::kMaster && s.phase != Phase::kLobby)
    return Fail(s, Operation::kJoinRandom, ErrorCode::kNotAllowedInState, "already in a room");
  auto listing = directory_.FindRandom(s.hello.region, s.hello.app_id, s.hello.game_version,
                                       join.expected_max_players);
  if (!listing) return Fail(s, Operation::kJoinRandom, ErrorCode::kNoMatchFound, "no open room");
  Region& region = regions_.at(s.hello.region);
  auto it = region.rooms.find(listing->name);
  if (it == region.rooms.end())
    return Fail(s, Operation::kJoinRandom, ErrorCode::kNoMatchFound, "no open room");
  ErrorCode code = it->second->CanJoin(s.hello.user_id, true);
  if (code != ErrorCode::kOk) return Fail(s, Operation::kJoinRandom, code, net::ErrorName(code));
  JoinRoom(s, *it->second);
}

void Hub::JoinRoom(Session& s, Room& room) {
  int32_t actor = room.Join(s.id, s.hello.user_id, s.hello.nickname, links_);
  s.room = &room;
  s.phase = Phase::kRoom;
  directory_.Upsert(room.Listing());
  log_.Debug("{} joined {} as actor {}", Who(s), room.Name(), actor);
}

void Hub::LeaveCurrentRoom(Session& s) {
  if (!s.room) return;
  Room* room = s.room;
  room->Leave(s.id, links_);
  s.room = nullptr;
  s.phase = Phase::kMaster;
  if (room->GetState() == Room::State::kRemoved) {
    const std::string name = room->Name();  // the room dies in the erase below
    directory_.Remove(s.hello.region, name);
    log_.Info("room removed: {} in {}", name, s.hello.region);
    regions_.at(s.hello.region).rooms.erase(name);
  } else {
    directory_.Upsert(room->Listing());
  }
}

bool Hub::TakeToken(Session& s) {
  auto now = Clock::now();
  double elapsed = std::chrono::duration<double>(now - s.refilled).count();
  s.refilled = now;
  s.tokens = std::min(options_.call_burst, s.tokens + elapsed * options_.calls_per_second);
  if (s.tokens < 1) return false;
  s.tokens -= 1;
  return true;
}

void Hub::OnCall(Session& s, const net::Call& call) {
  if (s.phase != Phase::kRoom)
    return Fail(s, Operation::kCall, ErrorCode::kNotAllowedInState, "not in a room");
  if (!TakeToken(s))
    return Fail(s, Operation::kCall, ErrorCode::kRateLimited,
                "more than " + std::to_string(static_cast<int>(options_.calls_per_second)) +
                    " calls a second");
  if (call.argument.bytes.size() > net::kMaxCallArgument)
    return Fail(s, Operation::kCall, ErrorCode::kFrameTooLarge,
                "argument of " + std::to_string(call.argument.bytes.size()) + " bytes, at most " +
                    std::to_string(net::kMaxCallArgument));
  ErrorCode code = s.room->Relay(s.id, call, links_);
  if (code != ErrorCode::kOk) Fail(s, Operation::kCall, code, net::ErrorName(code));
}

}  // namespace zp::server
