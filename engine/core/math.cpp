/*
 * Works out the longer quaternion operations, the float-to-byte colour conversion and the angle
 * and spring helpers. Quaternions are normalised before they are measured or blended, so inputs
 * that have drifted off unit length still work. Slerp and RotateTowards choose t and leave the
 * blend to SlerpUnclamped. Nothing is stored between calls: the spring's velocity belongs to the
 * caller, who passes the same variable each time.
 */
#include "engine/core/math.h"

#include <algorithm>

namespace zp {

Vector3 Quaternion::EulerAngles() const {
  // Inverse of Euler(x, y, z) = Ry * Rx * Rz.
  // With m the rotation matrix of Ry * Rx * Rz: sin x = -m12, cos x = |(m10, m11)| and
  // z = atan2(m10, m11). Near x = +-90 degrees m10, m11, m02 and m22 all shrink with cos x and
  // are mostly rounding, so y comes from m * Rz^-1 = Ry * Rx instead, whose first column
  // (cos y, 0, -sin y) stays exact for whatever z was read; z is 0 where cos x is lost entirely.
  Quaternion q = Normalized();
  float sinx = 2.0f * (q.w * q.x - q.y * q.z);
  float m10 = 2.0f * (q.x * q.y + q.w * q.z), m11 = 1 - 2.0f * (q.x * q.x + q.z * q.z);
  float m00 = 1 - 2.0f * (q.y * q.y + q.z * q.z), m01 = 2.0f * (q.x * q.y - q.w * q.z);
  float m20 = 2.0f * (q.x * q.z - q.w * q.y), m21 = 2.0f * (q.y * q.z + q.w * q.x);
  float cosx = std::sqrt(m10 * m10 + m11 * m11);
  float ex = std::atan2(sinx, cosx);
  float ez = cosx < 1e-6f ? 0.0f : std::atan2(m10, m11);
  float cz = std::cos(ez), sz = std::sin(ez);
  float ey = std::atan2(-(cz * m20 - sz * m21), cz * m00 - sz * m01);
  auto wrap = [](float r) {
    float d = std::fmod(r * kRad2Deg, 360.0f);
    if (d < 0) d += 360.0f;
    // A tiny negative angle plus 360 can round to exactly 360; this turns it into 0 and keeps the
    // range [0, 360).
    if (d >= 360.0f) d -= 360.0f;
    return d;
  };
  return {wrap(ex), wrap(ey), wrap(ez)};
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.Normalized();
  if (f.SqrMagnitude() == 0) return Identity();
  Vector3 r = Vector3::Cross(up, f);
  if (r.SqrMagnitude() < 1e-10f) {
    // Forward is parallel to up: keep any right axis perpendicular to forward.
    r = Vector3::Cross(std::fabs(f.x) < 0.9f ? Vector3::Right() : Vector3::Forward(), f);
    // The second cross product leaves the part of the helper axis that is perpendicular to f;
    // looking straight up, right becomes +x.
    r = Vector3::Cross(f, r);
  }
  r = r.Normalized();
  Vector3 u = Vector3::Cross(f, r);
  // Matrix columns r, u, f to a quaternion.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  // s is a divisor, so each branch solves for a component well away from zero. Looking along -z
  // with up +y gives trace -1, for which the first form would divide by 0; m11 is the largest
  // there, so s is 4 and q is (0, 1, 0, 0).
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.Normalized(), b = to.Normalized();
  if (a.SqrMagnitude() == 0 || b.SqrMagnitude() == 0) return Identity();
  float d = Vector3::Dot(a, b);
  // Opposite directions make both c and 1 + d vanish, so a half turn about a perpendicular axis is
  // built instead; Up steps in when a lies along Right.
  if (d < -0.999999f) {
    Vector3 axis = Vector3::Cross(Vector3::Right(), a);
    if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), a);
    return AngleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  // (c, 1 + d) is the wanted quaternion times twice the cosine of the half angle, so normalising
  // finishes it. Perpendicular inputs give w = 1 / 1.414 = 0.707, a 90 degree turn.
  return Quaternion{c.x, c.y, c.z, 1 + d}.Normalized();
}

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t) {
  a = a.Normalized();
  b = b.Normalized();
  float d = Dot(a, b);
  if (d < 0) {
    // b and -b are the same rotation; the negated one lies on the shorter arc.
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // The weights below divide by sin(th), which nears 0 for almost equal rotations, so those get a
  // normalised straight blend.
  if (d > 0.9995f) {
    return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                      a.w + (b.w - a.w) * t}
        .Normalized();
  }
  float th = std::acos(std::min(d, 1.0f));
  float s = std::sin(th);
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                    a.w * wa + b.w * wb}
      .Normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  return SlerpUnclamped(a, b, mathf::Clamp01(t));
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = mathf::Clamp01(t);
  a = a.Normalized();
  b = b.Normalized();
  if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.w + (b.w - a.w) * t}
      .Normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  // The half angle from the sine and cosine parts of a^-1 * b: acos of a dot product near 1
  // cannot tell rotations apart below about 0.04 degrees in floats.
  Quaternion d = Inverse(a.Normalized()) * b.Normalized();
  float s = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return 2.0f * std::atan2(s, std::fabs(d.w)) * kRad2Deg;
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float max_degrees) {
  float angle = Angle(from, to);
  if (angle == 0) return to;
  // With 90 degrees to go and max_degrees 30, t is 1/3; the cap at 1 stops the turn at `to`.
  return SlerpUnclamped(from, to, std::min(1.0f, max_degrees / angle));
}

