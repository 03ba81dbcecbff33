// A few zp-lab scenarios as tests with loose bounds: the figures stand, walk, turn and jump with
// their joints closed, take hits, fall and get up.
#include <gtest/gtest.h>

#include <fstream>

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

// The calm scenarios: the figure stands, walks, turns, jumps and punches with every joint
// closed (a gap is the distance between a joint's anchor on its part and on the connected part;
// a figure is about 1.85 units tall).
TEST(ZPLab, EveryModelMovesWithItsJointsClosed) {
  const struct {
    const char* scenario;
    float seconds;
  } calm[] = {{"stand", 8}, {"walk", 5}, {"turn", 2}, {"jump", 3}, {"punch", 2}};
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    for (const auto& c : calm) {
      const nlohmann::json r = RunLab(c.scenario, d.name, c.seconds);
      EXPECT_LT(r["max_joint_gap"].get<float>(), 0.035f) << d.name << " " << c.scenario;
    }
    const nlohmann::json stand = RunLab("stand", d.name, 8);
    EXPECT_LT(stand["max_tilt_deg"].get<float>(), 10) << d.name;
    EXPECT_LT(stand["root_drift"].get<float>(), 0.5f) << d.name;
    EXPECT_FALSE(stand["nan"].get<bool>()) << d.name;
    // Walking never loses the balance, and the pelvis stays near upright (2 to 7 degrees now;
    // with weak balance drives it swayed 10 to 12).
    const nlohmann::json walk = RunLab("walk", d.name, 5);
    EXPECT_GT(walk["mean_speed"].get<float>(), 7) << d.name;
    EXPECT_FALSE(walk["fell"].get<bool>()) << d.name;
    EXPECT_LT(walk["max_tilt_deg"].get<float>(), 8) << d.name;
    // The arms swing, opposite to the legs.
    EXPECT_GT(walk["hand_swing"].get<float>(), 0.3f) << d.name;
    EXPECT_GT(walk["arms_opposite_legs"].get<float>(), 0.8f) << d.name;
    // The arm swing leaves the punch alone: the strike throws the hand forward.
    const nlohmann::json punch = RunLab("punch", d.name, 2);
    EXPECT_GT(punch["hand_ahead"].get<float>(), 0.3f) << d.name;
    const nlohmann::json jump = RunLab("jump", d.name, 3);
    EXPECT_TRUE(jump["landed"].get<bool>()) << d.name;
    EXPECT_GT(jump["root_peak_rise"].get<float>(), 0.8f) << d.name;
    EXPECT_LT(jump["root_peak_rise"].get<float>(), 1.3f) << d.name;
    const nlohmann::json turn = RunLab("turn", d.name, 2);
    EXPECT_GT(turn["seconds_to_face"].get<float>(), 0) << d.name;
    EXPECT_LE(turn["seconds_to_face"].get<float>(), 1) << d.name;
  }
}

// One car contact's push (forward 400, up 20) knocks every model off balance and tips it over
// (88 to 123 degrees now), and each stands again with its joints closed.
TEST(ZPLab, OneCarContactKnocksEveryModelDown) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    const nlohmann::json r = RunLab("knockdown", d.name, 6);
    EXPECT_TRUE(r["lost_balance"].get<bool>()) << d.name;
    EXPECT_GT(r["seconds_to_balanced"].get<float>(), 0) << d.name;
    EXPECT_LT(r["seconds_to_balanced"].get<float>(), 4) << d.name;
    EXPECT_GT(r["thrown"].get<float>(), 1) << d.name;
    EXPECT_LT(r["max_joint_gap"].get<float>(), 0.15f) << d.name;
    EXPECT_LE(r["seconds_gap_above_0_05"].get<float>(), 0.1f) << d.name;
    EXPECT_GE(r["max_tilt_deg"].get<float>(), 45) << d.name;
  }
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

