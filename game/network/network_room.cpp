/*
 * Carries player announcements, reports and stage starts between the room's clients. Outgoing
 * calls are made by the Trigger methods; incoming ones enter through OnCall, which picks the
 * handler by method name. Reports travel in two hops: each client sends its own to the master,
 * which queues them by sender and broadcasts the queue, and the receivers hand them to their
 * remote players. Authority rests on the sender given with the call, so stage starts, ready
 * answers and broadcasts are taken from the current master only. The queue and the two send times
 * are static and start afresh when this client becomes master.
 */
#include "game/network/network_room.h"

#include <algorithm>
#include <exception>

#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/match/match_events.h"
#include "game/match/stage_logic.h"
#include "game/network/network_view.h"
#include "game/network/room_checks.h"
#include "game/network/room_message_codec.h"
#include "game/players/players_manager.h"

using zp::net::CallArgument;
using zp::net::CallTarget;

float NetworkRoom::_next_time_update_player = 0;
float NetworkRoom::_next_time_update_all_players = 0;
// The optional map is filled here and again in ResetStatics, because the queue code dereferences
// datas without testing it.
RpcDataPlayersUpdate NetworkRoom::_players_messages = [] {
  RpcDataPlayersUpdate u;
  u.datas.emplace();
  return u;
}();
size_t NetworkRoom::MaxBroadcastBytes = zp::net::kMaxCallArgument;
bool NetworkRoom::_awaiting_first_broadcast = false;

ZP_ON_STATICS_RESET(NetworkRoom) {
  NetworkRoom::ResetStatics();
}

namespace {

float Now() {
  return static_cast<float>(zp::Time::RealtimeSinceStartup());
}

// Looked up anew on each use, since the view and its client can go away; null means there is no
// view or no client yet.
zp::net::RoomClient* Client() {
  return NetworkView::Client();
}

// In a room and not on the way out of it: the only state in which calls are sent or handled.
bool InRoomAndStaying() {
  zp::net::RoomClient* c = Client();
  return c && c->State() == zp::net::ClientState::kJoined;
}

// False means the call did not go out, and callers rely on it to keep their data for another try.
// The target actor matters for CallTarget::kPlayer, where AnswerReady sets it.
bool Send(const char* method, CallTarget target, std::vector<uint8_t> bytes,
          int32_t target_actor = 0) {
  zp::net::RoomClient* c = Client();
  if (!c) return false;
  CallArgument arg;
  arg.bytes = std::move(bytes);
  return c->Call(NetworkView::kViewId, method, target, std::move(arg), target_actor);
}

}  // namespace

void NetworkRoom::ResetStatics() {
  _next_time_update_player = 0;
  _next_time_update_all_players = 0;
  _players_messages.datas.emplace();
  MaxBroadcastBytes = zp::net::kMaxCallArgument;
  _awaiting_first_broadcast = false;
}

void NetworkRoom::InitNetworkRoom() {
  if (zp::net::RoomClient* c = Client()) c->AddCallbackTarget(this);
}

NetworkRoom::~NetworkRoom() {
  if (zp::net::RoomClient* c = Client()) c->RemoveCallbackTarget(this);
}

bool NetworkRoom::IsMasterClient() {
  zp::net::RoomClient* c = Client();
  return c && c->IsMasterClient();
}

std::string NetworkRoom::MasterClientId() {
  zp::net::RoomClient* c = Client();
  const zp::net::Player* m = c ? c->MasterClient() : nullptr;
  return m ? m->user_id : std::string();
}

bool NetworkRoom::IsSenderMaster(const Sender& sender) {
  zp::net::RoomClient* c = Client();
  const zp::net::Room* room = c ? c->CurrentRoom() : nullptr;
  // Actor 0 is the default of an unfilled Sender, so it is refused before the comparison and
  // cannot match a room whose master_actor is also 0.
  return room && sender.actor != 0 && sender.actor == room->master_actor;
}

