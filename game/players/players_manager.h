#pragma once
// The process-wide registry of players: the one local player and the remote players by network
// identity, in the order they were registered. Player objects live below a "Players" node of the
// persistent root, so they survive scene loads between the two stages.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/handle.h"
#include "game/network/room_messages.h"
#include "game/players/local_player.h"
#include "game/players/remote_player.h"

/// Remote players by identity, kept in registration order. A player whose object is gone or
/// being destroyed counts as absent.
class RemotePlayerTable {
 public:
  using Entry = std::pair<std::string, zp::Ref<RemotePlayer>>;
  /// The live player of `identify`, or null.
  RemotePlayer* Find(std::string_view identify) const;
  bool Contains(std::string_view identify) const { return Find(identify) != nullptr; }
  /// Adds (or replaces a dead entry of) `identify` at the end.
  void Insert(const std::string& identify, RemotePlayer* player);
  /// Removes the entry; false when there was none.
  bool Erase(std::string_view identify);
  /// The live players in registration order.
  std::vector<RemotePlayer*> Players() const;
  /// Number of live players.
  size_t size() const { return Players().size(); }
  bool empty() const { return size() == 0; }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

struct PlayersManager {
  static RemotePlayerTable RemotePlayers;
  static zp::Ref<zp::SceneObject> _container;  ///< the "Players" object

  /// The local player while one exists (and is not being destroyed), else null.
  static ::LocalPlayer* LocalPlayer();
  /// Creates the local player below "Players" and puts its figure at `position`.
  static ::LocalPlayer* OnLocalPlayerConnected(const PlayerSpawnData& spawn_data,
                                               zp::Vector3 position);
  /// Creates a hidden remote player from a ready message; a known identity creates nothing.
  static RemotePlayer* OnRemotePlayerConnected(const std::string& identify,
                                               const RpcDataPlayerReady& rpc_data);
  /// Destroys the player of `identify`; nothing when it is not registered.
  static void OnRemotePlayerDisConnected(const std::string& identify);
  /// The players for which `predicate` holds, the local player first, then the remote ones in
  /// registration order; none (not an empty list) when no player matches.
  static std::optional<std::vector<PlayerBase*>> GetPlayersMeetPredicate(
      const std::function<bool(PlayerBase*)>& predicate);
  static int GetPlayersMeetPredicateCount(const std::function<bool(PlayerBase*)>& predicate);
  /// The remote player of the room's master client, or null (on the master itself).
  static RemotePlayer* GetMasterPlayer();
  /// Destroys every player object; the "Players" node stays.
  static void DestroyAllPlayers();

  /// The "Players" node, made below the persistent root when missing or gone.
  static zp::Node* EnsureContainer();
  static zp::Ref<::LocalPlayer> local_player_;  ///< read through LocalPlayer()
};
