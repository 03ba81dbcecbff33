#pragma once
// Connects the game to the room service and puts the player into a room: prepares the client
// before each connection, runs the two long operations the front end waits for (connect to the
// chosen region, join or create a room) and reacts to the service's callbacks. The component
// sits on the "Networks" object; its flags are process-wide.
#include <functional>

#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/net/room_client.h"

class NetworkConnector : public zp::Component, public zp::net::RoomCallbacks {
 public:
  static bool _is_failed;
  static bool _is_disconnected_by_manual;
  /// A disconnection asked for by Disconnect() whose callback has not arrived yet: the manual
  /// flag stays until it does.
  static bool _manual_disconnect_pending;
  /// Longest wait for a previous connection to close before connecting again (real seconds).
  static float CloseWaitSeconds;
  /// Longest wait for the client to settle (joining the lobby after leaving a room) before a
  /// room is joined, and for it to be ready to create one after a failed random join.
  static float ReadyWaitSeconds;
  /// Longest wait for the server's answer to a join or a creation (real seconds; 0: no bound,
  /// the session's own time-out ends a wait on a lost server). A join that ran out of it leaves
  /// the session mid-operation: disconnect before trying again.
  static float JoinWaitSeconds;
  /// How the last JoinOrCreateRoom ended without a room: the server's refusal of the join or
  /// creation (kOk when it did not refuse), its words, and whether its answer never came.
  static zp::net::ErrorCode LastJoinError;
  static std::string LastJoinMessage;
  static bool JoinTimedOut;
  /// The loaded scene's reaction to a connection lost without the player asking
  /// (LobbyScene::OnDisconnected or GameSceneBase::OnDisconnected); skipped while empty.
  static std::function<void()> OnDisconnectedInScene;
  /// Empties the car and ball pools when the match is reset (LVCarController::CleanAllInstances,
  /// LVRollingBallController::CleanAllInstances); skipped while empty.
  static std::function<void()> CleanLevelPools;

  /// Registers with the client of the same object's network view.
  void InitNetworkConnector();
  ~NetworkConnector() override;

  /// Connected to the master server, in the lobby or in a room, with no operation pending.
  static bool IsConnected();
  static zp::net::ClientState State();
  /// The room the client is in, or null.
  static const zp::net::Room* CurrentRoom();
  /// A disconnection the player asked for: no error follows.
  static void Disconnect();
  /// Leaves the room (become inactive); the connection stays.
  static void LeaveRoom();
  /// The master's room open and visible flags.
  static void SetRoomOpenAndVisible(bool on);

  /// Routine: connects to ZPPlayerData::Region() and waits until in the lobby, failed, or never.
  zp::Routine ConnectServer();
  /// Routine: joins a random room, or creates a closed, hidden one when none fits.
  zp::Routine JoinOrCreateRoom();
  /// Clears the flags, resets the match and configures the client for the next connection.
  static void PrepareNetwork();
  /// Clears the failure and resets the match before joining or creating a room.
  static void PrepareNetworkRoom();

  // Service callbacks.
  void OnConnectedToMaster() override;
  void OnJoinedLobby() override;
  void OnJoinedRoom() override;
  void OnLeftRoom() override;
  void OnPlayerLeftRoom(const zp::net::Player& player) override;
  void OnDisconnected(zp::net::DisconnectCause cause, const std::string& reason) override;
  void OnJoinRandomFailed(zp::net::ErrorCode code, const std::string& message) override;
  void OnCreateRoomFailed(zp::net::ErrorCode code, const std::string& message) override;

  static void ResetStatics();

 private:
  static void ResetMatch();
};
