/*
 * Runs one client session with a region server as a state machine on the main thread, while a
 * separate thread does the network I/O. An operation checks state_, in most cases moves it to a
 * pending value, and queues a command or frame. Answers come back through inbox_; Service() drains
 * it into held_ and gives each entry to Handle(), which passes it on to HandleFrame() or
 * HandleDisconnected(). Those settle state_ and the room record first and call the registered
 * targets afterwards, so a callback sees the new state. Session state has no lock of its own, so
 * operations, queries and Service() belong on one thread.
 */
#include "engine/net/room_client.h"

#include <algorithm>
#include <chrono>

#include "engine/core/engine.h"

namespace zp::net {

const char* StateName(ClientState state) {
  switch (state) {
    case ClientState::kDisconnected:
      return "Disconnected";
    case ClientState::kConnectingToMaster:
      return "ConnectingToMaster";
    case ClientState::kConnectedToMaster:
      return "ConnectedToMaster";
    case ClientState::kJoiningLobby:
      return "JoiningLobby";
    case ClientState::kJoinedLobby:
      return "JoinedLobby";
    case ClientState::kJoining:
      return "Joining";
    case ClientState::kJoined:
      return "Joined";
    case ClientState::kLeaving:
      return "Leaving";
    case ClientState::kDisconnecting:
      return "Disconnecting";
  }
  // Each enumerator returns above, so only a value cast from outside the enum gets here.
  return "?";
}

const char* CauseName(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::kNone:
      return "none";
    case DisconnectCause::kDisconnectByClientLogic:
      return "disconnect by client logic";
    case DisconnectCause::kCouldNotConnect:
      return "could not connect";
    case DisconnectCause::kTimeout:
      return "timeout";
    case DisconnectCause::kServerClosed:
      return "closed by the server";
    case DisconnectCause::kRefused:
      return "refused by the server";
  }
  return "?";
}

// The pointer refers into the players map: it survives changes to other members, but not the
// removal of this one or the replacement of the whole Room.
const Player* Room::Find(int32_t actor) const {
  auto it = players.find(actor);
  return it == players.end() ? nullptr : &it->second;
}

// The thread starts in the body, not in the initializer list, because IoLoop() uses members that
// must all be constructed by then.
RoomClient::RoomClient(ClientSettings settings) : settings_(std::move(settings)) {
  io_thread_ = std::thread([this] { IoLoop(); });
}

// Leaves the engine first so that no further Service() call arrives. Both threads capture this, so
// they must be joined before the members go. A ping measurement under way is not told to stop, so
// the destructor waits until it has run to its end.
RoomClient::~RoomClient() {
  DetachFromEngine();
  stop_ = true;
  wake_.notify_all();
  if (io_thread_.joinable()) io_thread_.join();
  if (ping_thread_.joinable()) ping_thread_.join();
}

void RoomClient::AddCallbackTarget(RoomCallbacks* target) {
  if (std::find(targets_.begin(), targets_.end(), target) == targets_.end())
    targets_.push_back(target);
}

void RoomClient::RemoveCallbackTarget(RoomCallbacks* target) {
  targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
}

// Works on a copy because targets_ may change during the loop. A target added by a callback is not
// in the copy and hears only later events; a removed one is skipped by comparing pointers, without
// touching the object, so it may already be destroyed.
template <class F>
void RoomClient::Emit(F&& f) {
  // A callback may add or remove targets; call each target that is still registered.
  auto copy = targets_;
  for (auto* t : copy)
    if (std::find(targets_.begin(), targets_.end(), t) != targets_.end()) f(*t);
}

// ---- operations ----

bool RoomClient::ConnectToRegion(const std::string& code) {
  // All checks come before the first assignment, so a false return leaves the client as it was.
  if (state_ != ClientState::kDisconnected) return false;
  const RegionAddress* region = settings_.regions.Find(code);
  if (!region || !region->enabled) return false;
  for (const auto* text :
       {&settings_.app_id, &settings_.game_version, &settings_.user_id, &settings_.nickname})
    if (text->size() > kMaxText) return false;
  state_ = ClientState::kConnectingToMaster;
  // Kept for the Hello, which is sent only once the transport reports that it is connected.
  pending_region_ = code;
  disconnect_requested_ = false;
  refused_code_ = ErrorCode::kOk;
  refused_reason_.clear();
  connect_retries_ = 1;
  connects_retried_ = 0;
  PushConnect(region->host, region->Port(settings_.transport));
  return true;
}

