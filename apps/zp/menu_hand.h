#pragma once
// The finger of a player a bot plays in a headless zp: what a player does on the menus, done
// through the buttons' own click handlers (the same code a tap runs). It reads a popup for a
// second and presses its button; in the lobby, idle, it presses Reconnect while offline (at most
// every 2 s) and Start while online. With the start gate on, Start is pressed once per
// AllowStart() (SIGUSR1 in zp), so a test can order who makes a room and who joins it.
// Every press is an events-file line `pressed` (`button`), every settled lobby one `lobby`
// (`online`).
#include <atomic>

namespace zp_app {

class MenuHand {
 public:
  struct Settings {
    bool lobby = true;        ///< press the lobby's buttons (off: only popups)
    bool start_gate = false;  ///< Start only when allowed
  };
  explicit MenuHand(Settings s) : _s(s) {}
  /// One look at the screens and at most one press; call once a frame.
  void Step(double now);
  /// One more press of Start (safe from a signal handler).
  static void AllowStart();

 private:
  Settings _s;
  double _popup_seen = -1;
  double _next_press = 0;
  int _lobby_shown = -1;  ///< last `lobby` line written: -1 none, 0 offline, 1 online
  static std::atomic<int> _starts;
};

}  // namespace zp_app
