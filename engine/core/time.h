#pragma once
// The clocks the frame loop sets in its first step. Real time is unscaled and always advances;
// game time advances by the scaled, capped frame time. Inside a physics step DeltaTime() is the
// fixed step.

namespace zp {

struct Time {
  /// Seconds since start-up, unscaled (virtual in headless runs).
  static double RealtimeSinceStartup();
  /// Seconds of game time at the start of this frame.
  static float GameTime();
  /// Seconds of game time this frame took (the fixed step inside a physics step).
  static float DeltaTime();
  /// Unscaled seconds of real time this frame took.
  static float UnscaledDeltaTime();
  /// The physics step: 0.02 s.
  static float FixedDeltaTime();
  /// Frames begun since start-up; the first frame is 1.
  static long FrameCount();
  static float TimeScale();
  /// Scales game time (0 pauses it); real time is unaffected.
  static void SetTimeScale(float scale);
  /// A frame never advances game time by more than this (seconds): 1/3.
  static float MaximumDeltaTime();
  static bool InPhysicsStep();
  /// Frames per second the real-time loop paces itself to (0: as fast as it can).
  static int TargetFrameRate();
  static void SetTargetFrameRate(int fps);

  // Set by the engine's frame loop.
  struct State {
    double real = 0;
    float game = 0, delta = 0, unscaled_delta = 0, scale = 1;
    long frames = 0;
    bool in_physics = false;
    int target_frame_rate = 0;
  };
  static State& Mutable();
};

}  // namespace zp
