#pragma once
// The room service client: connects to a region server, joins the lobby and rooms, sends and
// receives remote calls. Network I/O runs on the client's own thread; every callback and every
// received call is delivered on the calling (main) thread from Service(), in arrival order, and
// only while delivery is not paused. A lost connection is reported even while paused.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/protocol.h"
#include "engine/net/regions.h"
#include "engine/net/transport.h"

namespace zp::net {

/// Connection states, in the order a session passes through them.
enum class ClientState {
  kDisconnected,
  kConnectingToMaster,
  kConnectedToMaster,
  kJoiningLobby,
  kJoinedLobby,
  kJoining,
  kJoined,
  kLeaving,
  kDisconnecting,
};
/// "ConnectedToMaster" and the like.
const char* StateName(ClientState state);

enum class DisconnectCause {
  kNone,
  kDisconnectByClientLogic,  ///< Disconnect() was called
  kCouldNotConnect,          ///< the server did not answer or refused the connection
  kTimeout,                  ///< the transport's time-out: the server stopped answering
  kServerClosed,             ///< the server closed the session without a reason
  kRefused,                  ///< the server refused or dropped the session with a reason
};
const char* CauseName(DisconnectCause cause);

struct ClientSettings {
  std::string app_id = kDefaultApplicationId;
  std::string game_version;
  bool lobby_stats = false;
  std::string user_id;
  std::string nickname;
  TransportKind transport = TransportKind::kUdp;
  RegionTable regions = RegionTable::Local();
  int timeout_ms = 10000;  ///< silence after which the server counts as lost
  /// A connect the server has not answered with its welcome by then fails ("could not
  /// connect"): a dead server or a port that takes nothing shows as out of reach within this,
  /// whatever the transport's own connect rule (ENet's retries back off to about 16 s at a 10 s
  /// time-out). When the server did answer the transport's handshake but the session did not
  /// start (on a lossy wire the server may have given up a handshake whose last step it never
  /// heard), the connect is tried once more before it fails.
  int connect_timeout_ms = 4000;
  /// Longest wait of the I/O thread on the network between looks at the send queue: what a send
  /// may wait (what arrives is taken at once). Each wait is a wake-up of the process.
  int io_poll_ms = 1;
};

struct Player {
  int32_t actor = 0;
  std::string user_id;
  std::string nickname;
  bool is_local = false;
};

struct Room {
  std::string name;
  RoomOptions options;
  int32_t master_actor = 0;
  std::map<int32_t, Player> players;  ///< by actor number
  int PlayerCount() const { return static_cast<int>(players.size()); }
  bool IsOpen() const { return options.open; }
  bool IsVisible() const { return options.visible; }
  uint8_t MaxPlayers() const { return options.max_players; }
  /// The member with the actor number, or null.
  const Player* Find(int32_t actor) const;
};

/// A remote call as a handler sees it.
struct ReceivedCall {
  int32_t view_id = 0;
  std::string method;
  CallTarget target = CallTarget::kOthers;
  CallArgument argument;
  int32_t sender_actor = 0;
  std::string sender_user_id;  ///< empty when the room does not publish user ids
  bool local = false;          ///< ran at once on the sending client, not through the server
};

/// Receivers of the client's callbacks; override what you need.
class RoomCallbacks {
 public:
  virtual ~RoomCallbacks() = default;
  virtual void OnConnectedToMaster() {}
  virtual void OnJoinedLobby() {}
  virtual void OnJoinedRoom() {}
  virtual void OnLeftRoom() {}
  virtual void OnJoinRandomFailed(ErrorCode code, const std::string& message) {}
  virtual void OnCreateRoomFailed(ErrorCode code, const std::string& message) {}
  virtual void OnPlayerEnteredRoom(const Player& player) {}
  virtual void OnPlayerLeftRoom(const Player& player) {}
  virtual void OnMasterClientSwitched(const Player& new_master) {}
  virtual void OnRoomFlagsChanged(bool open, bool visible) {}
  /// A call or flag change the server refused (rate limit, size, not master, unknown target).
  virtual void OnOperationRefused(Operation op, ErrorCode code, const std::string& message) {}
  virtual void OnDisconnected(DisconnectCause cause, const std::string& reason) {}
  virtual void OnCall(const ReceivedCall& call) {}
  virtual void OnRegionsPinged(const std::vector<RegionPing>& pings) {}
};

class RoomClient {
 public:
  explicit RoomClient(ClientSettings settings = {});
  ~RoomClient();
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  /// The settings read by the next ConnectToRegion().
  ClientSettings& Settings() { return settings_; }
  /// Setters of single settings; each takes effect at the next ConnectToRegion().
  void SetAppId(const std::string& id) { settings_.app_id = id; }
  void SetGameVersion(const std::string& v) { settings_.game_version = v; }
  void SetTransport(TransportKind kind) { settings_.transport = kind; }
  void SetLobbyStats(bool on) { settings_.lobby_stats = on; }
  void SetUserId(const std::string& id) { settings_.user_id = id; }
  void SetNickname(const std::string& name) { settings_.nickname = name; }

