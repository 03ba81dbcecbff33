/*
 * Lets the player pick a region and passes the choice to the lobby, which does the reconnecting.
 * Opening the picker fills the cells from NetworkManager::SupportedRegions, shows the stored pings
 * and asks the client for new ones, which OnUpdate then watches for. A click only moves the
 * highlight; nothing changes until OnButtonConfirm reads it back from the cells.
 */
#include "game/frontend/ui_servers.h"

#include "engine/core/statics.h"
#include "game/frontend/ui_lobby.h"
#include "game/network/network_manager.h"
#include "game/network/network_view.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

zp::Ref<UIServers> UIServers::Instance;

ZP_ON_STATICS_RESET(UIServers) {
  UIServers::Instance.Reset();
}

namespace {
void Sound(const char* name) {
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound(name);
}
}  // namespace

bool UIServersCell::Highlighted() const {
  // The check mark's active state is itself the selection; no other field records it.
  return ImageChecked->GetSceneObject()->ActiveSelf();
}

void UIServersCell::SetHighlighted(bool on) {
  ImageChecked->GetSceneObject()->SetActive(on);
}

void UIServersCell::SetRegion(const ZPRegion& region) {
  CellRegion = region;
  ImageFlag->SetPicture(ZPResources::GetServerFlag(region.Code));
  TextName->SetText(region.DisplayName());
  SetPing(region.Ping);
}

void UIServersCell::SetPing(int32_t ping_ms) {
  // The ping label is optional, unlike the flag and name.
  if (!TextPing) return;
  TextPing->SetText(ping_ms == ZPRegion::kUnmeasured ? "-- ms" : std::to_string(ping_ms) + " ms");
}

void UIServersCell::OnCellClicked() {
  if (UIServers* servers = UIServers::Instance.Get()) servers->OnServerCellClicked(this);
}

void UIServers::OnAwake() {
  Instance = this;
}

void UIServers::DoBeforeShown() {
  TextTitle->SetText(L10nManager::Get("servers"));
  TextButtonConfirm->SetText(L10nManager::Get("confirm"));
  RefreshAllRegions();
  // Measure the regions again while the picker is up; the stored pings show meanwhile.
  zp::net::RoomClient* client = NetworkView::Client();
  // The present pings are noted before measuring starts, so OnUpdate can recognise new results by
  // their difference.
  _pings_seen.clear();
  if (client)
    for (const auto& p : client->RegionPings()) _pings_seen.push_back(p.ping_ms);
  _measuring = client && client->UpdateRegions();
}

void UIServers::RefreshAllRegions() {
  // Spare cells or spare regions are left out, whichever list is longer.
  const size_t n = std::min(ServerCells.size(), NetworkManager::SupportedRegions.size());
  for (size_t i = 0; i < n; ++i) {
    ServerCells[i]->SetRegion(NetworkManager::SupportedRegions[i]);
    ServerCells[i]->SetHighlighted(ZPPlayerData::Region() ==
                                   NetworkManager::SupportedRegions[i].Code);
  }
  RefreshPings();
}

void UIServers::RefreshPings() {
  const std::map<std::string, int32_t>& pings = ZPPlayerData::Regions();
  for (UIServersCell* cell : ServerCells) {
    // Cells beyond the supported regions were never given one and are skipped.
    if (!cell->CellRegion) continue;
    auto it = pings.find(cell->CellRegion->Code);
    cell->SetPing(it == pings.end() ? ZPRegion::kUnmeasured : it->second);
  }
}

void UIServers::OnUpdate() {
  zp::net::RoomClient* client = NetworkView::Client();
  if (!_measuring || !client) return;
  std::vector<int32_t> now;
  for (const auto& p : client->RegionPings()) now.push_back(p.ping_ms);
  // The first change ends the watch: going from {40, 120} to {42, 120} stores and shows the new
  // values once. While the pings stay equal it keeps looking each update.
  if (!now.empty() && now != _pings_seen) {
    _pings_seen = now;
    ZPPlayerData::UpdateRegions(client);
    RefreshPings();
    _measuring = false;
  }
}

void UIServers::OnServerCellClicked(UIServersCell* cell) {
  Sound("ButtonClick");
  // Setting every cell, not just the clicked one, keeps a single highlight.
  for (UIServersCell* c : ServerCells) c->SetHighlighted(c == cell);
}

void UIServers::OnButtonConfirm() {
  // A change already under way: a second confirm does nothing.
  if (UILobby::Busy()) return;
  UIServersCell* chosen = nullptr;
  for (UIServersCell* c : ServerCells)
    if (c->Highlighted()) {
      chosen = c;
      break;
    }
  if (!chosen || !chosen->CellRegion) {
    Sound("ButtonClick");
    return;
  }
  // Confirming the region already in use just closes the picker, without dropping the connection.
  if (chosen->CellRegion->Code == ZPPlayerData::Region()) {
    Sound("ButtonReturn");
    SetActive(false);
    return;
  }
  UILobby* lobby = UILobby::Instance.Get();
  if (!lobby) return;
  Sound("ButtonReConnect");
  // The picker stays open for now; the lobby's ConnectToRegion closes it when the attempt is over.
  lobby->ChangeRegion(chosen->CellRegion->Code);
}

void UIServers::OnButtonClose() {
  Sound("ButtonReturn");
  SetActive(false);
}