void RoomClient::PushConnect(const std::string& host, uint16_t port) {
  // From here on Handle() drops what older connections still deliver: with generation_ raised from
  // 1 to 2, an entry stamped 1 is ignored, its disconnection included.
  ++generation_;
  // Remembered so that HandleDisconnected() can repeat the same connect.
  connect_host_ = host;
  connect_port_ = port;
  transport_up_ = false;
  Command c;
  c.type = Command::Type::kConnect;
  c.host = host;
  c.port = port;
  c.kind = settings_.transport;
  c.timeout_ms = settings_.timeout_ms;
  c.connect_timeout_ms = settings_.connect_timeout_ms;
  Push(std::move(c));
}

// state_ stays kJoining throughout; redirecting_ tells the next Welcome to carry on with the join
// instead of reporting a new connection.
void RoomClient::FollowRedirect(const Redirect& redirect) {
  // The game sees one join: no disconnection from this server, no second "connected to master".
  redirecting_ = true;
  redirect_room_ = redirect.room;
  session_secret_ = 0;
  connect_retries_ = 1;
  PushConnect(redirect.host,
              settings_.transport == TransportKind::kTcp ? redirect.tcp_port : redirect.udp_port);
}

bool RoomClient::JoinLobby() {
  if (state_ != ClientState::kConnectedToMaster) return false;
  state_before_op_ = state_;
  state_ = ClientState::kJoiningLobby;
  // Inside the class the plain name means the method, so the message type needs the net:: prefix.
  SendFrame(net::JoinLobby{});
  return true;
}

// Shared gate of the join and create operations; on true the caller must send its request. During
// a leave, state_ remains kLeaving and only join_after_leave_ is set; the RoomLeft frame then
// moves the state to kJoining. One such join can be queued, and a second gets false.
bool RoomClient::BeginJoin() {
  if (state_ == ClientState::kLeaving && !join_after_leave_) {
    // The server handles the leave first; the join follows on the same ordered stream.
    join_after_leave_ = true;
    state_before_op_ = ClientState::kConnectedToMaster;
    return true;
  }
  if (state_ != ClientState::kConnectedToMaster && state_ != ClientState::kJoinedLobby)
    return false;
  state_before_op_ = state_;
  state_ = ClientState::kJoining;
  return true;
}

bool RoomClient::JoinRandomRoom(uint8_t expected_max_players) {
  if (!BeginJoin()) return false;
  SendFrame(JoinRandom{expected_max_players});
  return true;
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& options) {
  // Checked before BeginJoin(), which changes the state: a bad name found later would leave the
  // client in kJoining with no request sent.
  if (name.empty() || name.size() > kMaxText) return false;
  if (!BeginJoin()) return false;
  SendFrame(net::CreateRoom{name, options});
  return true;
}

// The room record stays readable and incoming room frames are still applied while leaving, because
// InRoom() includes kLeaving; RoomLeft clears it.
bool RoomClient::LeaveRoom(bool become_inactive) {
  if (state_ != ClientState::kJoined) return false;
  state_ = ClientState::kLeaving;
  SendFrame(net::LeaveRoom{become_inactive});
  return true;
}

// Only asks for the close. The session is reset and OnDisconnected called when the transport's
// disconnection event is handled in Service().
bool RoomClient::Disconnect() {
  if (state_ == ClientState::kDisconnected || state_ == ClientState::kDisconnecting) return false;
  disconnect_requested_ = true;
  state_ = ClientState::kDisconnecting;
  Command c;
  c.type = Command::Type::kClose;
  Push(std::move(c));
  return true;
}

