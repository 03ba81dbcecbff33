/*
 * Keeps the engine's clocks in one file-local state, written by the frame loop through Mutable()
 * and read through the getters.
 */
#include "engine/core/time.h"

#include "engine/core/statics.h"

namespace zp {
namespace {
Time::State g_state;
constexpr float kFixed = 0.02f;
}  // namespace

ZP_ON_STATICS_RESET(Time) {
  g_state = Time::State{};
}

double Time::RealtimeSinceStartup() {
  return g_state.real;
}
float Time::GameTime() {
  return g_state.game;
}
float Time::DeltaTime() {
  // Code run inside a step advances by 0.02 s however long the frame was.
  return g_state.in_physics ? kFixed : g_state.delta;
}
float Time::UnscaledDeltaTime() {
  return g_state.unscaled_delta;
}
float Time::FixedDeltaTime() {
  return kFixed;
}
long Time::FrameCount() {
  return g_state.frames;
}
float Time::TimeScale() {
  return g_state.scale;
}
void Time::SetTimeScale(float scale) {
  // A negative scale becomes 0, so SetTimeScale(-2) pauses game time and cannot run it backwards.
  g_state.scale = scale < 0 ? 0 : scale;
}
float Time::MaximumDeltaTime() {
  return 1.0f / 3.0f;
}
bool Time::InPhysicsStep() {
  return g_state.in_physics;
}
int Time::TargetFrameRate() {
  return g_state.target_frame_rate;
}
void Time::SetTargetFrameRate(int fps) {
  g_state.target_frame_rate = fps < 0 ? 0 : fps;
}
Time::State& Time::Mutable() {
  return g_state;
}

}  // namespace zp
