// The screen framework: showing and hiding, the fade around scene loads (one fade at a time,
// unknown scenes refused), the popup's three forms, the countdown's pop, the spinner, and outside
// words in screen texts.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/builder.h"
#include "engine/ui/markup.h"
#include "engine/ui/ui_system.h"
#include "game/presentation/ui_count_down.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_inputs.h"
#include "game/presentation/ui_loading.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/ui_text.h"
#include "game/presentation/ui_theme.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/l10n_manager.h"
#include "tests/presentation/screens_fixture.h"

namespace screens_test {
namespace {

// A screen that counts its preparations.
class ProbeScreen : public UIBase {
 public:
  int prepared = 0;
  float Alpha() const { return _root_canvas_group->Alpha(); }

 protected:
  void OnAwake() override {}
  void DoBeforeShown() override { ++prepared; }
};

ProbeScreen* MakeProbe(zp::Node* parent) {
  zp::SceneObject* o = zp::ui::MakeCanvas("Probe", parent);
  o->SetActive(false);
  auto* s = o->AddComponent<ProbeScreen>();
  o->SetActive(true);
  return s;
}

int PlayingVoices() {
  int n = 0;
  for (ZPAudioSource* v : ZPAudioPlayer::Instance->_audio_sources) n += v->Active();
  return n;
}

TEST_F(ScreensTest, ScreensStartHiddenWithTheirInstancesSet) {
  EXPECT_TRUE(UIFade::Instance && UILoading::Instance && UIPopup::Instance &&
              UICountDown::Instance && UIInputs::Instance);
  for (UIBase* s : std::vector<UIBase*>{UIFade::Instance.Get(), UILoading::Instance.Get(),
                                        UIPopup::Instance.Get(), UICountDown::Instance.Get(),
                                        UIInputs::Instance.Get()})
    EXPECT_FALSE(s->Active());
  zp::Destroy(UIPopup::Instance->GetSceneObject());
  Run(1.0f / 60);
  EXPECT_FALSE(UIPopup::Instance);      // the handle reads as empty once the screen is gone
  UIPopup::ShowNotification("t", "c");  // and using the popup then does nothing
}

TEST_F(ScreensTest, ShowingAgainPreparesAgainAndRestartsTheRamp) {
  ProbeScreen* s = MakeProbe(persistent_->GetNode());
  EXPECT_FALSE(s->Active());
  EXPECT_EQ(s->prepared, 0);
  s->SetActive(true);
  EXPECT_EQ(s->prepared, 1);
  EXPECT_FLOAT_EQ(s->Alpha(), 0.01f);
  Run(0.1f);
  EXPECT_NEAR(s->Alpha(), 0.01f + 6.5f * 0.1f, 1e-3);
  Run(0.1f);
  EXPECT_FLOAT_EQ(s->Alpha(), 1);
  s->SetActive(true);
  EXPECT_EQ(s->prepared, 2);
  EXPECT_FLOAT_EQ(s->Alpha(), 0.01f);

  // A screen without an opacity group is a construction error.
  zp::SceneObject* bare = zp::SceneObject::Create("Bare", persistent_->GetNode());
  bare->SetActive(false);
  bare->AddComponent<ProbeScreen>();
  EXPECT_THROW(bare->SetActive(true), std::logic_error);
}

TEST_F(ScreensTest, HideAllUIsSparesOnlyTheExceptions) {
  struct Case {
    const char* name;
    bool spare_fade;
  };
  for (const Case c : {Case{"no exceptions", false}, Case{"the fade spared", true}}) {
    SCOPED_TRACE(c.name);
    UIFade::Instance->SetActive(true);
    UILoading::Instance->SetActive(true);
    UIPopup::ShowNotification("t", "c");
    const std::vector<UIBase*> spared = {UIFade::Instance.Get()};
    const std::vector<UIBase*> none;
    UIBase::HideAllUIs(c.spare_fade ? &spared : &none);
    EXPECT_EQ(UIFade::Instance->Active(), c.spare_fade);
    EXPECT_FALSE(UILoading::Instance->Active());
    EXPECT_FALSE(UIPopup::Instance->Active());
  }
  UIFade::Instance->SetActive(true);
  UIBase::HideAllUIs();  // absent list: everything
  EXPECT_FALSE(UIFade::Instance->Active());
}

TEST_F(ScreensTest, FadeOutCoversStopsAudioAndLoadsThenFadeInUncovers) {
  ZPAudioPlayer::Instance->PlayMusic("MenuLoop");
  host_->StartRoutine(UIFade::FadeOut("Alpha"));
  EXPECT_TRUE(UIFade::Instance->Active());
  float last = 0;
  while (loads_.empty() && zp::Time::FrameCount() < 60) {
    Run(1.0f / 60);
    const float a = UIFade::CoverAlpha();
    EXPECT_GE(a, last);  // the cover only rises
    last = a;
  }
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].first, "Alpha");
  EXPECT_EQ(zp::Engine::Get().ActiveScene(), "Alpha");
  EXPECT_FLOAT_EQ(UIFade::CoverAlpha(), 1.0f);
  EXPECT_TRUE(UIFade::Instance->Active());  // still covering while the scene starts
  EXPECT_EQ(PlayingVoices(), 0);

