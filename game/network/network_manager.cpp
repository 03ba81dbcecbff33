/*
 * Holds the process-wide network settings and, at start-up, builds the object that carries the
 * room client. InitNetworkManager copies regions, time-out and poll interval into the client's
 * settings once, so a later change does not reach a client already made. The view comes first,
 * because the room component finds the client through it.
 */
#include "game/network/network_manager.h"

#include "engine/core/statics.h"
#include "game/network/network_connector.h"
#include "game/network/network_room.h"
#include "game/network/network_view.h"
#include "game/ragdoll/zp_helper.h"
#include "game/services/zp_persistent.h"

const std::string NetworkManager::NETWORK_VERSION = "ZP_1.2";
const std::string NetworkManager::APPLICATION_ID = zp::net::kDefaultApplicationId;
std::vector<ZPRegion> NetworkManager::SupportedRegions;
zp::net::RegionTable NetworkManager::Regions = zp::net::RegionTable::Local();
std::optional<zp::net::TransportKind> NetworkManager::Transport;
bool NetworkManager::LobbyStatistics = false;
int NetworkManager::TimeoutMs = 10000;
int NetworkManager::IoPollMs = 1;

ZP_ON_STATICS_RESET(NetworkManager) {
  NetworkManager::SupportedRegions.clear();
  NetworkManager::Regions = zp::net::RegionTable::Local();
  NetworkManager::Transport.reset();
  NetworkManager::LobbyStatistics = false;
  NetworkManager::TimeoutMs = 10000;
}

void NetworkManager::InitSupportedRegions() {
  SupportedRegions.clear();
  for (const char* code : {"us", "eu", "jp", "ru"}) SupportedRegions.emplace_back(code);
}

void NetworkManager::InitNetworkManager() {
  InitSupportedRegions();
  ZPPersistent* root = ZPPersistent::Instance.Get();
  zp::Node* node = root ? ZPHelper::CreateChild(root->GetNode(), "Networks")
                        : zp::SceneObject::Create("Networks")->GetNode();
  zp::SceneObject* networks = node->GetSceneObject();
  // A child goes with its persistent parent; only an object made at the top level has to be kept
  // across scene loads by itself.
  if (!root) zp::DontDestroyOnLoad(networks);
  auto* view = networks->AddComponent<NetworkView>();
  view->ViewId = NetworkView::kViewId;
  zp::net::ClientSettings settings;
  settings.regions = Regions;
  settings.timeout_ms = TimeoutMs;
  settings.io_poll_ms = IoPollMs;
  // Must run before the Init calls below: NetworkView::Client() is null until CreateClient sets
  // Instance, and NetworkRoom would then skip its registration without an error.
  view->CreateClient(std::move(settings));
  networks->AddComponent<NetworkConnector>()->InitNetworkConnector();
  networks->AddComponent<NetworkRoom>()->InitNetworkRoom();
}
