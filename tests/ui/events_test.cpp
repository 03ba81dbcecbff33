// Buttons and input fields driven by synthetic SDL mouse, touch, key and text events.
#include "engine/input/input.h"
#include "engine/ui/markup.h"
#include "tests/ui/ui_fixture.h"

namespace zp::ui::test {
namespace {

class ButtonTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen_ = Screen();
    button_ = MakeButton("Button", screen_, "OK", {0.5f, 0.5f}, {0, 0}, {300, 100}, Color::White());
    button_->OnClick().AddListener([this] { ++clicks_; });
    centre_ = CenterOf(button_->GetSceneObject());
  }
  Node* screen_ = nullptr;
  Button* button_ = nullptr;
  Vector2 centre_;
  int clicks_ = 0;
};

TEST_F(ButtonTest, MouseAndTouchPressesClick) {
  Click(centre_);
  EXPECT_EQ(clicks_, 1);
  Tap(centre_);
  EXPECT_EQ(clicks_, 2);
  // SDL's mouse events emulated from touch do not click a second time.
  PushMouse(SDL_MOUSEBUTTONDOWN, centre_, SDL_TOUCH_MOUSEID);
  PushMouse(SDL_MOUSEBUTTONUP, centre_, SDL_TOUCH_MOUSEID);
  Pump();
  EXPECT_EQ(clicks_, 2);
  // Outside the button nothing happens.
  Click({5, 5});
  EXPECT_EQ(clicks_, 2);
}

TEST_F(ButtonTest, EventsPumpedByTheInputLayerReachTheScreens) {
  UI::InstallEventListener();
  PushMouse(SDL_MOUSEBUTTONDOWN, centre_);
  PushMouse(SDL_MOUSEBUTTONUP, centre_);
  Input::PumpEvents();
  EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonTest, ReleaseAwayFromTheButtonCancelsAndPressedTintShowsWhileHeld) {
  Image* bg = button_->GetSceneObject()->GetComponent<Image>();
  PushMouse(SDL_MOUSEBUTTONDOWN, centre_);
  Pump();
  EXPECT_TRUE(button_->IsPressed());
  EXPECT_EQ(bg->state_tint, button_->pressed_color);
  PushMouse(SDL_MOUSEMOTION, {5, 5});
  PushMouse(SDL_MOUSEBUTTONUP, {5, 5});
  Pump();
  EXPECT_FALSE(button_->IsPressed());
  EXPECT_EQ(bg->state_tint, button_->normal_color);
  EXPECT_EQ(clicks_, 0);
  // Two fingers: the one that went down on the button clicks when it lifts there.
  PushFinger(SDL_FINGERDOWN, centre_, 1);
  PushFinger(SDL_FINGERDOWN, {5, 5}, 2);
  PushFinger(SDL_FINGERUP, {5, 5}, 2);
  PushFinger(SDL_FINGERUP, centre_, 1);
  Pump();
  EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonTest, ReplacingHandlersKeepsTheScreensOwnBinding) {
  int bound = 0, replaced = 0;
  button_->OnClick().AddPersistentListener([&] { ++bound; });
  button_->OnClick().RemoveAllListeners();
  button_->OnClick().AddListener([&] { ++replaced; });
  Click(centre_);
  EXPECT_EQ(clicks_, 0);
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(replaced, 1);
  // A handler may replace the handlers while they run; the change applies from the next click.
  button_->OnClick().RemoveAllListeners();
  button_->OnClick().AddListener([&] {
    ++replaced;
    button_->OnClick().RemoveAllListeners();
  });
  Click(centre_);
  Click(centre_);
  EXPECT_EQ(replaced, 2);
  EXPECT_EQ(bound, 3);
  // SetListener does both steps at once.
  int set = 0;
  button_->OnClick().AddListener([&] { ++replaced; });
  button_->OnClick().SetListener([&] { ++set; });
  EXPECT_EQ(button_->OnClick().ListenerCount(), 2);  // the persistent one and the new one
  Click(centre_);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(replaced, 2);
}