  host_->StartRoutine(UIFade::FadeIn());
  Run(0.2f);
  EXPECT_TRUE(UIFade::Instance->Active());
  EXPECT_LT(UIFade::CoverAlpha(), 0.5f);
  Run(0.2f);
  EXPECT_FALSE(UIFade::Instance->Active());
}

TEST_F(ScreensTest, OneFadeAtATime) {
  // A fade-out during a fade-out waits for it: both scenes load, one after the other.
  host_->StartRoutine(UIFade::FadeOut("Alpha"));
  Run(0.1f);
  host_->StartRoutine(UIFade::FadeOut("Beta"));
  Run(1.0f);
  ASSERT_EQ(loads_.size(), 2u);
  EXPECT_EQ(loads_[0].first, "Alpha");
  EXPECT_EQ(loads_[1].first, "Beta");
  EXPECT_LT(loads_[0].second, loads_[1].second);
  EXPECT_EQ(zp::Engine::Get().ActiveScene(), "Beta");

  // A fade-out cancels a running fade-in: the cover rises from where it stood and stays.
  loads_.clear();
  host_->StartRoutine(UIFade::FadeIn());
  Run(0.15f);
  const float mid = UIFade::CoverAlpha();
  EXPECT_GT(mid, 0.3f);
  EXPECT_LT(mid, 0.7f);
  host_->StartRoutine(UIFade::FadeOut("Alpha"));
  float last = UIFade::CoverAlpha();
  EXPECT_NEAR(last, mid, 0.05f);  // no flash to clear
  for (int i = 0; i < 40; ++i) {
    Run(1.0f / 60);
    EXPECT_TRUE(UIFade::Instance->Active());
    EXPECT_GE(UIFade::CoverAlpha(), last - 1e-6f);
    last = UIFade::CoverAlpha();
  }
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].first, "Alpha");

  // A fade-in asked for during a fade-out waits for it, then uncovers.
  host_->StartRoutine(UIFade::FadeOut("Beta"));
  host_->StartRoutine(UIFade::FadeIn());
  Run(0.2f);
  EXPECT_TRUE(UIFade::Instance->Active());
  Run(0.8f);
  EXPECT_EQ(zp::Engine::Get().ActiveScene(), "Beta");
  EXPECT_FALSE(UIFade::Instance->Active());
}

