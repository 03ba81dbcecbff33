/*
 * Creates, finds and destroys the players, all kept below one "Players" node. The local player has
 * a handle of its own, while remote players sit in a table keyed by network identity. Handles and
 * table entries can outlast the objects they name, so lookups pass through Alive() and treat a
 * dying player as absent. A remote player is registered hidden when its ready message arrives and
 * leaves the table before its object is destroyed.
 */
#include "game/players/players_manager.h"

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "game/match/match_events.h"
#include "game/network/network_room.h"
#include "game/ragdoll/zp_helper.h"
#include "game/services/zp_persistent.h"

RemotePlayerTable PlayersManager::RemotePlayers;
zp::Ref<zp::SceneObject> PlayersManager::_container;
zp::Ref<LocalPlayer> PlayersManager::local_player_;

ZP_ON_STATICS_RESET(PlayersManager) {
  PlayersManager::RemotePlayers.clear();
  PlayersManager::_container.Reset();
  PlayersManager::local_player_.Reset();
}

namespace {
// An object being destroyed can still be reached through its handle, so a non-null pointer alone
// is not enough.
bool Alive(const zp::Component* c) {
  return c && c->GetSceneObject() && !c->GetSceneObject()->IsDestroying();
}
}  // namespace

RemotePlayer* RemotePlayerTable::Find(std::string_view identify) const {
  for (const auto& [id, ref] : entries_) {
    // Insert keeps identities unique, so the first match decides, even when its player is dead.
    if (id != identify) continue;
    RemotePlayer* p = ref.Get();
    return Alive(p) ? p : nullptr;
  }
  return nullptr;
}

void RemotePlayerTable::Insert(const std::string& identify, RemotePlayer* player) {
  // Erasing first keeps one entry per identity and puts a returning player at the end of the
  // order.
  Erase(identify);
  entries_.emplace_back(identify, player);
}

bool RemotePlayerTable::Erase(std::string_view identify) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == identify) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<RemotePlayer*> RemotePlayerTable::Players() const {
  std::vector<RemotePlayer*> out;
  for (const auto& e : entries_)
    if (RemotePlayer* p = e.second.Get(); Alive(p)) out.push_back(p);
  return out;
}

LocalPlayer* PlayersManager::LocalPlayer() {
  ::LocalPlayer* p = local_player_.Get();
  return Alive(p) ? p : nullptr;
}

zp::Node* PlayersManager::EnsureContainer() {
  zp::SceneObject* c = _container.Get();
  if (c && !c->IsDestroying()) return c->GetNode();
  ZPPersistent* root = ZPPersistent::Instance.Get();
  zp::Node* node = ZPHelper::CreateChild(root ? root->GetNode() : nullptr, "Players");
  _container = node->GetSceneObject();
  return node;
}

LocalPlayer* PlayersManager::OnLocalPlayerConnected(const PlayerSpawnData& spawn_data,
                                                    zp::Vector3 position) {
  ::LocalPlayer* p = ZPHelper::CreateChild<::LocalPlayer>(EnsureContainer(), "local_player");
  // Stored before the figure is built, so LocalPlayer() already finds this player during
  // InitLocalPlayer.
  local_player_ = p;
  p->InitLocalPlayer(spawn_data, position);
  return p;
}

RemotePlayer* PlayersManager::OnRemotePlayerConnected(const std::string& identify,
                                                      const RpcDataPlayerReady& rpc_data) {
  // A dead entry does not count as known: the same identity can come back, and Insert then
  // replaces the entry.
  if (RemotePlayers.Contains(identify)) return nullptr;
  RemotePlayer* p = ZPHelper::CreateChild<RemotePlayer>(EnsureContainer(), "remote_player");
  PlayerSpawnData data;
  data.name = rpc_data.name.value_or("");
  data.template_name = rpc_data.template_name.value_or("");
  data.color = rpc_data.color;
  p->InitPlayer(data);
  p->IdentifyString = identify;
  RemotePlayers.Insert(identify, p);
  // Stays hidden until a report gives it a position; see RemotePlayer::OnNetworkDataUpdate.
  p->SetActive(false);
  MatchEvents::Emit("remote_player_added", {{"user", identify}});
  return p;
}

void PlayersManager::OnRemotePlayerDisConnected(const std::string& identify) {
  RemotePlayer* p = RemotePlayers.Find(identify);
  // Erased even when Find gave null, which clears out a dead entry. The server actions run below
  // no longer see the leaving player in the table.
  RemotePlayers.Erase(identify);
  if (!p) return;
  // Decisions a leaving master made stay made: its server actions not yet replayed run now.
  p->ExecutePendingServerActions();
  zp::Destroy(p->GetSceneObject());
  MatchEvents::Emit("remote_player_removed", {{"user", identify}});
}

std::optional<std::vector<PlayerBase*>> PlayersManager::GetPlayersMeetPredicate(
    const std::function<bool(PlayerBase*)>& predicate) {
  std::optional<std::vector<PlayerBase*>> out;
  if (::LocalPlayer* local = LocalPlayer(); local && predicate(local))
    out.emplace().push_back(local);
  for (RemotePlayer* r : RemotePlayers.Players()) {
    if (!predicate(r)) continue;
    if (!out) out.emplace();
    out->push_back(r);
  }
  return out;
}

int PlayersManager::GetPlayersMeetPredicateCount(
    const std::function<bool(PlayerBase*)>& predicate) {
  auto list = GetPlayersMeetPredicate(predicate);
  return list ? static_cast<int>(list->size()) : 0;
}

RemotePlayer* PlayersManager::GetMasterPlayer() {
  return RemotePlayers.Find(NetworkRoom::MasterClientId());
}

void PlayersManager::DestroyAllPlayers() {
  if (zp::SceneObject* c = _container.Get()) {
    zp::Node* n = c->GetNode();
    // Runs from the last child down, so the indices still to come hold even if a destroyed child
    // leaves the list. Unlike a disconnect, this runs no pending server actions and emits no
    // removal events.
    for (int i = n->ChildCount() - 1; i >= 0; --i) zp::Destroy(n->Child(i)->GetSceneObject());
  }
  local_player_.Reset();
  RemotePlayers.clear();
}
