/*
 * Takes the client from disconnected to inside a room and cleans up the match state on the way.
 * ConnectServer must bring the client into the lobby before JoinOrCreateRoom can find or make a
 * room. Both are routines that send a request and then look at the client once per frame, while
 * the callbacks report failure through the shared _is_failed flag. That flag is cleared before
 * each request, and InitNetworkConnector has to register this object first or no callback arrives.
 */
#include "game/network/network_connector.h"

#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/platform/device.h"
#include "game/match/match_events.h"
#include "game/match/stage_logic.h"
#include "game/network/network_manager.h"
#include "game/network/network_view.h"
#include "game/players/players_manager.h"
#include "game/services/zp_player_data.h"

using zp::net::ClientState;

bool NetworkConnector::_is_failed = false;
bool NetworkConnector::_is_disconnected_by_manual = false;
// True from an accepted Disconnect until its callback; it keeps PrepareNetwork from clearing the
// manual flag too early.
bool NetworkConnector::_manual_disconnect_pending = false;
float NetworkConnector::CloseWaitSeconds = 5;
float NetworkConnector::ReadyWaitSeconds = 10;
// 0 or less means that an answer is awaited without a limit.
float NetworkConnector::JoinWaitSeconds = 0;
zp::net::ErrorCode NetworkConnector::LastJoinError = zp::net::ErrorCode::kOk;
std::string NetworkConnector::LastJoinMessage;
bool NetworkConnector::JoinTimedOut = false;
std::function<void()> NetworkConnector::OnDisconnectedInScene;
std::function<void()> NetworkConnector::CleanLevelPools;

ZP_ON_STATICS_RESET(NetworkConnector) {
  NetworkConnector::ResetStatics();
}

namespace {

double Now() {
  return zp::Time::RealtimeSinceStartup();
}

zp::net::RoomClient* Client() {
  return NetworkView::Client();
}

// Between operations: the states from which a room can be joined or made.
bool Settled(const zp::net::RoomClient* c) {
  return c->State() == ClientState::kJoinedLobby || c->State() == ClientState::kConnectedToMaster;
}

}  // namespace

void NetworkConnector::ResetStatics() {
  _is_failed = false;
  _is_disconnected_by_manual = false;
  _manual_disconnect_pending = false;
  CloseWaitSeconds = 5;
  ReadyWaitSeconds = 10;
  JoinWaitSeconds = 0;
  LastJoinError = zp::net::ErrorCode::kOk;
  LastJoinMessage.clear();
  JoinTimedOut = false;
  OnDisconnectedInScene = nullptr;
  CleanLevelPools = nullptr;
}

void NetworkConnector::InitNetworkConnector() {
  if (zp::net::RoomClient* c = Client()) c->AddCallbackTarget(this);
}

// Undoes InitNetworkConnector, so the client does not call an object that is gone.
NetworkConnector::~NetworkConnector() {
  if (zp::net::RoomClient* c = Client()) c->RemoveCallbackTarget(this);
}

bool NetworkConnector::IsConnected() {
  zp::net::RoomClient* c = Client();
  return c && c->IsConnectedAndReady();
}

ClientState NetworkConnector::State() {
  zp::net::RoomClient* c = Client();
  return c ? c->State() : ClientState::kDisconnected;
}

const zp::net::Room* NetworkConnector::CurrentRoom() {
  zp::net::RoomClient* c = Client();
  return c ? c->CurrentRoom() : nullptr;
}

void NetworkConnector::Disconnect() {
  _is_disconnected_by_manual = true;
  zp::net::RoomClient* c = Client();
  // The callback is awaited only if the client accepted the request. Otherwise the next
  // PrepareNetwork clears the manual flag.
  if (c && c->Disconnect()) _manual_disconnect_pending = true;
}

void NetworkConnector::LeaveRoom() {
  if (zp::net::RoomClient* c = Client()) c->LeaveRoom(true);
}

void NetworkConnector::SetRoomOpenAndVisible(bool on) {
  if (zp::net::RoomClient* c = Client()) {
    c->SetRoomOpen(on);
    c->SetRoomVisible(on);
  }
}

