#pragma once
// The thirteen parts of a ragdoll figure. The value is also the index of the part's scene object
// in ZPController::BodyParts.
#include <cstdint>

enum class ZPBodyPart : int32_t {
  Root = 0,  ///< hips: balance drive, facing, walking and jump velocity, origin of the ground ray
  Body = 1,  ///< torso: bends, twists for punches, stiffens while reaching
  Head = 2,
  UpperRightArm = 3,
  LowerRightArm = 4,
  UpperLeftArm = 5,
  LowerLeftArm = 6,
  UpperRightLeg = 7,
  LowerRightLeg = 8,
  UpperLeftLeg = 9,
  LowerLeftLeg = 10,
  RightFoot = 11,  ///< pressed down while standing; its position decides the stepping foot
  LeftFoot = 12,
};

/// Number of ZPBodyPart values.
inline constexpr int kZPBodyPartCount = 13;