// A car driving through a figure pushes it once per pass (not once per part it touches); where
// it meets the figure and how fast vary by seed. What must hold every time: the parts stay
// joined, the throw stays within what the camera follows, the figure lands within a couple of
// seconds and stands balanced with its drives on again, on the floor (not pushed through it).
// And it tumbles over (past 70 degrees): over all 30 seeds in 27 / 27 / 28 runs (Bobby / Chunk /
// Stretch; bench/physics/figure_bounds.py). The seeds here are ones where a figure braked in the
// air was pressed upright against the car's front and landed on its feet (before, 4 or 5 of
// these 9 tumbled per model; now all).
TEST(ZPLab, CarDrivingThroughTumblesEveryModelAndItStandsAgain) {
  const unsigned kSeeds[] = {3, 4, 9, 15, 17, 19, 25, 29, 30};
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    unsigned tumbled = 0;
    for (unsigned seed : kSeeds) {
      lab::Options o;
      o.scenario = "car";
      o.model = d.name;
      o.seconds = 8;
      o.seed = seed;
      const nlohmann::json r = lab::Run(o);
      const std::string what = d.name + " seed " + std::to_string(seed);
      EXPECT_GE(r["pushes"].get<int>(), 1) << what;
      EXPECT_LT(r["pushes"].get<int>(), r["contacts"].get<int>()) << what;
      EXPECT_LT(r["max_joint_gap"].get<float>(), 0.15f) << what;
      EXPECT_LE(r["seconds_gap_above_0_05"].get<float>(), 0.1f) << what;
      EXPECT_LE(r["root_max_rise"].get<float>(), 8) << what;
      EXPECT_LE(r["seconds_to_land"].get<float>(), 2.5f) << what;
      const float back = r["seconds_to_balanced"].get<float>();  // -1: still off balance
      EXPECT_GE(back, 0) << what;
      EXPECT_LE(back, 6) << what;
      EXPECT_FALSE(r["limp_at_end"].get<bool>()) << what;
      EXPECT_GT(r["lowest_part_at_end"].get<float>(), -0.2f) << what;  // not in the floor
      tumbled += r["max_tilt_deg"].get<float>() >= 70;
    }
    EXPECT_GE(tumbled, 8u) << d.name;
  }
}

// A rolling ball pushes the figure when it meets it: every model is knocked off balance (the
// struck Root is faster than walking can make it), its joints hold and it ends standing.
TEST(ZPLab, RollingBallShovesEveryModelAndItStandsAgain) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    const nlohmann::json r = RunLab("ball", d.name, 10);
    EXPECT_TRUE(r["lost_balance"].get<bool>()) << d.name;
    EXPECT_GE(r["pushes"].get<int>(), 1) << d.name;
    EXPECT_GT(r["thrown"].get<float>(), 1) << d.name;
    EXPECT_LT(r["max_joint_gap"].get<float>(), 0.15f) << d.name;
    EXPECT_GE(r["seconds_to_balanced"].get<float>(), 0) << d.name;
    EXPECT_FALSE(r["limp_at_end"].get<bool>()) << d.name;
  }
}

// A thrown figure can come to rest any way up; each model must stand again from lying on either
// side, its back, its face or almost upside down, and rise visibly rather than snap up.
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
      // From 60 degrees to within 10 of upright.
      EXPECT_GE(r["seconds_rising"].get<float>(), 0.15f) << what;
      EXPECT_LE(r["seconds_rising"].get<float>(), 0.6f) << what;
    }
  }
}

// The trace holds one JSON line per figure and frame with its thirteen parts.
TEST(ZPLab, TraceWritesEveryFramesParts) {
  const std::string path = testing::TempDir() + "zp_lab_trace.jsonl";
  lab::Options o;
  o.scenario = "stand";
  o.seconds = 0.5f;
  o.trace = path;
  ASSERT_FALSE(lab::Run(o).contains("error"));
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["pos"].size(), 13u);
    EXPECT_EQ(j["rot"].size(), 13u);
    EXPECT_EQ(j["rot"][0].size(), 4u);
    ++lines;
  }
  EXPECT_EQ(lines, 30);  // 0.5 s of 1/60 s frames
  o.trace = "/nonexistent/dir/trace.jsonl";
  EXPECT_TRUE(lab::Run(o).contains("error"));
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
  EXPECT_LT(r["max_joint_gap"].get<float>(), 0.15f);
}

TEST(ZPLab, RejectsUnknownScenarioAndModel) {
  EXPECT_TRUE(RunLab("dance", "Bobby", 1).contains("error"));
  EXPECT_TRUE(RunLab("stand", "Nobody", 1).contains("error"));
}

}  // namespace
