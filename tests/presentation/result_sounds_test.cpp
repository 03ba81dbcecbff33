// The result screens' jingles: the finish for a qualifier, a fanfare for the winner, a sad one for
// a player out of the match.
#include <gtest/gtest.h>

#include "content/screens/screens.h"
#include "game/presentation/ui_summary.h"
#include "game/presentation/zp_audio_player.h"
#include "tests/audio/audio_test_util.h"
#include "tests/presentation/screens_fixture.h"

namespace screens_test {
namespace {

using zp::audiotest::Tone;

// Each case shows a screen from silence and lists the clips of all active voices. UIWin appears
// twice because its jingle depends on the rank: 1 gives "Win", 4 gives "Lose".
TEST_F(ScreensTest, ResultScreensPlayTheirJingles) {
  content::BuildMatchScreens(persistent_->GetNode());
  ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get();
  ASSERT_TRUE(audio);
  // The fixture's player is built with menu clips only, so the three jingles go straight into its
  // clip map, each tone carrying the name the check reads back.
  for (const char* clip : {"GameFinish", "Win", "Lose"})
    audio->_audio_clips[clip] = Tone(clip, 660, 1);
  struct Case {
    const char* what;
    UISummary* screen;
    int rank;
    const char* clip;
  };
  const Case cases[] = {
      {"qualified", UIFinishStageSucceed::Instance.Get(), 3, "GameFinish"},
      {"not qualified", UIFinishStageFailed::Instance.Get(), 15, "Lose"},
      {"won", UIWin::Instance.Get(), 1, "Win"},
      {"out in stage two", UIWin::Instance.Get(), 4, "Lose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.screen);
    // Silences the previous case's one-second tone, which could otherwise still be playing and be
    // counted here.
    audio->StopAllAudios();
    Run(0.05f);
    c.screen->Show(c.rank);
    std::vector<std::string> playing;
    for (ZPAudioSource* v : audio->_audio_sources)
      if (v->Active() && v->_audio_source->Clip())
        playing.push_back(v->_audio_source->Clip()->Name());
    // Comparing the whole list fails on silence and on a second voice as well as on a wrong clip.
    EXPECT_EQ(playing, std::vector<std::string>{c.clip});
    c.screen->SetActive(false);
  }
}

}  // namespace
}  // namespace screens_test
