#pragma once
// The floating name label over a figure: the coloured name, a dark shadow copy behind it, and a
// marker shown only over the local player. Built by the "NameLabel" template.
#include <string>

#include "engine/core/handle.h"
#include "engine/render/text_mesh.h"
#include "game/ragdoll/zp_component.h"

class ZPHud : public ZPComponent {
 public:
  // Set by the template.
  zp::Ref<zp::TextMesh> TextShadow;               ///< the shadow copy of the name
  zp::Ref<zp::TextMesh> Text;                     ///< the coloured name
  zp::Ref<zp::SceneObject> LocalPlayerIndicator;  ///< shown only over the local player

  /// Both texts show the name; the front one takes the colour; the marker shows for the local
  /// player only.
  void SetHUD(const std::string& nick_name, zp::Color color, bool is_local_player);
};