TEST_F(ScreensTest, AFadeToAnUnknownSceneIsRefused) {
  ZPAudioPlayer::Instance->PlayMusic("MenuLoop");
  host_->StartRoutine(UIFade::FadeOut("Lobbby"));
  Run(1.0f);
  EXPECT_EQ(UIFade::RefusedFades(), 1);
  EXPECT_FALSE(UIFade::Instance->Active());  // nothing covers the screen
  EXPECT_TRUE(loads_.empty());
  EXPECT_EQ(PlayingVoices(), 1);  // and the music plays on
  // An empty name covers and stays covering, loading nothing (the splash's cover).
  host_->StartRoutine(UIFade::FadeOut(""));
  Run(0.5f);
  EXPECT_TRUE(UIFade::Instance->Active());
  EXPECT_FLOAT_EQ(UIFade::CoverAlpha(), 1.0f);
  EXPECT_TRUE(loads_.empty());
  EXPECT_EQ(UIFade::RefusedFades(), 1);
}

TEST_F(ScreensTest, PopupFormsShowTheirButtonsAndRunTheirHandlers) {
  UIPopup* p = UIPopup::Instance.Get();
  auto shown = [](zp::ui::Button* b) { return b->GetSceneObject()->ActiveSelf(); };
  int confirmed = 0, acted = 0, closed = 0;

  // A request, then a notification over it: one "close" button that only closes.
  UIPopup::ShowRequest("Warning", "Leave?", [&] { ++confirmed; });  // a silent handler
  EXPECT_TRUE(shown(p->BtnConfirm) && shown(p->BtnCancel) && !shown(p->BtnOk));
  EXPECT_EQ(p->TextBtnConfirm->GetText(), L10nManager::Get("confirm"));
  EXPECT_EQ(p->TextBtnCancel->GetText(), L10nManager::Get("cancel"));
  p->BtnConfirm->Press();
  EXPECT_EQ(confirmed, 1);
  EXPECT_TRUE(p->Active());       // confirming does not hide it
  EXPECT_EQ(PlayingVoices(), 1);  // but it clicks
  Run(0.2f);
  UIPopup::ShowNotification("Error", "Lost");
  EXPECT_TRUE(!shown(p->BtnConfirm) && !shown(p->BtnCancel) && shown(p->BtnOk));
  EXPECT_EQ(p->TextBtnOk->GetText(), L10nManager::Get("close"));
  EXPECT_EQ(p->Title->GetText(), "Error");
  EXPECT_EQ(p->Content->GetText(), "Lost");
  p->BtnOk->Press();
  EXPECT_FALSE(p->Active());
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(PlayingVoices(), 1);  // "ButtonReturn"
  EXPECT_EQ(ZPAudioPlayer::Instance->_audio_sources[0]->_audio_source->Clip()->Name(),
            "ButtonReturn");

  // With an action and no close handler: the corner button closes, the single one acts. Every
  // press is heard, once, also when the handler asks for the click itself.
  auto clicks = [] {
    int n = 0;
    for (ZPAudioSource* v : ZPAudioPlayer::Instance->_audio_sources)
      n += v->Active() && v->_audio_source->Clip()->Name() == "ButtonClick";
    return n;
  };
  ZPAudioPlayer::Instance->StopAllAudios();
  UIPopup::ShowNotificationWithAction("Error", "Lost", [&] {
    ++acted;
    ZPAudioPlayer::Instance->Play2DSound("ButtonClick");
  });
  p->BtnOk->Press();
  EXPECT_EQ(acted, 1);
  EXPECT_EQ(clicks(), 1);
  EXPECT_TRUE(p->Active());
  p->BtnClose->Press();
  EXPECT_FALSE(p->Active());
  EXPECT_EQ(acted, 1);

  // With a close handler: the corner button runs it (and only it).
  UIPopup::ShowNotificationWithAction(
      "Error", "Lost", [&] { ++acted; }, [&] { ++closed; });
  p->BtnClose->Press();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(acted, 1);
  EXPECT_TRUE(p->Active());
}