  /// Adds a receiver of callbacks (not owned; remove it before it dies).
  void AddCallbackTarget(RoomCallbacks* target);
  /// Stops callbacks to a receiver (also from inside a callback).
  void RemoveCallbackTarget(RoomCallbacks* target);

  // Operations: each returns false, doing nothing, when the state does not allow it.
  /// Connects to the region's server from the regions table.
  bool ConnectToRegion(const std::string& code);
  /// Joins the region's default lobby (from the master server).
  bool JoinLobby();
  // A join or a creation may also follow LeaveRoom() at once: it runs when the leave is done.
  /// Joins the oldest open, visible, not-full room of the region (0 = any size).
  bool JoinRandomRoom(uint8_t expected_max_players = 0);
  /// Creates a room (name unique in the region) and joins it as actor 1 and master client.
  bool CreateRoom(const std::string& name, const RoomOptions& options);
  /// Leaves the room; the server removes the player at once whatever become_inactive says.
  bool LeaveRoom(bool become_inactive = false);
  /// Ends the session; OnDisconnected follows with the client's own cause.
  bool Disconnect();
  /// Asks the server to change the room's flags (the master client only; others are refused).
  bool SetRoomOpen(bool open);
  /// As SetRoomOpen, for the visible flag.
  bool SetRoomVisible(bool visible);
  /// Sends a remote call; "all" and master-client calls of the master run locally at once.
  bool Call(int32_t view_id, const std::string& method, CallTarget target, CallArgument argument,
            int32_t target_actor = 0);

  /// Pauses (false) or resumes (true) the delivery of incoming server messages.
  void SetMessageQueueRunning(bool running) { running_ = running; }
  /// False while delivery is paused.
  bool MessageQueueRunning() const { return running_; }

  /// Delivers what arrived: callbacks and calls, on the calling thread. Call once per frame.
  void Service();
  /// Registers Service() with the engine's per-frame services; returns its service id.
  int AttachToEngine();
  /// Removes Service() from the engine's services.
  void DetachFromEngine();

  /// The connection state.
  ClientState State() const { return state_; }
  /// Connected to the master server, in the lobby or in a room, with no operation pending.
  bool IsConnectedAndReady() const;
  /// A session with the server exists (past the hello, not yet ended).
  bool IsConnected() const;
  /// In the lobby / in a room (leaving included).
  bool InLobby() const { return state_ == ClientState::kJoinedLobby; }
  bool InRoom() const { return state_ == ClientState::kJoined || state_ == ClientState::kLeaving; }
  /// The room the client is in, or null.
  const Room* CurrentRoom() const { return InRoom() ? &room_ : nullptr; }
  /// This client's member record in the room, or null.
  const Player* LocalPlayer() const;
  /// The room's master client, or null outside a room.
  const Player* MasterClient() const;
  /// True in a room whose master client is this client.
  bool IsMasterClient() const;
  /// The region code the client is connected to ("" when not connected).
  const std::string& CloudRegion() const { return cloud_region_; }
  /// Connects the last ConnectToRegion made: 2 when its handshake was tried again.
  int ConnectTries() const { return 1 + connects_retried_; }
  /// Rooms and players of the region when the lobby was joined (zero unless lobby statistics are
  /// switched on in the settings).
  uint32_t LobbyRooms() const { return lobby_rooms_; }
  uint32_t LobbyPlayers() const { return lobby_players_; }
  /// Cause and reason of the last disconnection.
  DisconnectCause LastCause() const { return last_cause_; }
  /// The reason text of the last disconnection.
  const std::string& LastReason() const { return last_reason_; }
  /// The server's code when the last disconnection was a refusal (kRefused), else kOk.
  ErrorCode LastRefusal() const { return last_refusal_; }

