// A few zp-lab scenarios as tests with loose bounds: the figures stand, walk, turn and jump.
#include <gtest/gtest.h>

#include "apps/zp-lab/scenarios.h"
#include "content/figures/figures.h"

namespace {

nlohmann::json RunLab(const std::string& scenario, const std::string& model, float seconds) {
  lab::Options o;
  o.scenario = scenario;
  o.model = model;
  o.seconds = seconds;
  return lab::Run(o);
}

TEST(ZPLab, EveryModelStandsStill) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    const nlohmann::json r = RunLab("stand", d.name, 8);
    EXPECT_LT(r["max_tilt_deg"].get<float>(), 15) << d.name;
    EXPECT_LT(r["root_drift"].get<float>(), 0.5f) << d.name;
    EXPECT_FALSE(r["nan"].get<bool>()) << d.name;
  }
}

// The ground ray of each model is only a little longer than its walking hops: walking must
// never lose the balance, while a single car contact must.
TEST(ZPLab, EveryModelWalksForwardWithoutFalling) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    const nlohmann::json r = RunLab("walk", d.name, 5);
    EXPECT_GT(r["mean_speed"].get<float>(), 6) << d.name;
    EXPECT_FALSE(r["fell"].get<bool>()) << d.name;
  }
}

TEST(ZPLab, OneCarContactKnocksEveryModelOffBalanceAndItStandsAgain) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    const nlohmann::json r = RunLab("knockdown", d.name, 6);
    EXPECT_TRUE(r["lost_balance"].get<bool>()) << d.name;
    EXPECT_GT(r["seconds_to_balanced"].get<float>(), 0) << d.name;
    EXPECT_LT(r["seconds_to_balanced"].get<float>(), 4) << d.name;
    EXPECT_GT(r["thrown"].get<float>(), 1) << d.name;
  }
}

TEST(ZPLab, EveryModelJumpsAboutOneUnit) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    const nlohmann::json r = RunLab("jump", d.name, 3);
    EXPECT_TRUE(r["landed"].get<bool>()) << d.name;
    EXPECT_GT(r["root_peak_rise"].get<float>(), 0.8f) << d.name;
    EXPECT_LT(r["root_peak_rise"].get<float>(), 1.3f) << d.name;
  }
}

TEST(ZPLab, TurnsAround) {
  const nlohmann::json turn = RunLab("turn", "Chunk", 3);
  EXPECT_GT(turn["seconds_to_face"].get<float>(), 0);
  EXPECT_LT(turn["seconds_to_face"].get<float>(), 2);
}

TEST(ZPLab, CarHitOnSeveralPartsKnocksOffBalanceAndTheFigureRecovers) {
  lab::Options o;
  o.scenario = "knockdown";
  o.seconds = 6;
  o.overrides["KnockContacts"] = 6;
  const nlohmann::json r = lab::Run(o);
  EXPECT_TRUE(r["lost_balance"].get<bool>());
  EXPECT_GT(r["seconds_to_balanced"].get<float>(), 0);
  EXPECT_LT(r["seconds_to_balanced"].get<float>(), 4);
}

// A car driving through pushes once per part it touches; how high and how far that throws a
// light figure varies a lot with where the car meets it and how fast (the seed picks both), so
// this checks what must hold every time: the figure is thrown, lands on the floor (not pushed
// through it) and stands balanced with its drives on again.
TEST(ZPLab, CarDrivingThroughThrowsEveryModelAndItAlwaysStandsAgain) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
      lab::Options o;
      o.scenario = "car";
      o.model = d.name;
      o.seconds = 12;
      o.seed = seed;
      const nlohmann::json r = lab::Run(o);
      const std::string what = d.name + " seed " + std::to_string(seed);
      EXPECT_GT(r["pushes"].get<int>(), 1) << what;
      EXPECT_GT(r["thrown"].get<float>(), 2) << what;
      const float back = r["seconds_to_balanced"].get<float>();  // -1: still off balance
      EXPECT_GE(back, 0) << what;
      EXPECT_FALSE(r["limp_at_end"].get<bool>()) << what;
      EXPECT_GT(r["root_height_at_end"].get<float>(), 0.3f) << what;
      EXPECT_GT(r["lowest_part_at_end"].get<float>(), -0.2f) << what;  // not in the floor
    }
  }
}

// A rolling ball pushes the figure on every part contact that begins: it is pushed several
// times, thrown, and stands again.
TEST(ZPLab, RollingBallThrowsEveryModelAndItStandsAgain) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    const nlohmann::json r = RunLab("ball", d.name, 14);
    EXPECT_GT(r["pushes"].get<int>(), 1) << d.name;
    EXPECT_GT(r["thrown"].get<float>(), 5) << d.name;
    EXPECT_GE(r["seconds_to_balanced"].get<float>(), 0) << d.name;
    EXPECT_FALSE(r["limp_at_end"].get<bool>()) << d.name;
  }
}

// A thrown figure can come to rest any way up; each model must stand again from lying on either
// side, its back, its face or almost upside down.
TEST(ZPLab, EveryModelStandsUpHoweverItLies) {
  const struct { float pitch, roll; } lays[] = {{0, 88}, {0, -88}, {88, 0}, {-88, 0}, {0, 178}};
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    for (const auto& lay : lays) {
      lab::Options o;
      o.scenario = "getup";
      o.model = d.name;
      o.seconds = 6;
      o.overrides = {{"LayPitch", lay.pitch}, {"LayRoll", lay.roll}};
      const nlohmann::json r = lab::Run(o);
      const std::string what =
          d.name + " pitch " + std::to_string(lay.pitch) + " roll " + std::to_string(lay.roll);
      EXPECT_TRUE(r["lost_balance"].get<bool>()) << what;
      EXPECT_GE(r["seconds_to_balanced"].get<float>(), 0) << what;
      EXPECT_LT(r["final_tilt_deg"].get<float>(), 10) << what;
    }
  }
}

TEST(ZPLab, SmallMixedCrowdDoesNotExplode) {
  lab::Options o;
  o.scenario = "crowd";
  o.model = "mixed";
  o.figures = 6;
  o.seconds = 3;
  const nlohmann::json r = lab::Run(o);
  EXPECT_FALSE(r["exploded"].get<bool>());
  EXPECT_GT(r["goals_reached"].get<int>(), 0);
}

TEST(ZPLab, RejectsUnknownScenarioAndModel) {
  EXPECT_TRUE(RunLab("dance", "Bobby", 1).contains("error"));
  EXPECT_TRUE(RunLab("stand", "Nobody", 1).contains("error"));
}

}  // namespace
