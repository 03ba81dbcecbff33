/*
 * Holds triangle data with bounds computed on demand, and builds the stock shapes through a cache.
 * Each maker turns its parameters into a text key; on a miss it fills a new mesh using Quad,
 * Revolve, Disc or its own loops. Round shapes first request their coarse shadow copy, which is
 * cached as well. Callers with the same key get the same mesh, so an edit reaches all of them.
 * g_mutex guards the cache, not the contents of the meshes.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "engine/core/statics.h"

namespace zp {
namespace {
std::atomic<uint64_t> g_next_id{1};
}

Mesh::Mesh() : id_(g_next_id++), version_(1) {}
Mesh::Mesh(std::string n, std::vector<Vertex> v, std::vector<uint32_t> i)
    : name(std::move(n)),
      vertices(std::move(v)),
      indices(std::move(i)),
      id_(g_next_id++),
      version_(1) {}

void Mesh::MarkChanged() {
  ++version_;
}

// Const, yet it refills the mutable cache on the first call after a change. bounds_version_ starts
// at 0 and version_ at 1, so a new mesh computes its box; vertices edited without MarkChanged()
// keep the old one.
Bounds Mesh::GetBounds() const {
  if (bounds_version_ == version_) return bounds_;
  bounds_version_ = version_;
  if (vertices.empty()) return bounds_ = {};
  // Starts from a real vertex, as starting from zeros would pull the origin into the box.
  Bounds b{vertices[0].position, vertices[0].position};
  for (const Vertex& v : vertices) {
    b.min = {std::min(b.min.x, v.position.x), std::min(b.min.y, v.position.y),
             std::min(b.min.z, v.position.z)};
    b.max = {std::max(b.max.x, v.position.x), std::max(b.max.y, v.position.y),
             std::max(b.max.z, v.position.z)};
  }
  return bounds_ = b;
}

void Mesh::RecalculateNormals() {
  for (Vertex& v : vertices) v.normal = Vector3::Zero();
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    Vertex& a = vertices[indices[t]];
    Vertex& b = vertices[indices[t + 1]];
    Vertex& c = vertices[indices[t + 2]];
    // Left unnormalised: its length is twice the triangle's area, so a right triangle with legs 2
    // and 3 weighs 6 and one with legs 1 and 1 weighs 1.
    Vector3 n = Vector3::Cross(b.position - a.position, c.position - a.position);
    a.normal += n;
    b.normal += n;
    c.normal += n;
  }
  for (Vertex& v : vertices) v.normal = v.normal.Normalized();
  MarkChanged();
}

namespace meshes {
namespace {

std::mutex g_mutex;
std::map<std::string, MeshPtr> g_cache;

// Returns the mesh stored under key, or runs make and stores the result. The lock is held while
// make runs and std::mutex is not recursive, so make must not call another maker.
template <class F>
MeshPtr Cached(const std::string& key, F&& make) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cache.find(key);
  if (it != g_cache.end()) return it->second;
  MeshPtr m = make();
  m->name = key;
  g_cache[key] = m;
  return m;
}

std::string Key(const char* kind, std::initializer_list<float> values) {
  std::string k = kind;
  char buf[32];
  for (float v : values) {
    std::snprintf(buf, sizeof buf, " %.5g", v);
    k += buf;
  }
  return k;
}

// Winding: for every triangle (a, b, c), Cross(b - a, c - a) points out of the surface, which in
// this left-handed world frame is clockwise seen from outside (the renderer culls accordingly).

// Adds a quad a b c d with one flat normal.
void Quad(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
  // Four new vertices per quad, not shared with its neighbours, keep the edges hard. The corner
  // order must agree with n; nothing here checks it.
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back({a, n, {0, 0}});
  m.vertices.push_back({b, n, {1, 0}});
  m.vertices.push_back({c, n, {1, 1}});
  m.vertices.push_back({d, n, {0, 1}});
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

// A surface of revolution about y: profile points (radius, y, normal radial part, normal y part).
struct ProfilePoint {
  float r, y, nr, ny;
};
// Sweeps the profile round y, ring by ring. Points must run from bottom to top for the triangles
// to face outward, and at least two are needed because v divides by size - 1.
void Revolve(Mesh& m, const std::vector<ProfilePoint>& profile, int segments) {
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  int cols = segments + 1;
  for (size_t p = 0; p < profile.size(); ++p) {
    // One column more than segments: the last repeats the first position with u = 1 instead of 0,
    // so a texture closes cleanly at the seam.
    for (int s = 0; s <= segments; ++s) {
      float a = 2 * kPi * s / segments;
      float ca = std::cos(a), sa = std::sin(a);
      const ProfilePoint& q = profile[p];
      m.vertices.push_back(
          {{q.r * sa, q.y, q.r * ca},
           Vector3(q.nr * sa, q.ny, q.nr * ca).Normalized(),
           {static_cast<float>(s) / segments, static_cast<float>(p) / (profile.size() - 1)}});
    }
  }
  // A ring of radius zero is a pole: of each quad touching it only one triangle has an area.
  auto pole = [&](size_t p) { return std::fabs(profile[p].r) < 1e-6f; };
  for (size_t p = 0; p + 1 < profile.size(); ++p) {
    for (int s = 0; s < segments; ++s) {
      // i0 and i1 lie on ring p, i2 and i3 on the next. With 12 segments, p = 1 and s = 2 give
      // base + 15, 16, 28 and 29.
      uint32_t i0 = base + p * cols + s, i1 = i0 + 1, i2 = i0 + cols, i3 = i2 + 1;
      // At a pole on ring p, i0 and i1 coincide; on ring p + 1, i2 and i3 do. A sphere of 12
      // segments and 8 rings so has 192 - 24 = 168 triangles.
      if (!pole(p))
        for (uint32_t i : {i0, i1, i3}) m.indices.push_back(i);
      if (!pole(p + 1))
        for (uint32_t i : {i0, i3, i2}) m.indices.push_back(i);
    }
  }
}

void Disc(Mesh& m, float radius, float y, bool up, int segments) {
  uint32_t centre = static_cast<uint32_t>(m.vertices.size());
  Vector3 n = up ? Vector3::Up() : Vector3::Down();
  m.vertices.push_back({{0, y, 0}, n, {0.5f, 0.5f}});
  for (int s = 0; s <= segments; ++s) {
    float a = 2 * kPi * s / segments;
    m.vertices.push_back({{radius * std::sin(a), y, radius * std::cos(a)},
                          n,
                          {0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)}});
  }
  // The rim runs from +z toward +x, clockwise from above, so centre, a, b faces up and the swapped
  // order faces down.
  for (int s = 0; s < segments; ++s) {
    uint32_t a = centre + 1 + s, b = a + 1;
    if (up) {
      for (uint32_t i : {centre, a, b}) m.indices.push_back(i);
    } else {
      for (uint32_t i : {centre, b, a}) m.indices.push_back(i);
    }
  }
}

}  // namespace

MeshPtr Box(Vector3 size) {
  return Cached(Key("box", {size.x, size.y, size.z}), [&] {
    auto m = std::make_shared<Mesh>();
    Vector3 h = size * 0.5f;
    float x = h.x, y = h.y, z = h.z;
    Quad(*m, {x, -y, -z}, {x, y, -z}, {x, y, z}, {x, -y, z}, Vector3::Right());
    Quad(*m, {-x, -y, z}, {-x, y, z}, {-x, y, -z}, {-x, -y, -z}, Vector3::Left());
    Quad(*m, {-x, y, -z}, {-x, y, z}, {x, y, z}, {x, y, -z}, Vector3::Up());
    Quad(*m, {-x, -y, z}, {-x, -y, -z}, {x, -y, -z}, {x, -y, z}, Vector3::Down());
    Quad(*m, {x, -y, z}, {x, y, z}, {-x, y, z}, {-x, -y, z}, Vector3::Forward());
    Quad(*m, {-x, -y, -z}, {-x, y, -z}, {x, y, -z}, {x, -y, -z}, Vector3::Back());
    return m;
  });
}

// Tessellation of the coarse copies drawn in the shadow pass: a shadow's outline on the ground
// needs fewer corners than the lit surface.
constexpr int kShadowSegments = 8, kShadowRings = 5, kShadowCapRings = 2;

MeshPtr Sphere(float radius, int segments, int rings) {
  // Clamped before the key is made, so 2 and 3 segments find the same mesh.
  segments = std::max(segments, 3);
  rings = std::max(rings, 2);
  // Requested before Cached() takes the lock; from inside the lambda it would lock g_mutex twice.
  // The recursion ends after one step: 12 x 8 asks for 8 x 5, which is within both limits and has
  // no shadow_mesh itself.
  MeshPtr shadow;
  if (segments > kShadowSegments || rings > kShadowRings)
    shadow = Sphere(radius, std::min(segments, kShadowSegments), std::min(rings, kShadowRings));
  return Cached(Key("sphere", {radius, float(segments), float(rings)}), [&] {
    auto m = std::make_shared<Mesh>();
    m->shadow_mesh = shadow;
    std::vector<ProfilePoint> profile;
    for (int r = 0; r <= rings; ++r) {
      float phi = -kPi / 2 + kPi * r / rings;
      profile.push_back(
          {radius * std::cos(phi), radius * std::sin(phi), std::cos(phi), std::sin(phi)});
    }
    Revolve(*m, profile, segments);
    return m;
  });
}

MeshPtr Capsule(float radius, float height, int segments, int cap_rings) {
  segments = std::max(segments, 3);
  cap_rings = std::max(cap_rings, 1);
  MeshPtr shadow;
  if (segments > kShadowSegments || cap_rings > kShadowCapRings)
    shadow = Capsule(radius, height, std::min(segments, kShadowSegments),
                     std::min(cap_rings, kShadowCapRings));
  return Cached(Key("capsule", {radius, height, float(segments), float(cap_rings)}), [&] {
    auto m = std::make_shared<Mesh>();
    m->shadow_mesh = shadow;
    // Half the straight part: radius 0.5 and height 2 give 0.5. When height is less than two radii
    // this is 0, and the shape becomes a sphere of that radius, taller than asked.
    float half = std::max(height * 0.5f - radius, 0.0f);
    std::vector<ProfilePoint> profile;
    for (int r = 0; r <= cap_rings; ++r) {
      float phi = -kPi / 2 + (kPi / 2) * r / cap_rings;
      profile.push_back(
          {radius * std::cos(phi), -half + radius * std::sin(phi), std::cos(phi), std::sin(phi)});
    }
    // Begins with a second equator ring; the band between it and the last ring of the lower cap is
    // the straight wall.
    for (int r = 0; r <= cap_rings; ++r) {
      float phi = (kPi / 2) * r / cap_rings;
      profile.push_back(
          {radius * std::cos(phi), half + radius * std::sin(phi), std::cos(phi), std::sin(phi)});
    }
    Revolve(*m, profile, segments);
    return m;
  });
}

MeshPtr Cylinder(float radius, float height, int segments) {
  segments = std::max(segments, 3);
  MeshPtr shadow;
  if (segments > kShadowSegments) shadow = Cylinder(radius, height, kShadowSegments);
  return Cached(Key("cylinder", {radius, height, float(segments)}), [&] {
    auto m = std::make_shared<Mesh>();
    m->shadow_mesh = shadow;
    float h = height * 0.5f;
    // The wall's normals are level and the discs add their own vertices, so the rims are shaded as
    // sharp edges.
    Revolve(*m, {{radius, -h, 1, 0}, {radius, h, 1, 0}}, segments);
    Disc(*m, radius, h, true, segments);
    Disc(*m, radius, -h, false, segments);
    return m;
  });
}

MeshPtr HexPrism(float radius, float height) {
  return Cached(Key("hex", {radius, height}), [&] {
    auto m = std::make_shared<Mesh>();
    float h = height * 0.5f;
    Vector3 c[6];
    for (int i = 0; i < 6; ++i) {
      float a = kPi / 3 * i;  // corner 0 on +x, then toward +z
      c[i] = {radius * std::cos(a), 0, radius * std::sin(a)};
    }
    for (int i = 0; i < 6; ++i) {
      Vector3 a = c[i], b = c[(i + 1) % 6];
      Vector3 n = ((a + b) * 0.5f).Normalized();
      Quad(*m, {a.x, -h, a.z}, {a.x, h, a.z}, {b.x, h, b.z}, {b.x, -h, b.z}, n);
    }
    for (int side = 0; side < 2; ++side) {
      float y = side ? h : -h;
      Vector3 n = side ? Vector3::Up() : Vector3::Down();
      uint32_t base = static_cast<uint32_t>(m->vertices.size());
      m->vertices.push_back({{0, y, 0}, n, {0.5f, 0.5f}});
      // Maps the cap's width of 2 * radius to 0..1: corner 0, at x = radius, gets u 1 and v 0.5.
      for (int i = 0; i < 6; ++i)
        m->vertices.push_back(
            {{c[i].x, y, c[i].z}, n, {0.5f + c[i].x / (2 * radius), 0.5f + c[i].z / (2 * radius)}});
      for (int i = 0; i < 6; ++i) {
        uint32_t a = base + 1 + i, b = base + 1 + (i + 1) % 6;
        // Corners run from +x toward +z, the opposite way to Disc, so here the top takes the
        // reversed order.
        if (side) {
          for (uint32_t k : {base, b, a}) m->indices.push_back(k);
        } else {
          for (uint32_t k : {base, a, b}) m->indices.push_back(k);
        }
      }
    }
    return m;
  });
}

MeshPtr Plane(float size) {
  return Cached(Key("plane", {size}), [&] {
    auto m = std::make_shared<Mesh>();
    float h = size * 0.5f;
    Quad(*m, {-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}, Vector3::Up());
    return m;
  });
}

// Later calls build new meshes with new ids, which do not batch with older ones of the same shape.
void ClearCache() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cache.clear();
}

}  // namespace meshes

ZP_ON_STATICS_RESET(RenderMeshCache) {
  meshes::ClearCache();
}

}  // namespace zp