// The match state is reset before the players are destroyed and the level pools emptied; the pools
// are skipped while no level has installed its hook.
void NetworkConnector::ResetMatch() {
  StageLogic::CleanStageLogic();
  PlayersManager::DestroyAllPlayers();
  if (CleanLevelPools) CleanLevelPools();
}

void NetworkConnector::PrepareNetwork() {
  _is_failed = false;
  // The flag of a disconnection the player asked for stays until its callback arrived.
  if (!_manual_disconnect_pending) _is_disconnected_by_manual = false;
  ResetMatch();
  zp::net::RoomClient* c = Client();
  if (!c) return;
  zp::net::TransportKind kind = zp::Device::IsIPhone() && !ZPPlayerData::UsingUdpProtocol()
                                    ? zp::net::TransportKind::kTcp
                                    : zp::net::TransportKind::kUdp;
  // A transport set in NetworkManager wins over the choice made from the device and the player's
  // setting.
  if (NetworkManager::Transport) kind = *NetworkManager::Transport;
  c->SetTransport(kind);
  // OnJoinedRoom pauses the queue, so a new connection has to turn it on again.
  c->SetMessageQueueRunning(true);
  c->SetAppId(NetworkManager::APPLICATION_ID);
  c->SetGameVersion(NetworkManager::NETWORK_VERSION);
  c->SetLobbyStats(NetworkManager::LobbyStatistics);
  c->SetUserId(ZPPlayerData::Identify());
  // The nickname carries the identity as well, not the name the player chose.
  c->SetNickname(ZPPlayerData::Identify());
}

void NetworkConnector::PrepareNetworkRoom() {
  _is_failed = false;
  ResetMatch();
}

// Returns no result: it ends quietly on success and on failure alike, so the caller has to look at
// the connection state.
zp::Routine NetworkConnector::ConnectServer() {
  zp::net::RoomClient* c = Client();
  if (!c) co_return;
  // A region change: the previous connection first closes, within a bound.
  const double close_deadline = Now() + CloseWaitSeconds;
  while (c->State() != ClientState::kDisconnected && Now() < close_deadline)
    co_await zp::EndOfFrame();
  // Has to follow the wait: the old connection's OnDisconnected sets _is_failed, and unless that
  // is cleared here the loop below would give up at once.
  PrepareNetwork();
  if (!c->ConnectToRegion(ZPPlayerData::Region())) co_return;
  for (;;) {
    co_await zp::EndOfFrame();
    if (_is_failed) co_return;
    if (c->IsConnectedAndReady() && c->InLobby()) {
      std::string region = c->CloudRegion();
      for (size_t p; (p = region.find("/*")) != std::string::npos;) region.erase(p, 2);
      ZPPlayerData::SetRegion(region);
      MatchEvents::Emit("connected", {{"region", region}, {"tries", c->ConnectTries()}});
      co_return;
    }
  }
}

