#pragma once
// The game's own network stack against a real region server on loopback, in this process: the
// persistent root, the "Networks" object with its room client, the figure models and the name
// label, the physics world. Raw room clients (peers) stand for other players where a test needs
// exact control of what they send; the engine's frames and the peers are serviced together.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/physics/collider.h"
#include "game/match/match_screens.h"
#include "game/match/stage_logic.h"
#include "game/network/network_connector.h"
#include "game/network/network_manager.h"
#include "game/network/network_room.h"
#include "game/network/network_view.h"
#include "game/network/room_message_codec.h"
#include "game/players/players_manager.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"
#include "server/region_server.h"
#include "tests/net/net_fixture.h"
#include "tests/support/game_world.h"
#include "tests/support/test_server.h"
#include "tests/support/wait.h"

namespace zp::test {

/// Each frame while connected: the local report, then the master's broadcast, as a stage scene
/// runs them.
class ReportPump : public Component {
 public:
  void OnFrame() override {
    if (!NetworkConnector::IsConnected()) return;
    NetworkRoom::TriggerEventPlayerUpdate();
    NetworkRoom::CheckAndTriggerEventPlayersUpdate();
  }
};

struct Peer {
  std::unique_ptr<net::RoomClient> client;
  net::testing::Recorder rec;
  net::RoomClient* operator->() { return client.get(); }
  /// The calls of one method received so far.
  std::vector<net::ReceivedCall> Calls(const std::string& method) const {
    std::vector<net::ReceivedCall> out;
    for (const auto& c : rec.calls)
      if (c.method == method) out.push_back(c);
    return out;
  }
};

class GameRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenGameWorld(world_);
    SceneObject* floor = SceneObject::Create("Floor");
    floor->SetLayer(ZPLayers::GROUND);
    floor->GetNode()->SetPosition({0, -0.5f, 0});
    floor->AddComponent<BoxCollider>()->SetSize({200, 1, 200});
    floor->AddComponent<ReportPump>();

