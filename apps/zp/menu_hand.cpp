/*
 * Plays the menus for a bot by invoking the buttons' own click handlers. An active popup takes up
 * the whole Step; otherwise the lobby has to be the active scene, shown and idle before Reconnect
 * or Start is considered. Start can be rationed by a static counter, which AllowStart raises and
 * Step lowers.
 */
#include "apps/zp/menu_hand.h"

#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/ui/button.h"
#include "game/frontend/ui_lobby.h"
#include "game/match/match_events.h"
#include "game/network/network_connector.h"
#include "game/presentation/ui_loading.h"
#include "game/presentation/ui_popup.h"

namespace zp_app {

std::atomic<int> MenuHand::_starts{0};

void MenuHand::AllowStart() {
  _starts.fetch_add(1);
}

namespace {

bool Shown(zp::ui::Button* b) {
  return b && b->GetSceneObject()->ActiveInHierarchy();
}

void Press(zp::ui::Button* b, const char* name) {
  MatchEvents::Emit("pressed", {{"button", name}});
  b->OnClick().Invoke();
}

}  // namespace

void MenuHand::Step(double now) {
  // A popup first: it covers whatever is behind it.
  UIPopup* popup = UIPopup::Instance.Get();
  if (popup && popup->Active()) {
    // A popup first seen at 10.0 is pressed at 11.0 or later; -1 means none is being timed.
    if (_popup_seen < 0) _popup_seen = now;
    if (now - _popup_seen < 1) return;
    _popup_seen = -1;
    if (Shown(popup->BtnOk))
      Press(popup->BtnOk, "popup_ok");
    else if (Shown(popup->BtnConfirm))
      Press(popup->BtnConfirm, "popup_confirm");
    else if (Shown(popup->BtnClose))
      Press(popup->BtnClose, "popup_close");
    return;
  }
  _popup_seen = -1;
  if (!_s.lobby) return;
  UILobby* lobby = UILobby::Instance.Get();
  UILoading* loading = UILoading::Instance.Get();
  if (zp::Engine::Get().ActiveScene() != "Lobby" || !lobby || !lobby->Active() || UILobby::Busy() ||
      (loading && loading->Active())) {
    // Forgetting the state makes the next idle lobby write its line again, even if `online` is
    // unchanged.
    _lobby_shown = -1;
    return;
  }
  const bool online = NetworkConnector::IsConnected();
  if (_lobby_shown != (online ? 1 : 0)) {
    _lobby_shown = online ? 1 : 0;
    MatchEvents::Emit("lobby", {{"online", online}});
  }
  if (now < _next_press) return;
  if (!online && Shown(lobby->ButtonReconnect)) {
    _next_press = now + 2;
    Press(lobby->ButtonReconnect, "reconnect");
  } else if (online && Shown(lobby->ButtonStart)) {
    if (_s.start_gate) {
      // The compare-and-swap keeps an allowance that a signal adds after the load: the exchange
      // then fails, and a later Step tries again.
      int n = _starts.load();
      if (n <= 0 || !_starts.compare_exchange_strong(n, n - 1)) return;
    }
    _next_press = now + 2;
    Press(lobby->ButtonStart, "start");
  }
}

}  // namespace zp_app