void Quaternion::ToAngleAxis(float& degrees, Vector3& axis) const {
  Quaternion q = Normalized();
  float w = std::clamp(q.w, -1.0f, 1.0f);
  // q keeps its sign, so the angle can pass 180: w = -0.5 gives 240 degrees.
  degrees = 2.0f * std::acos(w) * kRad2Deg;
  float s = std::sqrt(std::max(0.0f, 1 - w * w));
  axis = s < 1e-6f ? Vector3::Right() : Vector3{q.x / s, q.y / s, q.z / s};
}

Color32 Color32::FromColor(Color c) {
  auto ch = [](float v) {
    return static_cast<uint8_t>(mathf::RoundToEven(mathf::Clamp01(v) * 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

namespace mathf {

float DeltaAngle(float a, float b) {
  // From 350 to 10, b - a is -340, and adding 360 gives the short way round, 20.
  float d = std::fmod(b - a, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d <= -180.0f) d += 360.0f;
  return d;
}

float LerpAngle(float a, float b, float t) {
  return a + DeltaAngle(a, b) * Clamp01(t);
}

float MoveTowards(float from, float to, float max_delta) {
  if (std::fabs(to - from) <= max_delta) return to;
  return from + std::copysign(max_delta, to - from);
}

float SmoothDamp(float current, float target, float& velocity, float smooth_time, float dt,
                 float max_speed) {
  smooth_time = std::max(0.0001f, smooth_time);
  float omega = 2.0f / smooth_time;
  float x = omega * dt;
  // Approximates e^-x and stays within (0, 1] for x >= 0, so a long dt still damps.
  float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float original_to = target;
  float max_change = max_speed * smooth_time;
  // Capping the distance caps the speed; target then moves so that current - target still equals
  // change.
  change = std::clamp(change, -max_change, max_change);
  target = current - change;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * exp;
  float out = target + (change + temp) * exp;
  // Never overshoot the target.
  if ((original_to - current > 0.0f) == (out > original_to)) {
    out = original_to;
    velocity = dt > 0 ? (out - original_to) / dt : 0;
  }
  return out;
}

Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smooth_time, float dt,
                   float max_speed) {
  smooth_time = std::max(0.0001f, smooth_time);
  float omega = 2.0f / smooth_time;
  float x = omega * dt;
  float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  Vector3 change = current - target;
  Vector3 original_to = target;
  // Clamped by length, not per axis, so the direction of travel is kept.
  change = Vector3::ClampMagnitude(change, max_speed * smooth_time);
  target = current - change;
  Vector3 temp = (velocity + change * omega) * dt;
  velocity = (velocity - temp * omega) * exp;
  Vector3 out = target + (change + temp) * exp;
  // Positive once out lies beyond the plane through the target that is perpendicular to the way
  // there from current.
  if (Vector3::Dot(original_to - current, out - original_to) > 0) {
    out = original_to;
    velocity = Vector3::Zero();
  }
  return out;
}

float RoundToEven(float v) {
  // nearbyint follows the current rounding mode, by default nearest with ties to even: 2.5 gives 2
  // and 3.5 gives 4.
  return std::nearbyint(v);
}

}  // namespace mathf
}  // namespace zp