  /// Starts measuring the ping of every enabled region; OnRegionsPinged follows. False while a
  /// measurement runs.
  bool UpdateRegions();
  /// The last measured pings, in table order.
  const std::vector<RegionPing>& RegionPings() const { return pings_; }

  /// What the transports of this client sent and received so far (see TrafficCounts).
  TrafficCounts Traffic() const;

  /// Stops all I/O without closing the connection, as a hung client would (tests).
  void FreezeForTesting() { frozen_ = true; }

 private:
  struct Inbound {
    TransportEvent event;
    uint64_t generation = 0;  ///< the connection it came from (the count of connects before it)
    bool pings = false;
    std::vector<RegionPing> ping_results;
  };
  struct Command {
    enum class Type { kConnect, kSend, kClose } type = Type::kSend;
    std::vector<uint8_t> frame;
    std::string host;
    uint16_t port = 0;
    TransportKind kind = TransportKind::kUdp;
    int timeout_ms = 0;
    int connect_timeout_ms = 0;
  };

  bool BeginJoin();
  /// Opens a new connection (the old one, if any, is dropped); its events carry a new generation.
  void PushConnect(const std::string& host, uint16_t port);
  /// The join random's room is on another server: reconnect there and join it.
  void FollowRedirect(const Redirect& redirect);
  void IoLoop();
  void Push(Command command);
  void SendFrame(const Frame& frame);
  void Handle(Inbound& in);
  void HandleFrame(const Frame& frame);
  void HandleDisconnected(const TransportEvent& event);
  void DeliverLocal(int32_t view_id, const std::string& method, CallTarget target,
                    const CallArgument& argument);
  template <class F>
  void Emit(F&& f);

  ClientSettings settings_;
  std::vector<RoomCallbacks*> targets_;
  ClientState state_ = ClientState::kDisconnected;
  ClientState state_before_op_ = ClientState::kDisconnected;
  Room room_;
  int32_t local_actor_ = 0;
  std::string cloud_region_;
  std::string pending_region_;
  uint64_t session_secret_ = 0;  ///< from the Welcome; every Call carries it
  uint64_t generation_ = 0;      ///< connects asked for; events of older connections are void
  bool redirecting_ = false;     ///< connecting to the server a Redirect named
  std::string connect_host_;     ///< where the connect under way goes
  uint16_t connect_port_ = 0;
  bool transport_up_ = false;  ///< its transport connected (the server answered the handshake)
  int connect_retries_ = 0;    ///< tries left for a handshake that did not become a session
  int connects_retried_ = 0;   ///< since the last ConnectToRegion
  std::string redirect_room_;  ///< the room to join there
  uint32_t lobby_rooms_ = 0;
  uint32_t lobby_players_ = 0;
  bool disconnect_requested_ = false;
  bool join_after_leave_ = false;
  ErrorCode refused_code_ = ErrorCode::kOk;
  std::string refused_reason_;
  DisconnectCause last_cause_ = DisconnectCause::kNone;
  std::string last_reason_;
  ErrorCode last_refusal_ = ErrorCode::kOk;
  std::atomic<bool> running_{true};
  std::deque<Inbound> held_;
  std::vector<RegionPing> pings_;
  std::thread ping_thread_;
  std::atomic<bool> pinging_{false};
  int engine_service_ = -1;

  // Shared with the I/O thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Command> commands_;
  std::deque<Inbound> inbox_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> frozen_{false};
  mutable std::mutex traffic_mutex_;
  TrafficCounts traffic_done_;  // of the transports that ended
  TrafficCounts traffic_now_;   // of the current one
  std::thread io_thread_;
};

}  // namespace zp::net
