#pragma once
// The lobby's main screen: the nickname, the network status with the region's flag, the terms
// line with its checkbox and two links, start (when connected) or reconnect (when not), change
// server, settings, and a tap on the preview figure. Start, reconnect and a region change are
// long operations run on this screen (which stays shown under the others); while one runs the
// buttons that would start another do nothing.
#include <string>

#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "game/presentation/ui_base.h"

class UILobby : public UIBase {
 public:
  // Authored.
  zp::ui::Text* TextNickName = nullptr;
  zp::ui::Image* ImageStatus = nullptr;
  zp::ui::Text* TextStatus = nullptr;
  zp::ui::Image* ImageFlag = nullptr;
  zp::ui::Button* ButtonTermsCheckbox = nullptr;
  zp::ui::Image* ButtonTermsCheckboxForeground = nullptr;
  zp::ui::Text* TextTerms = nullptr;
  zp::SceneObject* ImageHyperlink1 = nullptr;
  zp::SceneObject* ImageHyperlink2 = nullptr;
  zp::ui::Button* ButtonReconnect = nullptr;
  zp::ui::Text* TextButtonReconnect = nullptr;
  zp::ui::Button* ButtonStart = nullptr;
  zp::ui::Text* TextButtonStart = nullptr;
  zp::ui::Button* ButtonChangeServer = nullptr;
  zp::ui::Text* TextButtonChangeServer = nullptr;
  zp::ui::Button* ButtonSettings = nullptr;
  zp::ui::Text* TextButtonSettings = nullptr;
  static zp::Ref<UILobby> Instance;

  /// The pages the two links open (build-time settings).
  static const std::string PRIVACY_POLICY_PAGE;
  static const std::string USER_AGREEMENT_PAGE;

  void RefreshUITexts();
  void RefreshNickName();
  void RefreshNetworkStatus();
  /// Lays the checkbox before the terms line and the link areas over its two link phrases.
  void RePositionTerms();
  bool TermsAccepted() const;

  void OnButtonTerms();
  void OnButtonPrivacyPolicy();
  void OnButtonAgreements();
  void OnButtonChangeServer();
  void OnButtonSettings();
  void OnButtonStartGame();
  void OnButtonReConnect();
  void OnButtonPreviewModelAction();

  /// Starts the reconnection to another region on this screen: the old connection is closed
  /// (asked for, so no error follows), waited for (at most NetworkConnector::CloseWaitSeconds),
  /// the region stored, then connected to. False (nothing done) while another operation runs.
  bool ChangeRegion(const std::string& code);

  /// True while a room search, a reconnection or a region change runs.
  static bool Busy();

 protected:
  void OnAwake() override;
  void DoBeforeShown() override;

 private:
  zp::Routine JoinOrCreateRoom();
  zp::Routine ReConnectNetwork();
  zp::Routine ConnectToRegion(std::string code);
  void Run(zp::Routine routine);
  zp::RoutineHandle _operation;
};
