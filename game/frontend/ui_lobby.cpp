/*
 * Turns the lobby's buttons into sounds, screens and long network operations, and keeps its labels
 * in step with the language and the connection. Start, reconnect and region change share one path:
 * check Busy, show the loading screen, then hand a routine to Run, which keeps its handle in
 * _operation. The routine takes the loading screen down again and refreshes the status, except
 * when a room was joined and the game scene follows. The terms line is laid out first, and its
 * checkbox and link areas are then placed from the resulting glyphs.
 */
#include "game/frontend/ui_lobby.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/platform/browser.h"
#include "engine/ui/rect_transform.h"
#include "game/frontend/lobby_scene.h"
#include "game/frontend/ui_servers.h"
#include "game/frontend/ui_settings.h"
#include "game/network/network_connector.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_loading.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

zp::Ref<UILobby> UILobby::Instance;
const std::string UILobby::PRIVACY_POLICY_PAGE = "https://zp-game.example/privacy";
const std::string UILobby::USER_AGREEMENT_PAGE = "https://zp-game.example/terms";

ZP_ON_STATICS_RESET(UILobby) {
  UILobby::Instance.Reset();
}

namespace {

void Sound(const char* name) {
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound(name);
}

NetworkConnector* Connector() {
  zp::SceneObject* networks = zp::Engine::Get().Find("Networks");
  return networks ? networks->GetComponent<NetworkConnector>() : nullptr;
}

void ShowLoading(bool on) {
  if (UILoading* loading = UILoading::Instance.Get()) loading->SetActive(on);
}

// UTF-8 to code points (the layout's glyphs are code points of the visible text).
std::u32string CodePoints(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length: 110xxxxx starts two bytes, 1110xxxx three, and anything else
    // from 0x80 up is taken as four.
    const int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    // The shifted mask keeps just the lead byte's payload bits. For C3 A9, 0xC3 & 0x1F is 3, and 3
    // << 6 | 0x29 gives 0xE9, the letter é.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    // The size check ends a sequence cut off at the end of the string without reading past it.
    for (int k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += static_cast<size_t>(n);
  }
  return out;
}

// Puts `area` over the glyphs of `phrase` in the label's laid-out text (its own local frame);
// false when the phrase is not in the line.
bool CoverPhrase(zp::ui::Text* label, const std::string& phrase, zp::SceneObject* area) {
  const zp::ui::TextLayout& layout = label->Layout();
  std::u32string shown;
  for (const zp::ui::LaidGlyph& g : layout.glyphs) shown += g.code_point;
  const std::u32string want = CodePoints(phrase);
  // An empty phrase would be found at 0 and lead to reading a first glyph that may not exist.
  if (want.empty()) return false;
  // One code point was added per glyph, so the position found here is also the index into
  // layout.glyphs.
  const size_t at = shown.find(want);
  if (at == std::u32string::npos) return false;
  const zp::ui::LaidGlyph& first = layout.glyphs[at];
  // The phrase's part on its first line.
  float x0 = first.pen_x, x1 = first.pen_x;
  for (size_t i = at; i < at + want.size(); ++i) {
    const zp::ui::LaidGlyph& g = layout.glyphs[i];
    if (g.line != first.line) break;
    x1 = std::max(x1, g.pen_x + g.advance);
  }
  const zp::ui::TextLine& line = layout.lines[static_cast<size_t>(first.line)];
  // RePositionTerms uses the same formula for the checkbox, so both sit at one height; change them
  // together. With ascent 40 and descent 10 this is 15 - 10 = 5 above the baseline.
  const float y = line.baseline + (layout.ascent - layout.descent) * 0.5f - layout.ascent * 0.25f;
  zp::ui::RectTransform* r = zp::ui::EnsureRect(area);
  // A phrase from pen x 100 to 180 gets an area centred at 140 and 80 wide. The height is a fixed
  // 80, whatever the font size.
  r->Place({0.5f, 0.5f}, {(x0 + x1) * 0.5f, y}, {x1 - x0, 80});
  return true;
}

}  // namespace

void UILobby::OnAwake() {
  Instance = this;
}

void UILobby::DoBeforeShown() {
  RefreshUITexts();
  // The terms start out ticked each time the screen is shown, even if the player cleared the tick
  // before.
  if (ButtonTermsCheckboxForeground)
    ButtonTermsCheckboxForeground->GetSceneObject()->SetActive(true);
  RefreshNetworkStatus();
}