    server::ServerOptions o = TestServerOptions();
    o.peer_timeout_ms = 2000;
    server_ = StartTestServer(o);
    ASSERT_TRUE(server_);
    NetworkManager::Regions = net::RegionTable::Local(server_->UdpPort(), server_->TcpPort());
    NetworkManager::TimeoutMs = 2000;
    NetworkManager::InitNetworkManager();
    connector_ = Engine::Get().Find("Networks")->GetComponent<NetworkConnector>();
  }
  void TearDown() override {
    peers_.clear();
    CloseGameWorld();
    server_.reset();
  }

  static net::RoomClient* Client() { return NetworkView::Client(); }

  /// Runs real-time frames (and services the peers) until pred holds or `seconds` pass.
  bool Frames(const std::function<bool()>& pred, double seconds = 5) {
    return RoundsUntil(
        [this] {
          Engine::Get().RunRealtimeFrame();
          for (auto& p : peers_) p->client->Service();
        },
        pred, seconds, std::chrono::milliseconds(2));
  }
  void FramesFor(double seconds) {
    Frames([] { return false; }, seconds);
  }

  /// Runs a routine of the connector to its end.
  bool RunToEnd(Routine r, double seconds = 8) {
    RoutineHandle h = connector_->StartRoutine(std::move(r));
    return Frames([&] { return !h.Running(); }, seconds);
  }
  void Connect() {
    ASSERT_TRUE(RunToEnd(connector_->ConnectServer()));
    ASSERT_TRUE(NetworkConnector::IsConnected());
  }
  void ConnectAndJoin() {
    Connect();
    ASSERT_TRUE(RunToEnd(connector_->JoinOrCreateRoom()));
    ASSERT_NE(NetworkConnector::CurrentRoom(), nullptr);
  }
  /// Spawns the local player on stage 1 and announces it, as a stage scene does.
  LocalPlayer* SpawnAndAnnounce(Vector3 at = {0, 2, 0}) {
    PlayerSpawnData d;
    d.name = "me";
    d.color = {1, 0, 0, 1};
    d.template_name = "Bobby";
    LocalPlayer* p = PlayersManager::OnLocalPlayerConnected(d, at);
    p->Stage = 1;
    NetworkRoom::TriggerEventPlayerReady(d);
    return p;
  }

  Peer& AddPeer(const std::string& user_id) {
    auto p = std::make_unique<Peer>();
    net::ClientSettings s;
    s.user_id = user_id;
    s.nickname = user_id;
    s.game_version = NetworkManager::NETWORK_VERSION;
    s.timeout_ms = 2000;
    s.regions = NetworkManager::Regions;
    p->client = std::make_unique<net::RoomClient>(s);
    p->client->AddCallbackTarget(&p->rec);
    peers_.push_back(std::move(p));
    return *peers_.back();
  }
  /// Takes a peer to the lobby of the game's region.
  void PeerToLobby(Peer& p) {
    ASSERT_TRUE(p->ConnectToRegion(ZPPlayerData::Region()));
    ASSERT_TRUE(Frames([&] { return p->State() == net::ClientState::kConnectedToMaster; }));
    ASSERT_TRUE(p->JoinLobby());
    ASSERT_TRUE(Frames([&] { return p->InLobby(); }));
  }
  void PeerJoinRandom(Peer& p) {
    PeerToLobby(p);
    ASSERT_TRUE(p->JoinRandomRoom());
    ASSERT_TRUE(Frames([&] { return p->InRoom(); }));
  }
  void PeerCreate(Peer& p, bool publish_user_ids = true) {
    PeerToLobby(p);
    net::RoomOptions o;
    o.publish_user_ids = publish_user_ids;
    o.max_players = 24;
    ASSERT_TRUE(p->CreateRoom("room of " + p->Settings().user_id, o));
    ASSERT_TRUE(Frames([&] { return p->InRoom(); }));
  }
  /// A peer's remote call to the game's view.
  static bool PeerCall(Peer& p, const std::string& method, net::CallTarget target,
                       std::vector<uint8_t> bytes, int32_t actor = 0) {
    net::CallArgument a;
    a.bytes = std::move(bytes);
    return p->Call(NetworkView::kViewId, method, target, std::move(a), actor);
  }
  static RpcDataPlayerReady Ready(const std::string& name) {
    RpcDataPlayerReady r;
    r.name = name;
    r.template_name = "Bobby";
    r.color = {0, 0, 1, 1};
    return r;
  }
  static RpcDataPlayerUpdate Report(Vector3 pos,
                                    std::vector<RpcDataPlayerUpdateAction> actions = {}) {
    RpcDataPlayerUpdate r;
    r.stage = 1;
    r.position = pos;
    Vector3Int f = Vector3Int::FloorToInt(pos);
    r.position_x_fixed = f.x;
    r.position_y_fixed = f.y;
    r.position_z_fixed = f.z;
    r.forward = {0, 0, 1};
    r.actions = std::move(actions);
    return r;
  }

  /// What SetUp opens; a derived fixture may change it before calling SetUp.
  GameWorldOptions world_;
  std::unique_ptr<server::RegionServer> server_;
  NetworkConnector* connector_ = nullptr;
  std::vector<std::unique_ptr<Peer>> peers_;
};

/// The match on the room: the stage starts and the finish screens are recorded instead of run.
class MatchRoomTest : public GameRoomTest {
 protected:
  void SetUp() override {
    GameRoomTest::SetUp();
    if (HasFatalFailure()) return;
    StageLogic::CountingDownAndStartGame = [this](int32_t stage) {
      starts_.push_back(stage);
      return true;
    };
    MatchScreens::ShowFinishStageOne = [this](int32_t rank, bool qualified) {
      finish_one_.push_back({rank, qualified});
    };
    MatchScreens::ShowFinishStageTwo = [this](int32_t rank) { finish_two_.push_back(rank); };
  }
  /// Joins a room of its own as the master, the local player spawned, and adds a remote player
  /// per id on `stage`, reported at `at`.
  void MasterWith(std::vector<std::string> ids, uint8_t stage, Vector3 at = {0, 5, 0}) {
    ConnectAndJoin();
    local_ = SpawnAndAnnounce();
    for (const std::string& id : ids) {
      RemotePlayer* r = PlayersManager::OnRemotePlayerConnected(id, Ready(id));
      r->Stage = stage;
      r->RemotePosition = at;
      remotes_.push_back(r);
    }
    ASSERT_TRUE(NetworkRoom::IsMasterClient());
  }

  LocalPlayer* local_ = nullptr;
  std::vector<RemotePlayer*> remotes_;
  /// The stages counted down, and the finish screens' ranks, in order.
  std::vector<int32_t> starts_;
  std::vector<std::pair<int32_t, bool>> finish_one_;
  std::vector<int32_t> finish_two_;
};

}  // namespace zp::test