void NetworkRoom::TriggerEventPlayerReady(const PlayerSpawnData& data) {
  zp::net::RoomClient* c = Client();
  if (!c) return;
  if (IsMasterClient()) {
    c->SetRoomOpen(true);
    c->SetRoomVisible(true);
  }
  RpcDataPlayerReady ready;
  ready.name = data.name;
  ready.template_name = data.template_name;
  ready.color = data.color;
  Send("OnMsgPlayerReady", CallTarget::kOthersBuffered, RoomMessageCodec::Serialize(ready));
  // Delivery resumes last and needs the local player to exist by then: OnMsgPlayerReady returns
  // without one, and an announcement dropped there is not kept for later.
  c->SetMessageQueueRunning(true);
}

void NetworkRoom::OnMsgPlayerReady(const std::vector<uint8_t>& bytes, const Sender& sender) {
  if (!PlayersManager::LocalPlayer()) return;
  auto ready = RoomMessageCodec::Deserialize<RpcDataPlayerReady>(bytes);
  if (!ready) return;
  // Cleaned before the event and the new remote player use it. The player's identity comes from
  // the sender, not from the message body.
  RoomChecks::CleanReady(*ready);
  MatchEvents::Emit("player_ready", {{"user", sender.user_id},
                                     {"name", ready->name.value_or("")},
                                     {"model", ready->template_name.value_or("")}});
  PlayersManager::OnRemotePlayerConnected(sender.user_id, *ready);
  if (IsMasterClient()) AnswerReady(sender.actor);
}

void NetworkRoom::AnswerReady(int32_t actor) {
  RpcDataPlayerReadyResponse r;
  r.match_started = StageLogic::MatchStartedForNewcomers();
  // Sent as elapsed time because each process counts real time from its own start. With the master
  // at 100 s and stage one begun at 70 s, 30 is sent; a newcomer whose clock shows 12 s takes 12 -
  // 30 = -18 as its start, so a negative start time is valid.
  r.stage_1_lapsed_time = Now() - StageLogic::StageOneStartedTime;
  r.next_ranks = std::vector<int32_t>{StageLogic::StageOneNextRank, StageLogic::StageTwoNextRank};
  Send("OnMsgPlayerReadyResponse", CallTarget::kPlayer, RoomMessageCodec::Serialize(r), actor);
}

void NetworkRoom::OnMsgPlayerReadyResponse(const std::vector<uint8_t>& bytes,
                                           const Sender& sender) {
  if (!IsSenderMaster(sender)) return;
  auto r = RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(bytes);
  if (!r || !r->match_started || !std::isfinite(r->stage_1_lapsed_time)) return;
  // The stage-one rank may only rise: with 5 here and 3 in the message it stays 5. The stage-two
  // rank is taken as sent. A missing or short list leaves both alone, and the match still starts.
  if (r->next_ranks && r->next_ranks->size() >= 2) {
    StageLogic::StageOneNextRank = std::max(StageLogic::StageOneNextRank, (*r->next_ranks)[0]);
    StageLogic::StageTwoNextRank = (*r->next_ranks)[1];
  }
  // Ranks and start time are set first, so that they are in place when the stage start is handled.
  StageLogic::TakeMasterStartTime(Now() - r->stage_1_lapsed_time);
  StageLogic::HandleStageMatchStart(1);
}

void NetworkRoom::TriggerEventPlayerUpdate() {
  const float now = Now();
  if (now < _next_time_update_player) return;
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (!local || !InRoomAndStaying()) return;
  // Moved on before the send, so a refused call also waits 0.2 s: a try at 10.0 s allows the next
  // at 10.2 s. The early returns above leave the time alone, so a report that is due goes out as
  // soon as there is a player and a joined room.
  _next_time_update_player = now + 0.2f;
  // The actions leave the local list only once the client took the call.
  if (Send("OnMsgPlayerUpdate", CallTarget::kMasterClient, local->RegularData()))
    local->OnRegularDataSent();
}

