#pragma once
// The room protocol: a star around the room's master client. Every client announces its player
// once ("OnMsgPlayerReady", buffered for later joiners) and sends its report to the master five
// times a second ("OnMsgPlayerUpdate"); the master answers newcomers ("OnMsgPlayerReadyResponse"),
// broadcasts every queued report together ("OnMsgUpdatePlayers") and starts the stages
// ("OnMsgStartGame"). The component sits on the "Networks" object; its state is process-wide.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/net/room_client.h"
#include "game/network/room_messages.h"
#include "game/players/player_spawn_data.h"

class NetworkRoom : public zp::Component, public zp::net::RoomCallbacks {
 public:
  static float _next_time_update_player;       ///< real time before which no report is sent
  static float _next_time_update_all_players;  ///< before which the master waits for a full queue
  static RpcDataPlayersUpdate _players_messages;  ///< the master's queue, by sender user id
  /// Largest broadcast argument (bytes): the service's call size limit; a larger queue goes out
  /// in several broadcasts.
  static size_t MaxBroadcastBytes;
  /// True from becoming master until this client's first broadcast as master.
  static bool _awaiting_first_broadcast;

  /// Registers with the client of the same object's network view.
  void InitNetworkRoom();
  ~NetworkRoom() override;

  /// This client is the room's master client.
  static bool IsMasterClient();
  /// The user id of the room's master client ("" outside a room).
  static std::string MasterClientId();

  /// Announces the local player (buffered for later joiners) and resumes message delivery; the
  /// master first opens and shows its room.
  static void TriggerEventPlayerReady(const PlayerSpawnData& data);
  /// Sends the local report to the master when due (every 0.2 s).
  static void TriggerEventPlayerUpdate();
  /// On the master: broadcasts the queue every 0.2 s, or sooner once every player is in it.
  static void CheckAndTriggerEventPlayersUpdate();
  /// Starts a stage on every client, through the server.
  static void TriggerEventStartGame(int32_t stage);

  /// Who sent a call, as the server stamped it.
  struct Sender {
    int32_t actor = 0;
    std::string user_id;
  };
  static void OnMsgPlayerReady(const std::vector<uint8_t>& bytes, const Sender& sender);
  static void OnMsgPlayerReadyResponse(const std::vector<uint8_t>& bytes, const Sender& sender);
  static void OnMsgPlayerUpdate(const std::vector<uint8_t>& bytes, const Sender& sender);
  static void OnMsgUpdatePlayers(const std::vector<uint8_t>& bytes, const Sender& sender);
  static void OnMsgStartGame(int32_t stage, const Sender& sender);

  // Service callbacks.
  void OnCall(const zp::net::ReceivedCall& call) override;
  void OnJoinedRoom() override;
  void OnLeftRoom() override;
  void OnMasterClientSwitched(const zp::net::Player& new_master) override;

  /// Back to the initial state (statics reset).
  static void ResetStatics();

 private:
  static bool IsSenderMaster(const Sender& sender);
  static void AnswerReady(int32_t actor);
};
