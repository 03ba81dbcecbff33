#include "game/network/network_manager.h"

#include "engine/core/statics.h"

const std::string NetworkManager::NETWORK_VERSION = "ZP_1.2";
std::vector<ZPRegion> NetworkManager::SupportedRegions;

ZP_ON_STATICS_RESET(NetworkManager) {
  NetworkManager::SupportedRegions.clear();
}

void NetworkManager::InitSupportedRegions() {
  SupportedRegions.clear();
  for (const char* code : {"us", "eu", "jp", "ru"}) SupportedRegions.emplace_back(code);
}
