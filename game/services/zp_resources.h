#pragma once
// The authored lists of templates and pictures, looked up by name. Template names travel between
// peers, so every peer holds the same lists. After the creation step the lists are process-wide.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/asset.h"
#include "engine/core/object.h"

class ZPResources : public zp::Component {
 public:
  // Authored.
  std::vector<zp::TemplateAsset> _ZPPlayers;  // ragdoll models; at least one
  std::vector<zp::PictureAsset> _Flags;       // flags; at least one
  std::vector<zp::TemplateAsset> _Cars;
  std::vector<zp::TemplateAsset> _RollingBalls;
  zp::TemplateAsset _HUD;

  // Process-wide copies, filled by the creation step.
  static std::vector<zp::TemplateAsset> ZPPlayers;
  static std::vector<zp::PictureAsset> Flags;
  static std::vector<zp::TemplateAsset> Cars;
  static std::vector<zp::TemplateAsset> RollingBalls;
  static zp::TemplateAsset HUD;

  void OnCreate() override;

  /// The first model named exactly `template_name`, else the first model.
  static zp::TemplateAsset GetZPTemplate(const std::string& template_name);
  /// The only model's name, or one drawn uniformly by index.
  static std::string GetRandomZPTemplateName();
  /// The first flag named `region`, else the first flag.
  static zp::PictureAsset GetServerFlag(const std::string& region);
  /// The first car template named `name`, or none.
  static std::optional<zp::TemplateAsset> GetCarTemplate(const std::string& name);
  static std::optional<zp::TemplateAsset> GetRollingBallTemplate(const std::string& name);
  /// A car template's name drawn uniformly by index, or none when the list is empty.
  static std::optional<std::string> GetRandomCarName();
  /// A ball template's name drawn uniformly by index, or none when the list is empty.
  static std::optional<std::string> GetRandomRollingBallName();
};