TEST_F(ButtonTest, TopmostControlTakesThePressAndGroupsGateInput) {
  // A later sibling covering the button catches the press.
  Button* cover =
      MakeButton("Cover", screen_, "", {0.5f, 0.5f}, {0, 0}, {400, 200}, Color::White());
  int covered = 0;
  cover->OnClick().AddListener([&] { ++covered; });
  Click(centre_);
  EXPECT_EQ(covered, 1);
  EXPECT_EQ(clicks_, 0);
  // A group that lets presses through hands them to the button below.
  CanvasGroup* g = cover->GetSceneObject()->AddComponent<CanvasGroup>();
  g->blocks_raycasts = false;
  Click(centre_);
  EXPECT_EQ(covered, 1);
  EXPECT_EQ(clicks_, 1);
  // A non-interactable group above the button silences it.
  screen_->GetSceneObject()->GetComponent<CanvasGroup>()->interactable = false;
  Click(centre_);
  EXPECT_EQ(clicks_, 1);
  screen_->GetSceneObject()->GetComponent<CanvasGroup>()->interactable = true;
  // A hidden button and a higher canvas above it.
  Node* top = Screen(10);
  Image* veil = MakeImage("Veil", top, "white", {0.5f, 0.5f}, {}, {100, 100});
  Stretch(veil->GetSceneObject());
  Click(centre_);
  EXPECT_EQ(clicks_, 1);
  top->GetSceneObject()->SetActive(false);
  button_->GetSceneObject()->SetActive(false);
  Click(centre_);
  EXPECT_EQ(clicks_, 1);
  button_->GetSceneObject()->SetActive(true);
  Click(centre_);
  EXPECT_EQ(clicks_, 2);
}

class InputFieldTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    field_ = MakeInputField("Field", Screen(), "Name", {0.5f, 0.5f}, {0, 0}, {800, 100}, 40);
    field_->OnEndEdit().AddListener([this](const std::string& s) { ended_.push_back(s); });
  }
  void Type(const std::string& s) {
    PushText(s);
    Pump();
  }
  void Key(SDL_Keycode k, Uint16 mod = KMOD_NONE) {
    PushKey(k, mod);
    Pump();
  }
  float CaretX() {
    float x, y0, y1;
    field_->text_component->CaretAt(field_->CaretPosition(), x, y0, y1);
    return x;
  }
  InputField* field_ = nullptr;
  std::vector<std::string> ended_;
};

TEST_F(InputFieldTest, ClickFocusesAndTextEventsTypeAtTheCaret) {
  Type("ignored");  // not focused yet
  EXPECT_EQ(field_->GetText(), "");
  Click(CenterOf(field_->GetSceneObject()));
  ASSERT_TRUE(field_->IsFocused());
  EXPECT_EQ(UI::Focused(), field_);
  float x0 = CaretX();
  Type("Bob");
  Type("é");
  EXPECT_EQ(field_->GetText(), "Bobé");
  EXPECT_EQ(field_->CaretPosition(), 4);
  EXPECT_GT(CaretX(), x0);
  EXPECT_EQ(field_->text_component->GetText(), "Bobé");
  EXPECT_FALSE(field_->placeholder->Enabled());
  Key(SDLK_LEFT);
  Key(SDLK_LEFT);
  Type("-");
  EXPECT_EQ(field_->GetText(), "Bo-bé");
  Key(SDLK_BACKSPACE);
  Key(SDLK_DELETE);
  EXPECT_EQ(field_->GetText(), "Boé");
  Key(SDLK_HOME);
  Type("<");
  EXPECT_EQ(field_->GetText(), "<Boé");
  // Markup typed into the field shows as typed.
  EXPECT_FALSE(field_->text_component->rich_text);
  Key(SDLK_RETURN);
  EXPECT_FALSE(field_->IsFocused());
  ASSERT_EQ(ended_.size(), 1u);
  EXPECT_EQ(ended_[0], "<Boé");
}

TEST_F(InputFieldTest, ComposedInputShowsUntilCommitted) {
  Click(CenterOf(field_->GetSceneObject()));
  Type("A");
  PushEditing("に", 1);
  Pump();
  EXPECT_EQ(field_->GetText(), "A");
  EXPECT_EQ(field_->Composition(), "に");
  EXPECT_EQ(field_->text_component->GetText(), "Aに");
  PushEditing("にほん", 3);
  Pump();
  EXPECT_EQ(field_->text_component->GetText(), "Aにほん");
  // Keys belong to the input method while it composes.
  Key(SDLK_BACKSPACE);
  EXPECT_EQ(field_->GetText(), "A");
  PushEditing("", 0);
  PushText("日本");
  Pump();
  EXPECT_EQ(field_->GetText(), "A日本");
  EXPECT_EQ(field_->Composition(), "");
  EXPECT_EQ(field_->CaretPosition(), 3);
  // Korean syllables compose the same way.
  PushEditing("ㅎ", 1);
  PushEditing("한", 1);
  PushText("한");
  Pump();
  EXPECT_EQ(field_->GetText(), "A日本한");
  EXPECT_EQ(field_->text_component->GetText(), "A日本한");
}

