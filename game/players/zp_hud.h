#pragma once
// The floating name label over a figure: the coloured name, a dark shadow copy behind it, and a
// marker shown only over the local player. Built by the "NameLabel" template.
//
// In a crowd the labels are laid out together once a frame (CrowdOpacity): nearest to the camera
// first, a label that would overlap a nearer one's fades to kOverlapOpacity, and one that would be
// cut by the screen's edge or reach into the HUD's top band (the stage title, the progress bar)
// fades out, and so does every label past the kMaxClear nearest clear ones. The local player's own
// label always stays clear. Each label eases to its new opacity over kCrowdFadeSeconds.
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/render/text_mesh.h"
#include "engine/ui/rect_transform.h"
#include "game/ragdoll/zp_component.h"

class ZPHud : public ZPComponent {
 public:
  ZPHud();
  ~ZPHud() override;

  // Set by the template.
  zp::Ref<zp::TextMesh> TextShadow;               ///< the shadow copy of the name
  zp::Ref<zp::TextMesh> Text;                     ///< the coloured name
  zp::Ref<zp::SceneObject> LocalPlayerIndicator;  ///< shown only over the local player

  /// Opacity of a label that would overlap a nearer one (a share of its own).
  static constexpr float kOverlapOpacity = 0.1f;
  /// Seconds a label takes from clear to faded, and back.
  static constexpr float kCrowdFadeSeconds = 0.2f;
  /// Window pixels kept free under the HUD's top band and between labels.
  static constexpr float kCrowdMargin = 4;
  /// At most this many labels are clear at once (the own and the nearest); the rest fade out.
  static constexpr size_t kMaxClear = 10;

  /// Both texts show the name; the front one takes the colour; the marker shows for the local
  /// player only.
  void SetHUD(const std::string& nick_name, zp::Color color, bool is_local_player);
  bool IsLocalPlayer() const { return _is_local; }

  /// The share of its own opacity this label is drawn at in the crowd now (1: clear), given the
  /// opacity its own fit gives it (a label at 0 takes no room). Lays the crowd out first when
  /// this frame has not yet.
  float CrowdOpacity(float own = 1);
  /// Where the label's text falls on the window (pixels, y down) as of the last layout; empty
  /// (zero size) when it was not in front of the camera.
  zp::ui::Rect ScreenRect() const { return _screen_rect; }

  /// Lays out every label now (normally once a frame, from CrowdOpacity).
  static void LayOutCrowd();

 private:
  bool _is_local = false;
  float _crowd = -1;  // drawn share; below 0 until the first layout
  float _target = 1;  // the share the last layout asked for
  float _own = 1;     // the opacity its fit gave it last
  zp::ui::Rect _screen_rect;
  static std::vector<ZPHud*> all_;
  static long laid_out_frame_;
};