bool RoomClient::SetRoomOpen(bool open) {
  if (state_ != ClientState::kJoined) return false;
  // The first pair of values concerns the open flag and the second the visible flag, so each
  // setter leaves the other pair false. room_.options is not touched here; it changes when the
  // server's RoomFlags frame arrives.
  SendFrame(SetRoomFlags{true, open, false, false});
  return true;
}

bool RoomClient::SetRoomVisible(bool visible) {
  if (state_ != ClientState::kJoined) return false;
  SendFrame(SetRoomFlags{false, false, true, visible});
  return true;
}

bool RoomClient::Call(int32_t view_id, const std::string& method, CallTarget target,
                      CallArgument argument, int32_t target_actor) {
  if (state_ != ClientState::kJoined) return false;
  if (method.empty() || method.size() > kMaxMethod) return false;
  if (argument.bytes.size() > kMaxCallArgument) return false;
  // The master calling itself needs no server: the call is delivered here and nothing is sent.
  if (target == CallTarget::kMasterClient && IsMasterClient()) {
    DeliverLocal(view_id, method, target, argument);
    return true;
  }
  // Must come before the send, which moves argument away.
  if (target == CallTarget::kAll) DeliverLocal(view_id, method, target, argument);
  SendFrame(net::Call{view_id, method, target, target_actor, std::move(argument), session_secret_});
  return true;
}

// Calls the targets directly, inside Call(), without passing through held_. A paused message queue
// therefore does not delay it.
void RoomClient::DeliverLocal(int32_t view_id, const std::string& method, CallTarget target,
                              const CallArgument& argument) {
  ReceivedCall call;
  call.view_id = view_id;
  call.method = method;
  call.target = target;
  call.argument = argument;
  call.sender_actor = local_actor_;
  if (const Player* me = LocalPlayer()) call.sender_user_id = me->user_id;
  call.local = true;
  Emit([&](RoomCallbacks& t) { t.OnCall(call); });
}

bool RoomClient::UpdateRegions() {
  // pinging_ falls back to false when Handle() delivers the results, not when the thread ends, so
  // a new measurement needs a Service() call in between.
  if (pinging_) return false;
  // The finished thread is still joinable, and assigning over a joinable std::thread would
  // terminate the program.
  if (ping_thread_.joinable()) ping_thread_.join();
  pinging_ = true;
  // The region table and transport kind are copied into the thread, so later changes to settings_
  // cannot race with it. The lock is taken only after the measurement, to queue the result.
  ping_thread_ = std::thread([this, table = settings_.regions, kind = settings_.transport] {
    Inbound in;
    in.pings = true;
    in.ping_results = PingRegions(table, kind, 3, 2000);
    std::lock_guard lock(mutex_);
    inbox_.push_back(std::move(in));
  });
  return true;
}

// ---- queries ----

TrafficCounts RoomClient::Traffic() const {
  std::lock_guard lock(traffic_mutex_);
  return traffic_done_ + traffic_now_;
}

bool RoomClient::IsConnectedAndReady() const {
  return state_ == ClientState::kConnectedToMaster || state_ == ClientState::kJoinedLobby ||
         state_ == ClientState::kJoined;
}

bool RoomClient::IsConnected() const {
  // Also true while disconnecting, and while following a redirect, since the state is then still
  // kJoining.
  return state_ != ClientState::kDisconnected && state_ != ClientState::kConnectingToMaster;
}

const Player* RoomClient::LocalPlayer() const {
  return InRoom() ? room_.Find(local_actor_) : nullptr;
}

const Player* RoomClient::MasterClient() const {
  return InRoom() ? room_.Find(room_.master_actor) : nullptr;
}

bool RoomClient::IsMasterClient() const {
  // Actor 0 stands for no actor in this client, so a room without a master must not match a client
  // without a number.
  return InRoom() && local_actor_ != 0 && room_.master_actor == local_actor_;
}

// ---- engine ----

int RoomClient::AttachToEngine() {
  // A negative id means not registered; a repeated call returns the existing id instead of adding
  // a second service.
  if (engine_service_ < 0) engine_service_ = zp::Engine::Get().AddService([this] { Service(); });
  return engine_service_;
}

