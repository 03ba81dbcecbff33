// The stage-two map: five stacked floors of 10 x 10 hexagon tiles, 7 units apart, each floor its
// own colour. Tiles are pointy-topped (corners toward +-z), their top faces at the floor height.
#include <cmath>
#include <string>

#include "content/levels/level_kit.h"
#include "content/levels/levels.h"
#include "engine/core/layers.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/services/zp_layers.h"

namespace content {

using zp::Vector3;
namespace c = kit::colors;

// Derives the tile measures once. For a regular hexagon of width w between its flats, the
// corner-to-corner depth is 2w / sqrt(3), and a quarter of that is the slanted part by which rows
// interlock. The half tile added in min_x makes room for the shifted odd rows, so the floor is
// centred on the origin.
const HexFallLayout& HexLayout() {
  static const HexFallLayout layout = [] {
    HexFallLayout l;
    l.tile_depth = 2 * l.tile_width / std::sqrt(3.0f);
    l.segment = l.tile_depth / 4;
    l.min_x = -(l.dimension + 0.5f) * l.tile_width / 2;
    l.min_z = -(l.dimension * (l.tile_depth - l.segment) + l.segment) / 2;
    return l;
  }();
  return layout;
}

// Returns the tile centres of a floor row by row, so tile (r, col) is at index r * dimension +
// col; BuildHexFall relies on that order.
std::vector<Vector3> HexRaceGrid(int floor) {
  const HexFallLayout& l = HexLayout();
  std::vector<Vector3> out;
  for (int r = 0; r < l.dimension; ++r)
    for (int col = 0; col < l.dimension; ++col) {
      // Subtracting a segment per row makes the row pitch three quarters of a tile depth, so
      // corners fit between those of the row before.
      const float z = l.min_z + (r + 0.5f) * l.tile_depth - l.segment * r;
      const float x = r % 2 == 0 ? l.min_x + (col + 0.5f) * l.tile_width
                                 : l.min_x + (col + 1.0f) * l.tile_width;
      out.push_back({x, l.floor_height * floor, z});
    }
  return out;
}

zp::SceneObject* BuildHexFall() {
  BuildSkyAndSun(90, 300);
  const HexFallLayout& l = HexLayout();
  zp::SceneObject* map_obj = zp::SceneObject::Create("HexFallMap");
  map_obj->SetActive(false);  // floors and tiles first, then the map's creation step
  auto* map = map_obj->AddComponent<LVHexFallMap>();
  map->Dimension = l.dimension;
  map->Floors = l.floors;
  map->FloorHeight = l.floor_height;
  map->TileDimension = {l.tile_width, l.tile_height, l.tile_depth};
  map->TileDimensionSegement = l.segment;
  map->MinPositionX = l.min_x;
  map->MinPositionZ = l.min_z;
  const zp::Color floor_colors[] = {c::kPurple, c::kBlue, c::kGreen, c::kYellow, c::kPink};
  const float radius = l.tile_depth / 2 * 0.985f;  // a hair apart, so neighbours never overlap
  // One set of 12 points, six corners at top and bottom, serves all tiles. Starting at 90 degrees
  // puts the first corner toward +z.
  std::vector<Vector3> hull;
  for (int i = 0; i < 6; ++i) {
    const float a = (90.0f + 60.0f * i) * 3.14159265f / 180;
    for (float y : {-l.tile_height / 2, l.tile_height / 2})
      hull.push_back({radius * std::cos(a), y, radius * std::sin(a)});
  }
  for (int f = 0; f < l.floors; ++f) {
    zp::SceneObject* floor =
        zp::SceneObject::Create("floor_" + std::to_string(f), map_obj->GetNode());
    // One material per floor carries its colour; the tiles' tint only darkens or keeps it.
    auto mat = std::make_shared<zp::Material>(zp::ShaderKind::kLit, floor_colors[f % 5]);
    const std::vector<Vector3> centres = HexRaceGrid(f);
    for (int r = 0; r < l.dimension; ++r)
      for (int col = 0; col < l.dimension; ++col) {
        zp::SceneObject* t = zp::SceneObject::Create(
            "tile_" + std::to_string(r) + "_" + std::to_string(col), floor->GetNode());
        t->SetLayer(ZPLayers::GROUND);
        t->GetNode()->SetLocalPosition(centres[static_cast<size_t>(r * l.dimension + col)]);
        auto* hex = t->AddComponent<zp::ConvexCollider>();
        hex->SetPoints(hull);
        // The hull is centred on its own middle, so half the height down brings its top to the
        // floor height.
        hex->SetCenter({0, -l.tile_height / 2, 0});
        hex->SetFriction(0.8f);
        auto* look = t->AddComponent<zp::MeshRenderer>(zp::meshes::HexPrism(1, 1), mat);
        look->mesh_scale = {radius, l.tile_height, radius};
        look->mesh_offset = {0, -l.tile_height / 2, 0};
        // A quarter turn swaps a hexagon's corner and flat directions, which lines the mesh up
        // with the hull.
        look->mesh_rotation = zp::Quaternion::Euler(0, 90, 0);
        // Every other tile a touch lighter, so the grid reads.
        if ((r + col) % 2) look->SetTint(zp::Color(0.9f, 0.9f, 0.9f, 1));
      }
  }
  // Not a child of the map: the scene finds it by name through the engine.
  zp::SceneObject* dead = zp::SceneObject::Create("DeadPosition");
  dead->GetNode()->SetPosition({0, l.dead_height, 0});
  map_obj->SetActive(true);
  return map_obj;
}

}  // namespace content
