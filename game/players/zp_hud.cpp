#include "game/players/zp_hud.h"

void ZPHud::SetHUD(const std::string& nick_name, zp::Color color, bool is_local_player) {
  if (zp::TextMesh* t = TextShadow.Get()) t->SetText(nick_name);
  if (zp::TextMesh* t = Text.Get()) {
    t->SetText(nick_name);
    t->SetColor(color);
  }
  if (zp::SceneObject* o = LocalPlayerIndicator.Get()) o->SetActive(is_local_player);
}