void RoomClient::DetachFromEngine() {
  if (engine_service_ >= 0) zp::Engine::Get().RemoveService(engine_service_);
  engine_service_ = -1;
}

// ---- dispatch (main thread) ----

void RoomClient::Service() {
  {
    // The lock covers only the transfer, so callbacks run with mutex_ released and the I/O thread
    // is not held up by them.
    std::lock_guard lock(mutex_);
    while (!inbox_.empty()) {
      held_.push_back(std::move(inbox_.front()));
      inbox_.pop_front();
    }
  }
  if (!running_) {
    // Paused: only transport events and ping results go through; server frames wait.
    for (size_t i = 0; i < held_.size();) {
      if (held_[i].pings || held_[i].event.type != TransportEvent::Type::kFrame) {
        Inbound in = std::move(held_[i]);
        held_.erase(held_.begin() + static_cast<long>(i));
        Handle(in);
        // Handling a disconnection may erase queued frames and shift the rest. With frame, frame,
        // disconnection, pings, the disconnection is handled at index 2 and both frames go; the
        // pings now sit at index 0 and would be missed without the restart.
        if (in.event.type == TransportEvent::Type::kDisconnected && !in.pings) i = 0;
      } else {
        ++i;
      }
    }
  }
  // running_ is read again on each pass, so a callback that pauses delivery stops it after the
  // current message; the remainder waits in held_ for a later call.
  while (running_ && !held_.empty()) {
    Inbound in = std::move(held_.front());
    held_.pop_front();
    Handle(in);
  }
}

void RoomClient::Handle(Inbound& in) {
  // Ping results belong to no connection and keep generation 0, so they must be taken before the
  // generation test, which would drop them after the first connect.
  if (in.pings) {
    pings_ = std::move(in.ping_results);
    pinging_ = false;
    Emit([&](RoomCallbacks& t) { t.OnRegionsPinged(pings_); });
    return;
  }
  if (in.generation != generation_) return;  // from a connection already left (a redirect)
  switch (in.event.type) {
    case TransportEvent::Type::kConnected:
      transport_up_ = true;
      SendFrame(Hello{kProtocolVersion, settings_.app_id, settings_.game_version, pending_region_,
                      settings_.user_id, settings_.nickname, settings_.lobby_stats});
      break;
    case TransportEvent::Type::kDisconnected:
      HandleDisconnected(in.event);
      break;
    case TransportEvent::Type::kFrame: {
      if (state_ == ClientState::kDisconnected) break;  // a late frame of an ended session
      DecodeResult d = Decode(in.event.frame);
      // A frame type that belongs to the client's side is rejected even if it decodes. The refusal
      // is stored now and reported as kRefused when the close produces its disconnection event.
      if (!d.frame || IsClientFrame(static_cast<FrameType>(in.event.frame[0]))) {
        refused_code_ = ErrorCode::kMalformedFrame;
        refused_reason_ = "malformed frame from the server: " + d.error;
        Command c;
        c.type = Command::Type::kClose;
        Push(std::move(c));
        break;
      }
      HandleFrame(*d.frame);
      break;
    }
  }
}

