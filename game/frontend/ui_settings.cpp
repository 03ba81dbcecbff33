/*
 * Fills the settings panel from the stored player data and the current language, and applies each
 * change as it is made. DoBeforeShown rebuilds texts, toggles, name field and flag listeners, and
 * it runs again after a language click, so it must stay repeatable. The toggle handlers store the
 * new value first, then switch their images, then notify whichever of the audio player, camera and
 * lobby scene exists.
 */
#include "game/frontend/ui_settings.h"

#include "engine/core/statics.h"
#include "game/frontend/lobby_scene.h"
#include "game/frontend/ui_lobby.h"
#include "game/frontend/zp_nick_name.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/zp_audio_player.h"
#include "game/presentation/zp_main_camera.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

zp::Ref<UISettings> UISettings::Instance;

ZP_ON_STATICS_RESET(UISettings) {
  UISettings::Instance.Reset();
}

namespace {

void Sound(const char* name) {
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound(name);
}

void Show(zp::ui::Graphic* g, bool on) {
  if (g) g->GetSceneObject()->SetActive(on);
}

// The picture sits on the button's own object. Callers use the result unchecked, so each entry of
// Flags has to be set and carry an Image.
zp::ui::Image* FlagImage(zp::ui::Button* b) {
  return b->GetSceneObject()->GetComponent<zp::ui::Image>();
}

// Null also while the lobby exists but is inactive; callers then skip the refresh.
UILobby* ShownLobby() {
  UILobby* lobby = UILobby::Instance.Get();
  return lobby && lobby->Active() ? lobby : nullptr;
}

}  // namespace

void UISettings::OnAwake() {
  Instance = this;
}

void UISettings::DoBeforeShown() {
  Title->SetText(L10nManager::Get("settings"));
  TitleName->SetText(L10nManager::Get("name"));
  TitleMuteSound->SetText(L10nManager::Get("mute_sound"));
  TextMuteOn->SetText(L10nManager::Get("on"));
  TextMuteOff->SetText(L10nManager::Get("off"));
  Show(ImageMuteOn, ZPPlayerData::MuteSound());
  Show(ImageMuteOff, !ZPPlayerData::MuteSound());
  TitleFancy->SetText(L10nManager::Get("fancy_graphics"));
  TextOn->SetText(L10nManager::Get("on"));
  TextOff->SetText(L10nManager::Get("off"));
  Show(ImageFancyOn, ZPPlayerData::FancyGraphics());
  Show(ImageFancyOff, !ZPPlayerData::FancyGraphics());
  TextLanguage->SetText(L10nManager::Get("language"));
  if (TextButtonConfirm) TextButtonConfirm->SetText(L10nManager::Get("confirm"));
  InputNickName->SetText(ZPPlayerData::NickName());
  for (zp::ui::Button* flag : Flags) {
    zp::ui::Image* image = FlagImage(flag);
    // The listener keeps this name by value. The picture may later change between "fr" and
    // "fr_gray", but OnFlagClicked reads only the first two letters, which both share.
    const std::string name = image->GetPicture().name;
    flag->OnClick().SetListener([this, name] {
      Sound("ButtonClick");
      OnFlagClicked(name);
    });
  }
  ShowCorrectLanguageFlag();
}

void UISettings::ShowCorrectLanguageFlag() {
  const std::string lang = L10nManager::GetLanguage();
  for (zp::ui::Button* flag : Flags) {
    zp::ui::Image* image = FlagImage(flag);
    // Cutting to two letters drops an earlier "_gray", so repeated calls do not stack the suffix:
    // with "fr" current, "fr_gray" becomes "fr" and "de" becomes "de_gray".
    const std::string code = image->GetPicture().name.substr(0, 2);
    image->SetPicture(ZPResources::GetServerFlag(code == lang ? code : code + "_gray"));
  }
}

void UISettings::OnFlagClicked(const std::string& flag_name) {
  std::string error;
  // flag_name refers to the string held by a flag's listener, so it is used up here, before
  // DoBeforeShown sets those listeners anew.
  const bool ok = L10nManager::ChangeLanguage(flag_name.substr(0, 2), &error);
  ShowCorrectLanguageFlag();
  DoBeforeShown();
  if (UILobby* lobby = ShownLobby()) lobby->RefreshUITexts();
  if (!ok) {
    Sound("Error");
    UIPopup::ShowNotification(L10nManager::Get("error"), L10nManager::Get("language_error"));
  }
}

void UISettings::OnFinishInputName() {
  if (std::optional<std::string> name = ZPNickName::Clean(InputNickName->GetText())) {
    ZPPlayerData::SetNickName(*name);
    if (UILobby* lobby = ShownLobby()) lobby->RefreshNickName();
  }
  // The field shows what is stored: the cleaned name, or the old one after a refused edit.
  InputNickName->SetText(ZPPlayerData::NickName());
}

void UISettings::OnButtonMute() {
  const bool muted = !ZPPlayerData::MuteSound();
  ZPPlayerData::SetMuteSound(muted);
  Show(ImageMuteOn, muted);
  Show(ImageMuteOff, !muted);
  ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get();
  if (!audio) return;
  // Muting gives no click of its own; unmuting has to start the menu music again because
  // StopAllAudios ended it.
  if (muted) {
    audio->StopAllAudios();
  } else {
    audio->Play2DSound("ButtonOn");
    audio->PlayMusic("MenuLoop");
  }
}

void UISettings::OnButtonFancyGraphics() {
  const bool on = !ZPPlayerData::FancyGraphics();
  ZPPlayerData::SetFancyGraphics(on);
  Show(ImageFancyOn, on);
  Show(ImageFancyOff, !on);
  // Neither call is passed the new value, which is why it is stored before them.
  if (ZPMainCamera* camera = ZPMainCamera::Instance.Get()) camera->CheckFancyGraphics();
  if (LobbyScene* lobby = LobbyScene::Instance.Get()) lobby->CheckFancyGraphics();
  Sound(on ? "ButtonOn" : "ButtonOff");
}

void UISettings::OnButtonConfirm() {
  Sound("ButtonReturn");
  SetActive(false);
}

void UISettings::OnButtonClose() {
  Sound("ButtonReturn");
  SetActive(false);
}