// Tries a random room first and creates one only when that fails. A timeout ends the routine
// without creating a room, and JoinTimedOut tells the caller so.
zp::Routine NetworkConnector::JoinOrCreateRoom() {
  zp::net::RoomClient* c = Client();
  if (!c) co_return;
  // After leaving a room the client rejoins the lobby first: wait that out, within a bound.
  const double settle_deadline = Now() + ReadyWaitSeconds;
  while (c->State() != ClientState::kDisconnected && !Settled(c) && Now() < settle_deadline)
    co_await zp::EndOfFrame();
  PrepareNetworkRoom();
  LastJoinError = zp::net::ErrorCode::kOk;
  LastJoinMessage.clear();
  JoinTimedOut = false;
  // Each answer is awaited within JoinWaitSeconds when it is set.
  auto unanswered = [](double since) {
    if (JoinWaitSeconds <= 0 || Now() - since <= JoinWaitSeconds) return false;
    JoinTimedOut = true;
    return true;
  };
  if (!c->JoinRandomRoom()) co_return;
  double asked = Now();
  double deadline = 0;
  for (;;) {
    co_await zp::EndOfFrame();
    if (_is_failed) {
      // Both a refused join and a lost connection set _is_failed; the next loop tells them apart
      // by the client's state. The deadline bounds the wait for the client to settle again.
      deadline = Now() + ReadyWaitSeconds;
      break;
    }
    if (c->IsConnectedAndReady() && c->InRoom()) co_return;
    if (unanswered(asked)) co_return;
  }
  for (;;) {
    // The session ended meanwhile: nothing to create a room on.
    if (c->State() == ClientState::kDisconnected) co_return;
    if (Settled(c)) {
      // Clears the _is_failed left by the refused join; otherwise the last loop would stop on its
      // first look. LastJoinError keeps the join's error unless creating the room fails too.
      PrepareNetworkRoom();
      zp::net::RoomOptions o;
      // The room begins hidden and closed; SetRoomOpenAndVisible changes both together.
      o.visible = false;
      o.open = false;
      o.publish_user_ids = true;
      o.cleanup_cache_on_leave = true;
      o.max_players = NetworkManager::ROOM_CAPACITY;
      o.player_ttl_ms = 0;
      o.empty_room_ttl_ms = 0;
      if (!c->CreateRoom(ZPPlayerData::NewGuid(), o)) co_return;
      break;
    }
    if (Now() > deadline) co_return;
    co_await zp::EndOfFrame();
  }
  asked = Now();
  for (;;) {
    co_await zp::EndOfFrame();
    if (_is_failed || (c->IsConnectedAndReady() && c->InRoom())) co_return;
    if (unanswered(asked)) co_return;
  }
}

// Completes the connection: ConnectServer waits until the client is in the lobby, not merely
// connected.
void NetworkConnector::OnConnectedToMaster() {
  if (zp::net::RoomClient* c = Client()) c->JoinLobby();
}

void NetworkConnector::OnJoinedLobby() {}

void NetworkConnector::OnJoinedRoom() {
  zp::net::RoomClient* c = Client();
  if (!c) return;
  // Holds room messages back from the moment of joining until the queue is turned on again.
  c->SetMessageQueueRunning(false);
  const zp::net::Room* room = c->CurrentRoom();
  const zp::net::Player* me = c->LocalPlayer();
  MatchEvents::Emit("joined_room", {{"room", room ? room->name : ""},
                                    {"actor", me ? me->actor : 0},
                                    {"master", c->IsMasterClient()},
                                    {"players", room ? room->PlayerCount() : 0}});
}

void NetworkConnector::OnLeftRoom() {
  MatchEvents::Emit("left_room");
}

void NetworkConnector::OnPlayerLeftRoom(const zp::net::Player& player) {
  // The user id is the identity set in PrepareNetwork, and rooms are created with published user
  // ids so that the other clients can see it.
  PlayersManager::OnRemotePlayerDisConnected(player.user_id);
}

void NetworkConnector::OnDisconnected(zp::net::DisconnectCause cause, const std::string& reason) {
  _is_failed = true;
  // Copied before the flags are cleared, because both the event and the popup test need the value
  // from before.
  const bool manual = _is_disconnected_by_manual;
  MatchEvents::Emit("disconnected",
                    {{"cause", zp::net::CauseName(cause)}, {"reason", reason}, {"manual", manual}});
  if (_manual_disconnect_pending) {
    // The late callback of the disconnection the player asked for: its flag is spent.
    _manual_disconnect_pending = false;
    _is_disconnected_by_manual = false;
  }
  if (!manual && OnDisconnectedInScene) OnDisconnectedInScene();
}

// Shares its fields with OnCreateRoomFailed, so after a failed creation they describe that and no
// longer the join.
void NetworkConnector::OnJoinRandomFailed(zp::net::ErrorCode code, const std::string& message) {
  _is_failed = true;
  LastJoinError = code;
  LastJoinMessage = message;
}

void NetworkConnector::OnCreateRoomFailed(zp::net::ErrorCode code, const std::string& message) {
  _is_failed = true;
  LastJoinError = code;
  LastJoinMessage = message;
}
