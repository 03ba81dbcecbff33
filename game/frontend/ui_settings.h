#pragma once
// The settings panel: nickname, sound, fancy graphics and language (nine flag buttons), each
// applied and stored as it changes; confirm and close only hide the panel.
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "game/presentation/ui_base.h"

class UISettings : public UIBase {
 public:
  static zp::Ref<UISettings> Instance;
  // Authored.
  zp::ui::Text* Title = nullptr;
  zp::ui::Text* TitleName = nullptr;
  zp::ui::InputField* InputNickName = nullptr;
  zp::ui::Text* TitleMuteSound = nullptr;
  zp::ui::Text* TextMuteOn = nullptr;
  zp::ui::Text* TextMuteOff = nullptr;
  zp::ui::Image* ImageMuteOn = nullptr;
  zp::ui::Image* ImageMuteOff = nullptr;
  zp::ui::Text* TitleFancy = nullptr;
  zp::ui::Text* TextOn = nullptr;
  zp::ui::Text* TextOff = nullptr;
  zp::ui::Image* ImageFancyOn = nullptr;
  zp::ui::Image* ImageFancyOff = nullptr;
  zp::ui::Text* TextLanguage = nullptr;
  std::vector<zp::ui::Button*> Flags;
  zp::ui::Text* TextButtonConfirm = nullptr;

  void ShowCorrectLanguageFlag();
  void OnButtonMute();
  void OnButtonFancyGraphics();
  /// Switches to the language of a flag picture's name ("fr" or "fr_gray"); a language whose
  /// texts cannot be loaded keeps the current one and says so in a popup.
  void OnFlagClicked(const std::string& flag_name);
  /// Stores the field's name when something is left of it after cleaning (ZPNickName); the
  /// field then shows what was stored.
  void OnFinishInputName();
  void OnButtonConfirm();
  void OnButtonClose();

 protected:
  void OnAwake() override;
  void DoBeforeShown() override;
};
