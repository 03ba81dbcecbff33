// The shared screens as pictures, compared with pictures kept in tests/presentation/reference, and
// their layout at the three screen shapes in every language. ZP_UPDATE_REFERENCES=1 rewrites the
// pictures instead of comparing (look at them before committing).
#include <gtest/gtest.h>

#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"
#include "game/presentation/ui_count_down.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_game_hud.h"
#include "game/presentation/ui_loading.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/ui_summary.h"
#include "game/presentation/ui_theme.h"
#include "game/services/l10n_manager.h"
#include "tests/presentation/screens_fixture.h"
#include "tests/support/pictures.h"

namespace screens_test {
namespace {

using zp::test::Picture;

class ScreensPictureTest : public ScreensTest {
 protected:
  void Open(int w, int h) {
    if (zp::test::OpenOffscreen(w, h, renderer_)) zp::ui::UI::InstallDrawPass(*renderer_);
  }
  void TearDown() override {
    zp::Engine::Get().Reset();
    renderer_.reset();
    ScreensTest::TearDown();
  }
  void ExpectMatchesReference(const Picture& frame, const std::string& name) {
    zp::test::ExpectMatchesReference(
        frame, std::string(ZP_SOURCE_DIR) + "/tests/presentation/reference", name, 32, 0.004);
  }
  const uint8_t* ColorIn(const Picture& p, zp::SceneObject* o, float fx = 0.5f, float fy = 0.5f) {
    const zp::ui::Rect b = zp::ui::EnsureRect(o)->ScreenBounds();
    return p.At(static_cast<int>(b.x + b.width * fx), static_cast<int>(b.y + b.height * fy));
  }
  std::unique_ptr<zp::Renderer> renderer_;
};

TEST_F(ScreensPictureTest, RequestPopupInEnglishAndJapanese) {
  struct Case {
    const char* language;
    int width, height;
  };
  for (const Case c : {Case{"us", 1280, 720}, Case{"jp", 1280, 591}}) {
    SCOPED_TRACE(c.language);
    Language(c.language);
    Open(c.width, c.height);
    UIPopup::ShowRequest(L10nManager::Get("warning"), L10nManager::Get("exit_warning"), [] {});
    Run(0.5f);  // the ramp and the pop have finished
    const Picture p = zp::test::Shoot(*renderer_);
    ExpectMatchesReference(p, std::string("popup_request_") + c.language + "_" +
                                  std::to_string(c.width) + "x" + std::to_string(c.height));
    // Whatever the fonts: confirm is green, cancel red, the panel a warm white.
    UIPopup* u = UIPopup::Instance.Get();
    const uint8_t* confirm = ColorIn(p, u->BtnConfirm->GetSceneObject(), 0.1f, 0.3f);
    const uint8_t* cancel = ColorIn(p, u->BtnCancel->GetSceneObject(), 0.1f, 0.3f);
    const uint8_t* face = ColorIn(p, u->PopPanel->GetSceneObject(), 0.5f, 0.62f);
    EXPECT_GT(confirm[1], confirm[0] + 80);
    EXPECT_GT(cancel[0], cancel[1] + 80);
    EXPECT_GT(face[0], 230);
    EXPECT_GT(face[1], 225);
    UIPopup::Instance->SetActive(false);
    zp::Engine::Get().Reset();
    renderer_.reset();
    SetUp();
  }
}

TEST_F(ScreensPictureTest, CountdownAndTheFadeOverIt) {
  Language("cn");
  Open(1280, 720);
  UICountDown::Instance->UpdateCountingDown(3);
  Run(0.5f);
  const Picture number = zp::test::Shoot(*renderer_);
  ExpectMatchesReference(number, "countdown_cn_1280x720");
  // The number is yellow at its heart.
  zp::SceneObject* label = UICountDown::Instance->TextNumber->GetSceneObject();
  int yellow = 0;
  for (float fx = 0.3f; fx < 0.7f; fx += 0.02f) {
    const uint8_t* px = ColorIn(number, label, fx, 0.5f);
    yellow += px[0] > 200 && px[1] > 160 && px[2] < 110;
  }
  EXPECT_GT(yellow, 0);

  // Half way through a fade-in the cover and the number show through each other.
  host_->StartRoutine(UIFade::FadeIn());
  Run(0.15f);
  const Picture half = zp::test::Shoot(*renderer_);
  ExpectMatchesReference(half, "countdown_fade_cn_1280x720");
  EXPECT_GT(UIFade::CoverAlpha(), 0.3f);
  EXPECT_LT(UIFade::CoverAlpha(), 0.7f);
  EXPECT_GT(zp::test::DifferentShare(number, half, 40), 0.5);
}

TEST_F(ScreensPictureTest, ScreensFitEveryScreenShapeInEveryLanguage) {
  // 16:9, a 19.5:9 phone and a 4:3 tablet; the longest texts the popup shows.
  const std::pair<int, int> shapes[] = {{1920, 1080}, {2340, 1080}, {1440, 1080}};
  const std::pair<const char*, const char*> texts[] = {
      {"warning", "exit_warning"}, {"error", "network_error"}, {"error", "terms_error"}};
  for (const std::string& lang : L10nManager::SupportedLanguages) {
    Language(lang);
    for (auto [w, h] : shapes) {
      zp::ui::UI::SetScreenSize(w, h);
      for (auto [title, body] : texts) {
        SCOPED_TRACE(lang + " " + std::to_string(w) + "x" + std::to_string(h) + " " + body);
        if (std::string(body) == "exit_warning")
          UIPopup::ShowRequest(L10nManager::Get(title), L10nManager::Get(body), [] {});
        else
          UIPopup::ShowNotification(L10nManager::Get(title), L10nManager::Get(body));
        UICountDown::Instance->UpdateCountingDown(3);
        UILoading::Instance->SetActive(true);
        Run(0.5f);
        persistent_->Visit(false, [&](zp::SceneObject* o) {
          if (!o->GetComponent<zp::ui::RectTransform>()) return true;
          // Full-screen pieces, and the spinner whose turned box pokes out of its own square.
          if (o->Name() == "Dim" || o->Name() == "Shadow" || o->Name() == "Picture") return true;
          const zp::ui::Rect b = zp::ui::EnsureRect(o)->ScreenBounds();
          EXPECT_GE(b.x, 0) << o->Name();
          EXPECT_GE(b.y, 0) << o->Name();
          EXPECT_LE(b.x + b.width, w + 0.5f) << o->Name();
          EXPECT_LE(b.y + b.height, h + 0.5f) << o->Name();
          if (auto* t = o->GetComponent<zp::ui::Text>()) {
            const zp::ui::TextLayout& l = t->Layout();
            const zp::Vector2 box = zp::ui::EnsureRect(o)->Size();
            EXPECT_LE(l.Width(), box.x + 0.5f) << o->Name() << ": " << t->GetText();
            EXPECT_LE(l.Height(), box.y + 0.5f) << o->Name() << ": " << t->GetText();
            EXPECT_EQ(t->MissingGlyphs(), 0) << o->Name() << ": " << t->GetText();
            // Lines break between words (or next to a CJK character), never inside a word.
            for (size_t li = 1; li < l.lines.size(); ++li) {
              const int at = l.lines[li].first;
              const char32_t before = l.glyphs[at - 1].code_point, first = l.glyphs[at].code_point;
              const bool cjk = before >= 0x2E80 || first >= 0x2E80;
              EXPECT_TRUE(before == U' ' || before == U'\n' || cjk)
                  << o->Name() << " breaks a word: " << t->GetText();
            }
          }
          return true;
        });
        // Big buttons: at least a tenth of the screen's height.
        for (zp::ui::Button* b : {UIPopup::Instance->BtnOk, UIPopup::Instance->BtnConfirm})
          if (b->GetSceneObject()->ActiveSelf()) {
            EXPECT_GE(zp::ui::EnsureRect(b->GetSceneObject())->ScreenBounds().height, 0.1f * h);
          }
      }
    }
  }
}

// Where two rectangles on the screen share more than a sliver.
bool Overlap(const zp::ui::Rect& a, const zp::ui::Rect& b) {
  return a.x + 1 < b.XMax() && b.x + 1 < a.XMax() && a.y + 1 < b.YMax() && b.y + 1 < a.YMax();
}

zp::ui::Rect Bounds(const zp::ui::Text* t) {
  return zp::ui::EnsureRect(t->GetSceneObject())->ScreenBounds();
}

// The race's HUD with a finish on its ticker, and the result screens: each piece in its own room
// at every screen shape (the ticker hung half off the top edge over the progress bar, and the
// rank's digits touched the subtitle).
TEST_F(ScreensPictureTest, MatchHudAndResultScreensGiveEachPieceItsOwnRoom) {
  for (auto [w, h] : {std::pair{1920, 1080}, {2340, 1080}, {1440, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    zp::ui::UI::SetScreenSize(w, h);
    UIGameHUD* hud = UIGameHUD::Instance.Get();
    ASSERT_NE(hud, nullptr);
    UIGameHUD::ShowWithStage(1);
    hud->UpdateProgress(3, 12);
    hud->TextScrollable->SetText(
        "<color=#FFFF55>Player 8802 finished!</color> <color=#00FF90>Rank: 3</color>");
    Run(0.1f);
    // As a finish shows it (the HUD slides it away from the moment it was last shown).
    hud->TextScrollableTransform->SetAnchoredPosition({0, -20});
    const zp::ui::Rect ticker = Bounds(hud->TextScrollable);
    EXPECT_GE(ticker.y, 0);
    EXPECT_LE(ticker.YMax(), h);
    EXPECT_FALSE(Overlap(ticker, zp::ui::EnsureRect(hud->Progress)->ScreenBounds()));
    EXPECT_FALSE(Overlap(ticker, Bounds(hud->TextStage)));
    zp::SceneObject* exit = zp::Engine::Get().Find("BtnExit");
    ASSERT_NE(exit, nullptr);
    EXPECT_FALSE(Overlap(ticker, zp::ui::EnsureRect(exit)->ScreenBounds()));
    EXPECT_LE(hud->TextScrollable->Layout().Width(),
              zp::ui::EnsureRect(hud->TextScrollable->GetSceneObject())->Size().x + 0.5f);
    // At rest the ticker is out of sight above the top edge.
    hud->TextScrollableTransform->SetAnchoredPosition({0, 100});
    EXPECT_LE(Bounds(hud->TextScrollable).YMax(), 0.5f);
    hud->SetActive(false);

    struct Screen {
      UISummary* screen;
      int rank;
    } screens[] = {{UIFinishStageSucceed::Instance.Get(), 4},
                   {UIFinishStageFailed::Instance.Get(), 17},
                   {UIWin::Instance.Get(), 1}};
    for (const Screen& sc : screens) {
      ASSERT_NE(sc.screen, nullptr);
      sc.screen->Show(sc.rank);
      Run(0.5f);  // past the panel's pop
      const zp::ui::Rect rank = Bounds(sc.screen->Rank);
      EXPECT_FALSE(Overlap(rank, Bounds(sc.screen->SubTitle))) << sc.rank;
      EXPECT_FALSE(Overlap(rank, Bounds(sc.screen->CountingDown))) << sc.rank;
      EXPECT_LE(sc.screen->Rank->Layout().Height(),
                zp::ui::EnsureRect(sc.screen->Rank->GetSceneObject())->Size().y + 0.5f);
      sc.screen->SetActive(false);
    }
  }
}

}  // namespace
}  // namespace screens_test
