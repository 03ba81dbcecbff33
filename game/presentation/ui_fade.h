#pragma once
// The fade cover that frames every scene change: FadeOut covers the screen in 0.3 s of real time,
// stops all audio and loads the next scene; the new scene's start routine hides every other
// screen, prepares, and runs FadeIn, which uncovers the screen and hides the cover.
//
// One fade at a time: a fade-out asked for while another runs waits for it to finish, a fade-in
// waits for every fade-out before it, and a fade-out cancels a running fade-in (it covers again
// from where the cover stands, so nothing flashes). A fade to a scene that does not exist is
// refused with a warning and covers nothing.
#include <cstdint>
#include <deque>
#include <string>

#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/ui/image.h"
#include "game/presentation/ui_base.h"

class UIFade : public UIBase {
 public:
  /// Authored: the full-screen cover.
  zp::ui::Image* Picture = nullptr;
  /// The one fade screen; empty until its creation step and once it is gone.
  static zp::Ref<UIFade> Instance;
  /// Seconds a fade takes.
  static float _fade_time;

  /// Shows or hides the cover only (no preparation, no opacity reset).
  void SetActive(bool active) override;

  /// Covers the screen, then (for a non-empty name) stops all audio and loads the scene. Run it
  /// on a component of the caller's, or await it in a routine.
  static zp::Routine FadeOut(std::string scene_name);
  /// Uncovers the screen and hides the cover.
  static zp::Routine FadeIn();

  /// The cover's current alpha (0 when there is no fade screen).
  static float CoverAlpha();
  /// Fades refused because their scene does not exist, since start-up (for tests and logs).
  static int RefusedFades();

  // Fade bookkeeping (process-wide, emptied with the statics).
  /// Fade-outs started and not yet finished, oldest first; the first one runs.
  static std::deque<uint64_t> _fade_outs;
  static uint64_t _next_ticket;
  /// Bumped by every fade-out: a fade-in that sees it change was cancelled.
  static uint64_t _fade_in_generation;
  static int _refused;

 protected:
  void OnAwake() override;
};