// Fills the queue that CheckAndTriggerEventPlayersUpdate empties. Reports from one sender are
// appended in order of arrival, so the actions of an earlier report are not lost when a second one
// comes before the broadcast.
void NetworkRoom::OnMsgPlayerUpdate(const std::vector<uint8_t>& bytes, const Sender& sender) {
  if (!IsMasterClient()) return;
  auto report = RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(bytes);
  if (!report || !RoomChecks::AcceptReport(*report)) return;
  zp::net::RoomClient* c = Client();
  const zp::net::Player* me = c ? c->LocalPlayer() : nullptr;
  // Server actions are the master's alone: anyone else's are dropped here, before queueing.
  if (!me || sender.actor != me->actor) RoomChecks::DropServerActions(*report);
  (*_players_messages.datas)[sender.user_id].push_back(std::move(*report));
}

void NetworkRoom::CheckAndTriggerEventPlayersUpdate() {
  if (!IsMasterClient() || !InRoomAndStaying()) return;
  const float now = Now();
  const zp::net::Room* room = Client()->CurrentRoom();
  RpcDataPlayersMap& queue = *_players_messages.datas;
  // The queue size counts senders, not reports. In a room of three, two queued senders wait for
  // the 0.2 s to pass, while a third lets the broadcast go at once. After that time, whatever is
  // queued goes out.
  if (now < _next_time_update_all_players && static_cast<int>(queue.size()) < room->PlayerCount())
    return;
  _next_time_update_all_players = now + 0.2f;

  // One broadcast normally; under the call size limit it is split by whole entries, and only
  // the entries that went out leave the queue.
  std::vector<RpcDataPlayersMap::Entry> entries(queue.begin(), queue.end());
  // Counts the entries finished with, broadcast or dropped, from the front of the list; exactly
  // these are erased from the queue at the end.
  size_t sent = 0;
  bool ok = true;
  do {
    RpcDataPlayersUpdate part;
    part.datas.emplace();
    size_t taken = 0;
    std::vector<uint8_t> bytes = RoomMessageCodec::Serialize(part);
    for (size_t i = sent; i < entries.size(); ++i) {
      part.datas->Insert(entries[i].first, entries[i].second);
      std::vector<uint8_t> more = RoomMessageCodec::Serialize(part);
      // With a limit of 1000 bytes and entries of about 400, two fit at 800; the third would make
      // 1200, so it is taken out again and opens the next broadcast, while bytes still holds the
      // two-entry message. The first entry is let through at any size, so that the test after the
      // loop can drop it.
      if (more.size() > MaxBroadcastBytes && taken > 0) {
        part.datas->Erase(entries[i].first);
        break;
      }
      bytes = std::move(more);
      ++taken;
    }
    if (bytes.size() > MaxBroadcastBytes) {
      // One entry alone is too large: it can never be sent, so it is dropped.
      ++sent;
      // In a do-while loop this jumps to the condition, so the loop also ends here when the
      // dropped entry was the last.
      continue;
    }
    ok = Send("OnMsgUpdatePlayers", CallTarget::kAll, std::move(bytes));
    // Entries from this point on stay queued and are tried again at a later broadcast.
    if (!ok) break;
    sent += taken;
  } while (sent < entries.size());
  for (size_t i = 0; i < sent && i < entries.size(); ++i) queue.Erase(entries[i].first);
  if (ok && _awaiting_first_broadcast) {
    _awaiting_first_broadcast = false;
    MatchEvents::Emit("master_broadcast", {{"players", room->PlayerCount()}});
  }
}

void NetworkRoom::OnMsgUpdatePlayers(const std::vector<uint8_t>& bytes, const Sender& sender) {
  if (!IsSenderMaster(sender) || !PlayersManager::LocalPlayer()) return;
  auto update = RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(bytes);
  if (!update || !update->datas || update->datas->empty()) return;
  const std::string master = sender.user_id;
  for (auto& [user, reports] : *update->datas) {
    if (reports.empty()) continue;
    // A user with no remote player here, such as one whose announcement has not been handled, is
    // skipped; the rest of the broadcast still counts.
    RemotePlayer* p = PlayersManager::RemotePlayers.Find(user);
    if (!p) continue;
    for (RpcDataPlayerUpdate& r : reports) {
      // The master checked these reports on arrival, but each receiver checks again, since the
      // broadcast comes from another client. Server actions survive only in the master's own
      // entry.
      if (!RoomChecks::AcceptReport(r)) continue;
      if (user != master) RoomChecks::DropServerActions(r);
      // The player may be gone meanwhile (a server action's handler); look it up again.
      if (!(p = PlayersManager::RemotePlayers.Find(user))) break;
      p->OnNetworkDataUpdate(r);
    }
  }
}