TEST_F(InputFieldTest, SelectionCopyPasteAndLimit) {
  Click(CenterOf(field_->GetSceneObject()));
  Type("hello world");
  Key(SDLK_LEFT, KMOD_LSHIFT);
  Key(SDLK_LEFT, KMOD_LSHIFT);
  Key(SDLK_LEFT, KMOD_LSHIFT);
  Key(SDLK_LEFT, KMOD_LSHIFT);
  Key(SDLK_LEFT, KMOD_LSHIFT);
  EXPECT_EQ(field_->SelectedText(), "world");
  EXPECT_EQ(field_->SelectionAnchor(), 11);
  EXPECT_EQ(field_->CaretPosition(), 6);
  Key(SDLK_c, KMOD_LCTRL);
  Type("there");  // replaces the selection
  EXPECT_EQ(field_->GetText(), "hello there");
  Key(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(field_->GetText(), "hello thereworld");
  Key(SDLK_a, KMOD_LCTRL);
  EXPECT_EQ(field_->SelectedText(), "hello thereworld");
  Key(SDLK_x, KMOD_LCTRL);
  EXPECT_EQ(field_->GetText(), "");
  EXPECT_EQ(Clipboard::Get(), "hello thereworld");
  // The limit counts code points and cuts pasted text.
  field_->character_limit = 5;
  Type("日本語のテキスト");
  EXPECT_EQ(field_->GetText(), "日本語のテ");
  Type("x");
  EXPECT_EQ(field_->GetText(), "日本語のテ");
  // Line breaks and control characters from the clipboard stay out of the one line.
  field_->character_limit = 0;
  field_->SetText("");
  Clipboard::Set("a\nb\tc");
  Key(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(field_->GetText(), "abc");
}

TEST_F(InputFieldTest, PressPlacesTheCaretAndPressingElsewhereEndsTheEdit) {
  field_->SetText("abcdef");
  Rect text = field_->text_component->GetRectTransform()->ScreenBounds();
  Click({text.x + 1, text.y + text.height / 2});
  EXPECT_EQ(field_->CaretPosition(), 0);
  float x, y0, y1;
  field_->text_component->CaretAt(3, x, y0, y1);
  Vector2 at3 = field_->text_component->GetRectTransform()->ToScreen().Apply({x, (y0 + y1) / 2});
  Click(at3);
  EXPECT_EQ(field_->CaretPosition(), 3);
  EXPECT_TRUE(field_->CaretVisible());
  EXPECT_TRUE(ended_.empty());
  Click({5, 5});
  EXPECT_FALSE(field_->IsFocused());
  ASSERT_EQ(ended_.size(), 1u);
  EXPECT_EQ(ended_[0], "abcdef");
  // The caret blinks: off for the second half of each period.
  field_->Focus();
  EXPECT_TRUE(field_->CaretVisible());
  Engine::Get().RunFrames(4, 0.2f);
  EXPECT_FALSE(field_->CaretVisible());
  // A field hidden while focused takes no more text: its edit ends at the next key.
  field_->GetSceneObject()->SetActive(false);
  Type("zzz");
  EXPECT_FALSE(field_->IsFocused());
  EXPECT_EQ(field_->GetText(), "abcdef");
  EXPECT_EQ(ended_.size(), 2u);
}

TEST_F(InputFieldTest, LongTextScrollsToKeepTheCaretInTheClippedArea) {
  UI::SetScreenSize(1920, 1080);
  Click(CenterOf(field_->GetSceneObject()));
  SceneObject* area = field_->GetSceneObject()->GetNode()->Find("TextArea")->GetSceneObject();
  Rect view = EnsureRect(area)->ScreenBounds();
  auto caret_pixel = [&] {
    float x, y0, y1;
    field_->text_component->CaretAt(field_->CaretPosition(), x, y0, y1);
    return field_->text_component->GetRectTransform()->ToScreen().Apply({x, y0}).x;
  };
  for (int i = 0; i < 6; ++i) Type("0123456789");
  EXPECT_GT(field_->text_component->Layout().Width(), view.width);
  EXPECT_LE(caret_pixel(), view.XMax() + 0.01f);
  EXPECT_GT(caret_pixel(), view.XMax() - 40);  // the end of the text is in view
  // Nothing of the text is drawn outside the area.
  UiDrawList l;
  UI::BuildDrawList(l);
  int glyph_batches = 0;
  for (auto& b : l.batches)
    if (b.texture && b.texture->channels == 1) {
      ++glyph_batches;
      ASSERT_TRUE(b.clip.has_value());
      EXPECT_EQ(*b.clip, view);
      for (auto& v : b.vertices) EXPECT_GT(v.x, view.x - 40);  // far-left glyphs are dropped
    }
  EXPECT_GT(glyph_batches, 0);
  Key(SDLK_HOME);
  EXPECT_NEAR(caret_pixel(), view.x, 0.01f);
  Key(SDLK_END);
  EXPECT_LE(caret_pixel(), view.XMax() + 0.01f);
  // Short text again: no scroll left over.
  Key(SDLK_a, KMOD_LCTRL);
  Type("ab");
  Key(SDLK_HOME);
  EXPECT_NEAR(caret_pixel(), view.x, 0.01f);
  Key(SDLK_END);
  EXPECT_LT(caret_pixel(), view.x + 100);
}

}  // namespace
}  // namespace zp::ui::test