TEST_F(ScreensTest, CountdownShowsOnceAndEachNumberPopsThenSettles) {
  UICountDown* c = UICountDown::Instance.Get();
  auto scale = [&] { return c->TextNumberTransform->GetNode()->LocalScale().x; };
  c->UpdateCountingDown(3);
  EXPECT_TRUE(c->Active());
  EXPECT_EQ(c->TextNumber->GetText(), "3");
  EXPECT_FLOAT_EQ(scale(), 1.6f);
  Run(0.15f);
  EXPECT_NEAR(scale(), 1.3f, 0.02f);
  Run(0.15f + 1e-3f);
  EXPECT_NEAR(scale(), 1.0f, 1e-4f);
  Run(0.7f);
  // The ramp of the first show has finished; a second number neither prepares nor fades again.
  c->UpdateCountingDown(2);
  EXPECT_EQ(c->TextNumber->GetText(), "2");
  EXPECT_FLOAT_EQ(scale(), 1.6f);
  EXPECT_FLOAT_EQ(c->GetSceneObject()->GetComponent<zp::ui::CanvasGroup>()->Alpha(), 1.0f);
  Run(0.3f + 1e-3f);
  EXPECT_NEAR(scale(), 1.0f, 1e-4f);
}

TEST_F(ScreensTest, TheSpinnerTurnsCounterClockwiseAtAHundredDegreesASecond) {
  UILoading::Instance->SetActive(true);
  Run(0.5f);
  const float z = UILoading::Instance->Picture->GetNode()->LocalEulerAngles().z;
  EXPECT_NEAR(z, 50, 0.5f);
}

TEST_F(ScreensTest, NicknamesShowAsTypedInFormattedTexts) {
  // A name that looks like markup, put into a text by key: the label shows it as typed.
  const std::string nick = "<color=#FF0000>Bob</color> & co";
  UIPopup::ShowNotification(UIText::Format("level", {nick}), UIText::Escape(nick));
  UIPopup* p = UIPopup::Instance.Get();
  EXPECT_EQ(zp::ui::EncodeUtf8(p->Title->VisibleText()), L10nManager::Get("level", {nick}));
  EXPECT_EQ(zp::ui::EncodeUtf8(p->Content->VisibleText()), nick);
  for (const zp::ui::LaidGlyph& g : p->Content->Layout().glyphs) EXPECT_TRUE(g.own_color);
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// A mouse press and release at a window pixel, handed to the toolkit as SDL would.
void ClickAt(zp::Vector2 p) {
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(p.x);
    e.button.y = static_cast<Sint32>(p.y);
    zp::ui::UI::HandleEvent(e);
  }
}

zp::Vector2 CentreOf(zp::SceneObject* o) {
  const zp::ui::Rect b = zp::ui::EnsureRect(o)->ScreenBounds();
  return {b.x + b.width / 2, b.y + b.height / 2};
}