// Nothing starts here: the stage begins in OnMsgStartGame when the call arrives, and a call from
// anyone but the master is ignored there.
void NetworkRoom::TriggerEventStartGame(int32_t stage) {
  zp::net::RoomClient* c = Client();
  if (!c) return;
  CallArgument arg;
  arg.is_int = true;
  arg.int_value = stage;
  c->Call(NetworkView::kViewId, "OnMsgStartGame", CallTarget::kAllViaServer, std::move(arg));
}

void NetworkRoom::OnMsgStartGame(int32_t stage, const Sender& sender) {
  if (!IsSenderMaster(sender)) return;
  StageLogic::HandleStageMatchStart(stage);
}

void NetworkRoom::OnCall(const zp::net::ReceivedCall& call) {
  if (call.view_id != NetworkView::kViewId) return;
  // Calls are dropped on the way out of a room, and from a sender the room does not name.
  if (!InRoomAndStaying() || call.sender_user_id.empty()) return;
  Sender sender{call.sender_actor, call.sender_user_id};
  const std::vector<uint8_t>& b = call.argument.bytes;
  try {
    // The stage start is the one call with an integer argument; the others carry bytes. A call
    // with the wrong kind of argument or an unknown name is dropped.
    if (call.method == "OnMsgStartGame") {
      if (call.argument.is_int) OnMsgStartGame(call.argument.int_value, sender);
      return;
    }
    if (call.argument.is_int) return;
    if (call.method == "OnMsgPlayerReady")
      OnMsgPlayerReady(b, sender);
    else if (call.method == "OnMsgPlayerReadyResponse")
      OnMsgPlayerReadyResponse(b, sender);
    else if (call.method == "OnMsgPlayerUpdate")
      OnMsgPlayerUpdate(b, sender);
    else if (call.method == "OnMsgUpdatePlayers")
      OnMsgUpdatePlayers(b, sender);
  } catch (const std::exception&) {
    // A malformed message or a missing object: the message is lost, the client goes on.
  }
}

void NetworkRoom::OnJoinedRoom() {
  // Reports left from an earlier room must not be broadcast into this one.
  _players_messages.datas->clear();
  _awaiting_first_broadcast = IsMasterClient();
}

void NetworkRoom::OnLeftRoom() {
  _players_messages.datas->clear();
  _awaiting_first_broadcast = false;
}

void NetworkRoom::OnMasterClientSwitched(const zp::net::Player& new_master) {
  const bool is_self = IsMasterClient();
  MatchEvents::Emit("master_changed", {{"user", new_master.user_id}, {"is_self", is_self}});
  if (!is_self) return;
  // Runs before the answers below, which AnswerReady builds from StageLogic's values.
  StageLogic::OnBecameMaster();
  // The queue starts empty; every known player's ready message is answered again, since a
  // newcomer's may have reached only the former master.
  _players_messages.datas->clear();
  _awaiting_first_broadcast = true;
  // Zero lies in the past, so the new master's next check broadcasts without waiting for a full
  // queue.
  _next_time_update_all_players = 0;
  zp::net::RoomClient* c = Client();
  const zp::net::Room* room = c ? c->CurrentRoom() : nullptr;
  if (!room) return;
  for (RemotePlayer* p : PlayersManager::RemotePlayers.Players()) {
    for (const auto& [actor, member] : room->players) {
      // Remote players are known by user id but calls are addressed by actor number, so the room's
      // member list translates one into the other.
      if (member.user_id == p->IdentifyString && !member.is_local) {
        AnswerReady(actor);
        break;
      }
    }
  }
}