void RoomClient::HandleDisconnected(const TransportEvent& event) {
  const bool welcoming = state_ == ClientState::kConnectingToMaster || redirecting_;
  if (welcoming && transport_up_ && event.timed_out && connect_retries_ > 0 &&
      !disconnect_requested_ && refused_code_ == ErrorCode::kOk) {
    // The server answered the handshake, then nothing came: it is there, but the session did
    // not start (a lossy wire can make the server give up a handshake whose last step it never
    // heard while this end counts it done). The game sees one connect.
    --connect_retries_;
    ++connects_retried_;
    PushConnect(connect_host_, connect_port_);
    return;
  }
  DisconnectCause cause;
  std::string reason = event.reason;
  // The order decides which cause wins. The client's own request outranks everything, and a stored
  // refusal outranks the state: a Hello that is refused reports kRefused, although state_ is still
  // kConnectingToMaster.
  if (disconnect_requested_) {
    cause = DisconnectCause::kDisconnectByClientLogic;
  } else if (refused_code_ != ErrorCode::kOk) {
    cause = DisconnectCause::kRefused;
    reason = refused_reason_;
  } else if (state_ == ClientState::kConnectingToMaster) {
    cause = DisconnectCause::kCouldNotConnect;
  } else if (redirecting_) {
    cause = DisconnectCause::kCouldNotConnect;
    reason = "could not reach the room's server: " + reason;
  } else if (event.timed_out) {
    cause = DisconnectCause::kTimeout;
  } else {
    cause = DisconnectCause::kServerClosed;
  }
  // Everything is reset before the callback at the end, so OnDisconnected may call
  // ConnectToRegion() at once and its new values are not overwritten.
  state_ = ClientState::kDisconnected;
  room_ = Room{};
  local_actor_ = 0;
  cloud_region_.clear();
  session_secret_ = 0;
  redirecting_ = false;
  redirect_room_.clear();
  disconnect_requested_ = false;
  join_after_leave_ = false;
  last_refusal_ = cause == DisconnectCause::kRefused ? refused_code_ : ErrorCode::kOk;
  refused_code_ = ErrorCode::kOk;
  last_cause_ = cause;
  last_reason_ = reason;
  // Whatever the ended session still had queued is void.
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [](const Inbound& h) {
                               return !h.pings && h.event.type == TransportEvent::Type::kFrame;
                             }),
              held_.end());
  Emit([&](RoomCallbacks& t) { t.OnDisconnected(cause, reason); });
}