void UILobby::RefreshUITexts() {
  RefreshNickName();
  RePositionTerms();
  RefreshNetworkStatus();
  if (TextButtonChangeServer) TextButtonChangeServer->SetText(L10nManager::Get("change_server"));
  if (TextButtonSettings) TextButtonSettings->SetText(L10nManager::Get("settings"));
}

void UILobby::RefreshNickName() {
  // Shown exactly as typed: the label reads no markup.
  TextNickName->rich_text = false;
  TextNickName->SetText(ZPPlayerData::NickName());
}

void UILobby::RefreshNetworkStatus() {
  const bool connected = NetworkConnector::IsConnected();
  ImageStatus->SetColor(connected ? zp::Color{0, 1, 0, 1} : zp::Color{0.5f, 0.5f, 0.5f, 1});
  TextStatus->SetText(connected ? "<color=#55FF55>" + L10nManager::Get("online") + "</color>"
                                : "<color=#FF5555>" + L10nManager::Get("offline") + "</color>");
  ImageFlag->SetPicture(ZPResources::GetServerFlag(ZPPlayerData::Region()));
  TextButtonStart->SetText(L10nManager::Get("start_game"));
  // Start and reconnect swap places on the same flag, so exactly one of them is visible after a
  // refresh.
  ButtonStart->GetSceneObject()->SetActive(connected);
  TextButtonReconnect->SetText(L10nManager::Get("reconnect"));
  ButtonReconnect->GetSceneObject()->SetActive(!connected);
}

void UILobby::RePositionTerms() {
  // The two link phrases in the link colour.
  std::string line = L10nManager::Get("terms");
  for (const char* key : {"terms_link_1", "terms_link_2"}) {
    const std::string phrase = L10nManager::Get(key);
    const size_t at = line.find(phrase);
    // A phrase that is empty or not in the line gets no colour; the other one is still handled.
    if (phrase.empty() || at == std::string::npos) continue;
    line.replace(at, phrase.size(), "<color=#2F6FE0>" + phrase + "</color>");
  }
  // The text must be set before the areas are placed, because CoverPhrase and the checkbox read
  // the label's layout.
  TextTerms->SetText(line);
  // The link areas follow the phrases wherever the font puts them, in every language.
  if (ImageHyperlink1) CoverPhrase(TextTerms, L10nManager::Get("terms_link_1"), ImageHyperlink1);
  if (ImageHyperlink2) CoverPhrase(TextTerms, L10nManager::Get("terms_link_2"), ImageHyperlink2);
  if (ButtonTermsCheckbox) {
    const zp::ui::TextLayout& layout = TextTerms->Layout();
    float left = 0;
    for (const zp::ui::LaidGlyph& g : layout.glyphs)
      if (g.line == 0) {
        left = g.pen_x;
        break;
      }
    zp::ui::RectTransform* r = zp::ui::EnsureRect(ButtonTermsCheckbox->GetSceneObject());
    const zp::Vector2 size = r->Size();
    const float y = layout.lines.empty()
                        ? 0
                        : layout.lines[0].baseline + (layout.ascent - layout.descent) * 0.5f -
                              layout.ascent * 0.25f;
    // Leaves 18 units between the box and the text. With the text starting at -200 and a box 40
    // wide, the centre is -238 and the right edge -218.
    r->Place({0.5f, 0.5f}, {left - size.x * 0.5f - 18, y}, size);
  }
}

bool UILobby::TermsAccepted() const {
  // The tick image's active state is the only record of consent. Without the image the terms count
  // as not accepted.
  return ButtonTermsCheckboxForeground &&
         ButtonTermsCheckboxForeground->GetSceneObject()->ActiveSelf();
}

void UILobby::OnButtonTerms() {
  Sound("ButtonClick");
  zp::SceneObject* tick = ButtonTermsCheckboxForeground->GetSceneObject();
  tick->SetActive(!tick->ActiveSelf());
}

void UILobby::OnButtonPrivacyPolicy() {
  Sound("ButtonClick");
  zp::Browser::OpenURL(PRIVACY_POLICY_PAGE);
}

void UILobby::OnButtonAgreements() {
  Sound("ButtonClick");
  zp::Browser::OpenURL(USER_AGREEMENT_PAGE);
}

