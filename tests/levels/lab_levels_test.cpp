// One short run of each lab scenario on the real levels.
#include <gtest/gtest.h>

#include "apps/zp-lab/scenarios.h"

namespace {

TEST(LabLevelsTest, CourseRunCrossesTheFirstRoadWithTrafficAndBalls) {
  lab::Options o;
  o.scenario = "course";
  o.seconds = 10;
  const nlohmann::json out = lab::Run(o);
  ASSERT_FALSE(out.contains("error")) << out.dump();
  EXPECT_GT(out["cars"].get<int>(), 3);
  EXPECT_GE(out["balls"].get<int>(), 3);
  // Not there yet in 10 s: says so and why.
  EXPECT_EQ(out["seconds_to_finish"].get<float>(), -1);
  ASSERT_TRUE(out.contains("why"));
  for (const char* k : {"falls", "respawns", "knocked_down", "worst_joint_gap"})
    EXPECT_TRUE(out.contains(k)) << k;
  // It got past the four lanes (z 14 to 38) onto the bridge's landing.
  EXPECT_GT(out["z_at_end"].get<float>(), 38) << out.dump();
}

TEST(LabLevelsTest, HexfallRunMakesTilesFallUnderWanderingFigures) {
  lab::Options o;
  o.scenario = "hexfall";
  o.figures = 3;
  o.figures_given = true;
  o.seconds = 6;
  const nlohmann::json out = lab::Run(o);
  ASSERT_FALSE(out.contains("error")) << out.dump();
  EXPECT_EQ(out["fall_seconds"].size(), 3u);
  EXPECT_GT(out["tiles_fallen"].get<int>(), 6);
  EXPECT_EQ(out["stage_seconds"].get<float>(), -1);  // nobody is out after 6 s
  EXPECT_TRUE(out.contains("why"));
}

}  // namespace
