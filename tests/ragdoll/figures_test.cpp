// The figure templates: every model has the parts the controller expects, and the controller's
// own target quaternions turn its joints the intended way (arms back on the wind-up and forward
// on the strike, legs forward on a step, knees backward).
#include <set>

#include "game/ragdoll/zp_feet_controller.h"
#include "tests/ragdoll/ragdoll_fixture.h"

namespace zp::test {
namespace {

using BP = ZPBodyPart;

TEST_F(RagdollTest, EveryModelIsACompleteDistinctFigure) {
  std::set<std::string> names;
  std::set<float> heights;
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    ASSERT_TRUE(Recipes::HasTemplate(d.name)) << d.name;
    names.insert(d.name);
    heights.insert(d.neck_height);
    ZPController* c = MakeFigure(d.name);
    ASSERT_EQ(c->BodyParts.size(), 13u) << d.name;
    for (int i = 0; i < kZPBodyPartCount; ++i) {
      SceneObject* o = c->BodyParts[i];
      EXPECT_NE(o->GetComponent<RigidBody>(), nullptr) << d.name << " part " << i;
      EXPECT_NE(o->GetComponent<ConfigurableJoint>(), nullptr) << d.name << " part " << i;
      EXPECT_EQ(o->Layer(), ZPLayers::PLAYERS);
    }
    EXPECT_EQ(c->RightHand, c->Part(BP::LowerRightArm).PartRigid());
    EXPECT_EQ(c->LeftHand, c->Part(BP::LowerLeftArm).PartRigid());
    EXPECT_NE(c->CenterOfMassPoint, nullptr);
    for (BP foot : {BP::RightFoot, BP::LeftFoot}) {
      auto* f = c->Part(foot).PartObject()->GetComponent<ZPFeetController>();
      ASSERT_NE(f, nullptr) << d.name;
      EXPECT_EQ(f->Player.Get(), c);
    }
    // The right side is on +x when facing +z.
    EXPECT_GT(c->Part(BP::UpperRightArm).Position().x, c->Part(BP::UpperLeftArm).Position().x);
    EXPECT_GT(c->Part(BP::RightFoot).Position().x, c->Part(BP::LeftFoot).Position().x);
  }
  EXPECT_GE(names.size(), 3u);
  EXPECT_EQ(heights.size(), names.size());  // different proportions
}

// Toy proportions: the head, from the neck joint to its top, is a quarter to a third of the
// standing figure's height (Bobby's was a fifth), and its eyes sit on its front.
TEST_F(RagdollTest, EveryModelHasALargeHeadWithEyesInFront) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    ZPController* c = MakeFigure(d.name);
    ZPPart& head = c->Part(BP::Head);
    RaycastHit top;
    ASSERT_TRUE(Physics::Raycast(head.Position() + Vector3{0, 5, 0}, Vector3::Down(), 10,
                                 Layers::Mask(ZPLayers::PLAYERS), &top))
        << d.name;
    const float height = top.point.y;  // the figure stands on y = 0
    const float neck = head.PartJoint()->ConnectedAnchorWorld().y;
    EXPECT_GE((height - neck) / height, 0.25f) << d.name << " head " << height - neck;
    EXPECT_LE((height - neck) / height, 0.34f) << d.name << " head " << height - neck;
    int eyes = 0;
    for (int i = 0; i < head.PartNode()->ChildCount(); ++i)
      if (Node* n = head.PartNode()->Child(i); n->GetSceneObject()->Name() == "Eye") {
        ++eyes;
        EXPECT_GT(n->Position().z, head.Position().z) << d.name;
      }
    EXPECT_EQ(eyes, 2) << d.name;
  }
}

// Where a part's long axis (its local down) points once its drive reaches `target`.
Vector3 DownAtTarget(ZPPart& part, Quaternion target) {
  part.SetTargetRotation(target);
  return part.PartJoint()->DriveTargetWorldRotation() * Vector3::Down();
}

TEST_F(RagdollTest, ControllerTargetsGiveTheIntendedPoses) {
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    ZPController* c = MakeFigure(d.name);
    PhysicsWorld::Get().StepWorld(0.02f);  // the joints record their rest
    struct Case {
      BP part;
      Quaternion target;
      float z_sign;  // +1: the part's far end swings forward (+z), -1: backward
      const char* what;
    };
    const Case cases[] = {
        {BP::UpperLeftArm, {0.62f, -0.51f, 0.02f, 1}, -1, "left wind-up draws the arm back"},
        {BP::UpperRightArm, {-0.62f, -0.51f, 0.02f, 1}, -1, "right wind-up draws the arm back"},
        {BP::UpperLeftArm, {-0.74f, 0.04f, 0, 1}, +1, "left strike throws the arm forward"},
        {BP::UpperRightArm, {0.74f, 0.04f, 0, 1}, +1, "right strike throws the arm forward"},
        {BP::UpperRightLeg, {0.5f, 0, 0, 1}, +1, "a step swings the leg forward"},
        {BP::UpperLeftLeg, {0.5f, 0, 0, 1}, +1, "a step swings the leg forward"},
        {BP::LowerRightLeg, {-0.5f, 0, 0, 1}, -1, "the knee bends backward"},
    };
    for (const Case& k : cases) {
      ZPPart& p = c->Part(k.part);
      const Vector3 down = DownAtTarget(p, k.target);
      EXPECT_GT(down.z * k.z_sign, 0.3f) << d.name << ": " << k.what;
      p.ResetTargetRotation();
    }
    // Reaching lifts the arm forward and out to its own side.
    const Vector3 left = DownAtTarget(c->Part(BP::UpperLeftArm), {-0.58f, -0.88f, -0.8f, 1});
    const Vector3 right = DownAtTarget(c->Part(BP::UpperRightArm), {0.58f, -0.88f, 0.8f, 1});
    EXPECT_LT(left.x, -0.1f) << d.name;
    EXPECT_GT(right.x, 0.1f) << d.name;
    EXPECT_GT(left.z, 0.5f) << d.name;
    EXPECT_NEAR(left.y, right.y, 0.02f) << d.name;  // mirror images (the step moved the torso)
    EXPECT_NEAR(left.z, right.z, 0.02f) << d.name;
    // Leaning into a punch tips the torso forward.
    c->Part(BP::Body).SetTargetRotation({-0.15f, 0, 0, 1});
    EXPECT_GT((c->Part(BP::Body).PartJoint()->DriveTargetWorldRotation() * Vector3::Up()).z, 0.1f)
        << d.name;
  }
}

}  // namespace
}  // namespace zp::test