void RoomClient::HandleFrame(const Frame& frame) {
  std::visit(
      [this](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, Welcome>) {
          if (redirecting_ && state_ == ClientState::kJoining) {
            // On the room's server: back into the lobby when the join started there, then in.
            redirecting_ = false;
            cloud_region_ = f.region;
            session_secret_ = f.secret;
            // The LobbyJoined answer to this finds state_ at kJoining and is ignored, so the game
            // gets no second OnJoinedLobby.
            if (state_before_op_ == ClientState::kJoinedLobby) SendFrame(net::JoinLobby{});
            SendFrame(net::JoinRoom{redirect_room_});
            return;
          }
          if (state_ != ClientState::kConnectingToMaster) return;
          state_ = ClientState::kConnectedToMaster;
          cloud_region_ = f.region;
          session_secret_ = f.secret;
          Emit([](RoomCallbacks& t) { t.OnConnectedToMaster(); });
        } else if constexpr (std::is_same_v<T, Refused>) {
          // kOk in refused_code_ means that nothing was refused, so a refusal carrying kOk needs
          // another code to be reported as kRefused.
          refused_code_ = f.code == ErrorCode::kOk ? ErrorCode::kServerShutdown : f.code;
          refused_reason_ = f.reason;
          Command c;
          c.type = Command::Type::kClose;
          Push(std::move(c));
        } else if constexpr (std::is_same_v<T, LobbyJoined>) {
          if (state_ != ClientState::kJoiningLobby) return;
          state_ = ClientState::kJoinedLobby;
          lobby_rooms_ = f.rooms;
          lobby_players_ = f.players;
          Emit([](RoomCallbacks& t) { t.OnJoinedLobby(); });
        } else if constexpr (std::is_same_v<T, RoomJoined>) {
          // Starts from an empty record so that no member of an earlier room remains. The member
          // whose number equals f.actor becomes the local player: with f.actor 2 and members 1 and
          // 2, only 2 is marked.
          room_ = Room{};
          room_.name = f.name;
          room_.options = f.options;
          room_.master_actor = f.master_actor;
          local_actor_ = f.actor;
          for (const auto& m : f.members)
            room_.players[m.actor] = Player{m.actor, m.user_id, m.nickname, m.actor == f.actor};
          state_ = ClientState::kJoined;
          Emit([](RoomCallbacks& t) { t.OnJoinedRoom(); });
        } else if constexpr (std::is_same_v<T, OpFailed>) {
          // A failed operation puts back the state it started from, but only if that operation is
          // still pending. Random join and create have callbacks of their own and return; the
          // others end in OnOperationRefused.
          switch (f.op) {
            case Operation::kJoinRandom:
              if (state_ == ClientState::kJoining) state_ = state_before_op_;
              Emit([&](RoomCallbacks& t) { t.OnJoinRandomFailed(f.code, f.message); });
              return;
            case Operation::kCreateRoom:
              if (state_ == ClientState::kJoining) state_ = state_before_op_;
              Emit([&](RoomCallbacks& t) { t.OnCreateRoomFailed(f.code, f.message); });
              return;
            case Operation::kJoinLobby:
              if (state_ == ClientState::kJoiningLobby) state_ = state_before_op_;
              break;
            case Operation::kLeaveRoom:
              if (state_ == ClientState::kLeaving) state_ = ClientState::kJoined;
              break;
            default:
              break;
          }
          Emit([&](RoomCallbacks& t) { t.OnOperationRefused(f.op, f.code, f.message); });
        } else if constexpr (std::is_same_v<T, PlayerEntered>) {
          if (!InRoom()) return;
          Player p{f.member.actor, f.member.user_id, f.member.nickname, false};
          room_.players[p.actor] = p;
          Emit([&](RoomCallbacks& t) { t.OnPlayerEnteredRoom(p); });
        } else if constexpr (std::is_same_v<T, PlayerLeft>) {
          if (!InRoom()) return;
          auto it = room_.players.find(f.actor);
          if (it == room_.players.end()) return;
          // Copied before the erase, so the callback still gets the full record of the player who
          // left.
          Player p = it->second;
          room_.players.erase(it);
          Emit([&](RoomCallbacks& t) { t.OnPlayerLeftRoom(p); });
        } else if constexpr (std::is_same_v<T, MasterChanged>) {
          if (!InRoom()) return;
          room_.master_actor = f.master_actor;
          // For a number not in the member list the callback gets a Player with only the actor
          // filled in.
          Player p = room_.Find(f.master_actor) ? *room_.Find(f.master_actor) : Player{};
          p.actor = f.master_actor;
          Emit([&](RoomCallbacks& t) { t.OnMasterClientSwitched(p); });
        } else if constexpr (std::is_same_v<T, RoomLeft>) {
          if (!InRoom()) return;
          room_ = Room{};
          local_actor_ = 0;
          state_ = join_after_leave_ ? ClientState::kJoining : ClientState::kConnectedToMaster;
          join_after_leave_ = false;
          Emit([](RoomCallbacks& t) { t.OnLeftRoom(); });
          // Tested again after OnLeftRoom, since a callback may have started a join there. The
          // state is then kJoining and the client is no longer idle on the master server.
          if (state_ == ClientState::kConnectedToMaster)
            Emit([](RoomCallbacks& t) { t.OnConnectedToMaster(); });
        } else if constexpr (std::is_same_v<T, RoomFlags>) {
          if (!InRoom()) return;
          room_.options.open = f.open;
          room_.options.visible = f.visible;
          Emit([&](RoomCallbacks& t) { t.OnRoomFlagsChanged(f.open, f.visible); });
        } else if constexpr (std::is_same_v<T, Redirect>) {
          // A redirect outside a join, or a second one while the first is still connecting, is
          // ignored.
          if (state_ == ClientState::kJoining && !redirecting_) FollowRedirect(f);
        } else if constexpr (std::is_same_v<T, CallRelay>) {
          if (!InRoom()) return;
          ReceivedCall call;
          call.view_id = f.view_id;
          call.method = f.method;
          call.target = f.target;
          call.argument = f.argument;
          call.sender_actor = f.sender_actor;
          // A sender missing from the member list leaves the user id empty; the call is delivered
          // all the same.
          if (const Player* p = room_.Find(f.sender_actor)) call.sender_user_id = p->user_id;
          Emit([&](RoomCallbacks& t) { t.OnCall(call); });
        }
      },
      frame);
}

}  // namespace zp::net