TEST_F(ScreensTest, PressesReachThePopupsButtonsAndNothingBehindIt) {
  zp::ui::UI::SetScreenSize(2340, 1080);
  int behind = 0, confirmed = 0;
  zp::SceneObject* lobby = zp::ui::MakeCanvas("Lobby", nullptr, 0);
  zp::ui::Button* under = UITheme::MakeButton("Start", lobby->GetNode(), "Start", {0.5f, 0.5f}, {},
                                              {1600, 900}, UITheme::kGreen);
  under->OnClick().AddListener([&] { ++behind; });
  UIPopup::ShowRequest("Warning", "Leave?", [&] { ++confirmed; });
  Run(0.5f);
  UIPopup* p = UIPopup::Instance.Get();
  ClickAt(CentreOf(p->Title->GetSceneObject()));  // the title is not a button
  ClickAt({300, 540});                            // the dim beside the panel
  ClickAt(CentreOf(under->GetSceneObject()));     // the panel over the button
  EXPECT_EQ(behind, 0);                           // none reaches the screen behind
  EXPECT_TRUE(p->Active());
  ClickAt(CentreOf(p->TextBtnConfirm->GetSceneObject()));  // on the caption of confirm
  EXPECT_EQ(confirmed, 1);
  ClickAt(CentreOf(p->BtnCancel->GetSceneObject()));
  EXPECT_FALSE(p->Active());
  ClickAt({300, 540});  // with the popup gone the press reaches the screen behind
  EXPECT_EQ(behind, 1);
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

TEST_F(ScreensTest, TheTouchControlsFollowTheInputLayer) {
  zp::ui::UI::SetScreenSize(2340, 1080);
  zp::Input::SetScreenSize(2340, 1080);
  UIInputs* in = UIInputs::Instance.Get();
  in->SetActive(true);
  Run(1.0f / 60);
  EXPECT_FLOAT_EQ(in->Controls->Alpha(), UIInputs::IDLE_ALPHA);  // faint until touch is used
  auto check = [&] {
    for (const zp::TouchWidget& w : zp::Input::TouchWidgets()) {
      zp::ui::Image* i = w.kind == zp::TouchWidget::kJoystickBase   ? in->JoystickBase
                         : w.kind == zp::TouchWidget::kJoystickKnob ? in->JoystickKnob
                         : w.kind == zp::TouchWidget::kButtonJump   ? in->ButtonJump
                                                                    : in->ButtonAttack;
      const float s = i->GetNode()->LocalScale().x;
      const zp::ui::Rect b = zp::ui::EnsureRect(i->GetSceneObject())->ScreenBounds();
      EXPECT_NEAR(b.x + b.width / 2, w.x, 1.0f) << w.kind;
      EXPECT_NEAR(b.y + b.height / 2, w.y, 1.0f) << w.kind;
      EXPECT_NEAR(b.width, 2 * w.radius * s, 1.0f) << w.kind;
    }
  };
  check();
  // Holding jump squashes and darkens its button; the other stays as it is.
  zp::Input::PressScriptButton("ButtonJump");
  zp::Input::Update(1.0f / 60);
  Run(1.0f / 60);
  EXPECT_FLOAT_EQ(in->ButtonJump->GetNode()->LocalScale().x, 0.92f);
  EXPECT_LT(in->ButtonJump->state_tint.r, 1.0f);
  EXPECT_FLOAT_EQ(in->ButtonAttack->GetNode()->LocalScale().x, 1.0f);
  check();
  // A finger on the left half puts the joystick under it, knob and all.
  for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERMOTION}) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = 3;
    e.tfinger.x = type == SDL_FINGERDOWN ? 0.2f : 0.24f;
    e.tfinger.y = 0.5f;
    zp::Input::HandleEvent(e);
  }
  zp::Input::Update(1.0f / 60);
  Run(1.0f / 60);
  EXPECT_FLOAT_EQ(in->Controls->Alpha(), 1.0f);
  const zp::ui::Rect base = zp::ui::EnsureRect(in->JoystickBase->GetSceneObject())->ScreenBounds();
  EXPECT_NEAR(base.x + base.width / 2, 0.2f * 2340, 1.0f);
  check();
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

TEST_F(ScreensTest, ThePopupsPanelPopsInWithAShortOvershoot) {
  UIPopup::ShowNotification("t", "c");
  zp::Node* panel = UIPopup::Instance->PopPanel;
  ASSERT_NE(panel, nullptr);
  EXPECT_FLOAT_EQ(panel->LocalScale().x, UITheme::kPopFrom);
  float highest = 0;
  for (int i = 0; i < 30; ++i) {
    Run(1.0f / 60);
    highest = std::max(highest, panel->LocalScale().x);
  }
  EXPECT_GT(highest, 1.01f);  // past its size for a moment
  EXPECT_LT(highest, 1.06f);
  EXPECT_FLOAT_EQ(panel->LocalScale().x, 1.0f);  // and settled at it
  UIPopup::ShowNotification("t", "c");           // every show pops again
  EXPECT_FLOAT_EQ(panel->LocalScale().x, UITheme::kPopFrom);
}

}  // namespace
}  // namespace screens_test