void UILobby::OnButtonChangeServer() {
  if (Busy()) return;
  Sound("ButtonClick");
  if (UIServers* servers = UIServers::Instance.Get()) servers->SetActive(true);
}

void UILobby::OnButtonSettings() {
  Sound("ButtonClick");
  if (UISettings* settings = UISettings::Instance.Get()) settings->SetActive(true);
}

bool UILobby::Busy() {
  UILobby* lobby = Instance.Get();
  return lobby && lobby->_operation.Running();
}

void UILobby::Run(zp::Routine routine) {
  // Storing the handle is what makes Busy true. Callers check Busy first, as a second routine
  // would replace the handle of the one still running.
  _operation = StartRoutine(std::move(routine));
}

void UILobby::OnButtonStartGame() {
  if (Busy()) return;
  // The connection may have dropped since the last refresh, with the start button still showing.
  // Refreshing puts reconnect in its place.
  if (!NetworkConnector::IsConnected()) {
    Sound("ButtonClick");
    RefreshNetworkStatus();
    return;
  }
  if (!TermsAccepted()) {
    Sound("Error");
    UIPopup::ShowNotification(L10nManager::Get("error"), L10nManager::Get("terms_error"));
    return;
  }
  Sound("ButtonStart");
  ShowLoading(true);
  Run(JoinOrCreateRoom());
}

zp::Routine UILobby::JoinOrCreateRoom() {
  if (NetworkConnector* connector = Connector()) co_await connector->JoinOrCreateRoom();
  // Success is judged by being in a room. The loading screen then stays up through the fade; on
  // failure the lines below take it down and explain.
  if (NetworkConnector::CurrentRoom()) {
    co_await UIFade::FadeOut("Game");
    co_return;
  }
  ShowLoading(false);
  RefreshNetworkStatus();
  Sound("Error");
  // The message depends on what is left: still connected means the room failed, otherwise the
  // network did.
  UIPopup::ShowNotification(
      L10nManager::Get("error"),
      L10nManager::Get(NetworkConnector::IsConnected() ? "room_error" : "network_error"));
}

void UILobby::OnButtonReConnect() {
  if (Busy()) return;
  Sound("ButtonReConnect");
  if (NetworkConnector::IsConnected()) {
    RefreshNetworkStatus();
    return;
  }
  ShowLoading(true);
  Run(ReConnectNetwork());
}

zp::Routine UILobby::ReConnectNetwork() {
  if (NetworkConnector* connector = Connector()) co_await connector->ConnectServer();
  ShowLoading(false);
  RefreshNetworkStatus();
  if (!NetworkConnector::IsConnected()) {
    Sound("Error");
    UIPopup::ShowNotification(L10nManager::Get("error"), L10nManager::Get("network_error"));
  }
}

bool UILobby::ChangeRegion(const std::string& code) {
  if (Busy()) return false;
  ShowLoading(true);
  // Asked for before the routine starts, which then only has to wait for the close to finish.
  NetworkConnector::Disconnect();
  Run(ConnectToRegion(code));
  return true;
}

// The code is taken by value so the routine owns a copy across its waits. ChangeRegion only has a
// reference, here into a picker cell that could change meanwhile.
zp::Routine UILobby::ConnectToRegion(std::string code) {
  // The old connection closes first (bounded), so the new one does not race its goodbye.
  const double deadline = zp::Time::RealtimeSinceStartup() + NetworkConnector::CloseWaitSeconds;
  // Past the deadline it goes on even if the old connection has not reported itself closed.
  while (NetworkConnector::State() != zp::net::ClientState::kDisconnected &&
         zp::Time::RealtimeSinceStartup() < deadline)
    co_await zp::EndOfFrame();
  ZPPlayerData::SetRegion(code);
  if (NetworkConnector* connector = Connector()) co_await connector->ConnectServer();
  ShowLoading(false);
  // A failed connection brings no popup here: the picker closes and the lobby shows offline with
  // the reconnect button.
  RefreshNetworkStatus();
  if (UIServers* servers = UIServers::Instance.Get()) servers->SetActive(false);
}

void UILobby::OnButtonPreviewModelAction() {
  if (LobbyScene* lobby = LobbyScene::Instance.Get()) lobby->OnButtonPreviewModelAction();
}
