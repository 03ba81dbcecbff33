/*
 * Holds the GLSL text for each stage of a frame, from shadow depth to the finished picture. The
 * depth pair fills the map that the surface shader compares against; surfaces and sky then write
 * colours of up to 16, so highlights survive above 1. The bright pass pulls those highlights out,
 * the blur spreads them, and the composite adds them back and brings the result into 0 to 1.
 * Uniform names and attribute locations are the contract with the code that binds them, so a
 * rename here has to be matched there.
 */
#include "engine/render/shaders.h"

namespace zp::shaders {

// Normals need the inverse transpose of the model matrix. For rotation and scale without shear,
// dividing by each column's squared length and then multiplying by the matrix gives the same
// result: with a scale of 2 along x, a normal of 1 becomes 1 / 4 * 2 = 0.5, the inverse scale. The
// 1e-8 floor avoids dividing by zero when an axis is scaled to nothing. The result is not unit
// length, so the fragment shader normalises it.
const char* kSurfaceVertex = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_model0;
layout(location = 4) in vec4 a_model1;
layout(location = 5) in vec4 a_model2;
layout(location = 6) in vec4 a_model3;
layout(location = 7) in vec4 a_tint;
uniform mat4 u_view_proj;
uniform mat4 u_light_vp;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_tint;
out vec4 v_light_pos;
void main() {
  mat4 model = mat4(a_model0, a_model1, a_model2, a_model3);
  vec4 world = model * vec4(a_pos, 1.0);
  vec3 s2 = vec3(dot(a_model0.xyz, a_model0.xyz), dot(a_model1.xyz, a_model1.xyz),
                 dot(a_model2.xyz, a_model2.xyz));
  v_normal = mat3(model) * (a_normal / max(s2, vec3(1e-8)));
  v_world = world.xyz;
  v_uv = a_uv;
  v_tint = a_tint;
  v_light_pos = u_light_vp * world;
  gl_Position = u_view_proj * world;
}
)";

const char* kSurfaceFragment = R"(
precision highp float;
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_tint;
in vec4 v_light_pos;
uniform int u_kind;          // 0 lit, 1 unlit, 2 text
uniform vec4 u_color;
uniform vec3 u_to_light;     // unit vector toward the light
uniform vec3 u_light_color;
uniform vec3 u_sky_ambient;     // fill on surfaces facing up
uniform vec3 u_ground_ambient;  // fill on surfaces facing down
uniform vec3 u_rim_color;
uniform int u_shadows;
uniform int u_receive;
uniform float u_shadow_strength;
uniform highp sampler2DShadow u_shadow_map;
uniform vec2 u_shadow_texel;
uniform sampler2D u_texture;
uniform int u_textured;
uniform vec3 u_camera_pos;
uniform int u_fog;
uniform vec3 u_fog_color;
uniform vec2 u_fog_range;
uniform int u_screen_door;  // the opaque pass: an opacity below 1 drops that share of pixels
out vec4 o_color;

// The threshold of a 4x4 ordered (Bayer) pattern at this pixel, in (0, 1).
float DoorThreshold() {
  const float m[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0,
                                15.0, 7.0, 13.0, 5.0);
  ivec2 i = ivec2(mod(gl_FragCoord.xy, 4.0));
  return (m[i.x + i.y * 4] + 0.5) / 16.0;
}

// Unit length, or zero for a zero vector (normalize() of it is undefined and gives NaN here).
vec3 SafeNormalize(vec3 v) {
  float l2 = dot(v, v);
  return l2 > 1e-20 ? v * inversesqrt(l2) : vec3(0.0);
}

// Lit fraction: eight hardware-filtered depth comparisons (each a 2x2 blend) on two rings around
// the point, a penumbra about three texels wide.
float ShadowAt(vec3 n) {
  vec3 p = v_light_pos.xyz / v_light_pos.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float bias = 0.0015 + 0.004 * (1.0 - clamp(dot(n, u_to_light), 0.0, 1.0));
  float z = p.z - bias;
  vec2 a = u_shadow_texel * 0.9, b = u_shadow_texel * 1.9;
  float s = texture(u_shadow_map, vec3(p.xy + vec2(-a.x, -a.y), z)) +
            texture(u_shadow_map, vec3(p.xy + vec2(a.x, -a.y), z)) +
            texture(u_shadow_map, vec3(p.xy + vec2(-a.x, a.y), z)) +
            texture(u_shadow_map, vec3(p.xy + vec2(a.x, a.y), z)) +
            texture(u_shadow_map, vec3(p.xy + vec2(b.x, 0.0), z)) +
            texture(u_shadow_map, vec3(p.xy + vec2(-b.x, 0.0), z)) +
            texture(u_shadow_map, vec3(p.xy + vec2(0.0, b.y), z)) +
            texture(u_shadow_map, vec3(p.xy + vec2(0.0, -b.y), z));
  return s * 0.125;
}

void main() {
  vec4 base = u_color * v_tint;
  if (u_screen_door == 1 && base.a < 0.999) {
    if (base.a <= DoorThreshold()) discard;
    base.a = 1.0;
  }
  if (u_kind == 2) {
    float a = texture(u_texture, v_uv).r;
    base.a *= a;
    if (base.a < 0.01) discard;
  } else if (u_textured == 1) {
    base *= texture(u_texture, v_uv);
  }
  vec3 rgb = base.rgb;
  if (u_kind == 0) {
    vec3 n = SafeNormalize(v_normal);
    float diffuse = max(dot(n, u_to_light), 0.0);
    float shadow = 1.0;
    if (u_shadows == 1 && u_receive == 1 && diffuse > 0.0) shadow = mix(1.0, ShadowAt(n), u_shadow_strength);
    // Hemisphere fill: the sky's cool light from above, the ground's warmer bounce from below, so
    // the side away from the sun keeps its colour.
    vec3 ambient = mix(u_ground_ambient, u_sky_ambient, n.y * 0.5 + 0.5);
    vec3 light = ambient + u_light_color * diffuse * shadow;
    // A light rim on the edges seen side-on separates figures from what is behind them; floors
    // (facing up) get none, so the ground does not brighten toward the horizon.
    vec3 view = SafeNormalize(u_camera_pos - v_world);
    float edge = 1.0 - clamp(dot(n, view), 0.0, 1.0);
    float rim = edge * edge * edge * (1.0 - clamp(n.y, 0.0, 1.0));
    rgb = rgb * light + u_rim_color * rim;
  }
  if (u_fog == 1) {
    float d = length(v_world - u_camera_pos);
    float f = clamp((d - u_fog_range.x) / max(u_fog_range.y - u_fog_range.x, 0.001), 0.0, 1.0);
    rgb = mix(rgb, u_fog_color, f * f * (3.0 - 2.0 * f));
  }
  // Nothing non-finite or beyond what the half-float target holds reaches the picture: one such
  // pixel would be spread over a whole square by the bloom.
  if (any(isnan(rgb)) || any(isinf(rgb))) rgb = vec3(0.0);
  float alpha = isnan(base.a) ? 0.0 : clamp(base.a, 0.0, 1.0);
  o_color = vec4(clamp(rgb, 0.0, 16.0), alpha);
}
)";

// Attribute locations match the surface vertex shader's, so the same mesh and instance buffers can
// feed both. The position is also computed as there, light matrix times world position; if the two
// differed, shadows would shift away from their casters.
const char* kDepthVertex = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 3) in vec4 a_model0;
layout(location = 4) in vec4 a_model1;
layout(location = 5) in vec4 a_model2;
layout(location = 6) in vec4 a_model3;
uniform mat4 u_light_vp;
void main() {
  gl_Position = u_light_vp * (mat4(a_model0, a_model1, a_model2, a_model3) * vec4(a_pos, 1.0));
}
)";

// Empty because depth is written without any shader output; OpenGL ES still needs a fragment
// shader to link the program.
const char* kDepthFragment = R"(
precision mediump float;
void main() {}
)";

// Needs no vertex buffer: vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), hence clip
// positions (-1,-1), (3,-1) and (-1,3). That one triangle covers the whole screen, with v_uv
// running from 0 to 1 across the visible part. Its depth lies on the far plane, behind any nearer
// geometry when depth testing is on.
const char* kFullscreenVertex = R"(
out vec2 v_uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  v_uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);
}
)";

// Each pixel is unprojected to the far plane and the camera position subtracted to get a view ray.
// The rotation turns only the clouds: the gradient depends on height alone, and the sun uses the
// unrotated direction so it stays in line with the lighting. The azimuth is multiplied by whole
// numbers, so the waves meet without a seam where the angle wraps. Below the horizon the ground
// colour is reached at a height of -0.2. The sun adds a tight disc (power 600) and a wide glow
// (power 12).
const char* kSkyFragment = R"(
precision highp float;
in vec2 v_uv;
uniform mat4 u_inv_view_proj;
uniform vec3 u_camera_pos;
uniform float u_rotation;    // degrees about the world up
uniform vec3 u_sky_tint;
uniform vec3 u_horizon;
uniform vec3 u_ground;
uniform vec3 u_to_light;
uniform vec3 u_light_color;
out vec4 o_color;
void main() {
  vec4 w = u_inv_view_proj * vec4(v_uv * 2.0 - 1.0, 1.0, 1.0);
  vec3 ray = w.xyz / w.w - u_camera_pos;
  vec3 dir = ray * inversesqrt(max(dot(ray, ray), 1e-20));
  float r = radians(u_rotation);
  vec3 d = vec3(cos(r) * dir.x - sin(r) * dir.z, dir.y, sin(r) * dir.x + cos(r) * dir.z);
  float t = d.y;
  vec3 col;
  if (t >= 0.0) {
    col = mix(u_horizon, u_sky_tint, pow(clamp(t, 0.0, 1.0), 0.6));
    // Clouds that turn with the sky: flat-bottomed puffs where a slow wave of the azimuth is
    // high, round at the ends, their tops made lumpy by faster waves.
    float az = atan(d.x, d.z);
    float c = sin(az * 5.0) * sin(az * 3.0 + 1.3) * 0.5 + 0.5;
    float k = clamp((c - 0.55) / 0.4, 0.0, 1.0);
    float bottom = 0.07 + 0.03 * sin(az * 2.0 + 0.5);
    float h = 0.13 * sqrt(k) + 0.025 * (sin(az * 41.0) + sin(az * 23.0 + 2.0)) * k;
    // (Thinner than its soft edges, a cloud's tip would leave a hairline: it fades out instead.)
    float cloud = smoothstep(bottom - 0.006, bottom + 0.006, t) * smoothstep(bottom + h, bottom + h - 0.012, t) *
                  smoothstep(0.012, 0.03, h);
    col = mix(col, vec3(0.97, 0.98, 1.0), cloud * 0.9);
  } else {
    col = mix(u_horizon, u_ground, clamp(-t * 5.0, 0.0, 1.0));
  }
  float sun = max(dot(dir, u_to_light), 0.0);
  col += u_light_color * (pow(sun, 600.0) * 2.0 + pow(sun, 12.0) * 0.12);
  o_color = vec4(clamp(col, 0.0, 16.0), 1.0);
}
)";

// Bright parts at a quarter of the size: four bilinear taps average each 4x4 block (so a thin
// highlight does not flicker in and out); a soft knee starts the glow just below the threshold.
const char* kBrightFragment = R"(
precision highp float;
in vec2 v_uv;
uniform sampler2D u_source;
uniform vec2 u_texel;        // of the source
uniform float u_threshold;
out vec4 o_color;
vec3 Tap(vec2 uv) {
  vec3 c = texture(u_source, uv).rgb;
  return any(isnan(c)) ? vec3(0.0) : clamp(c, 0.0, 16.0);
}
void main() {
  vec3 c = 0.25 * (Tap(v_uv + u_texel * vec2(-1.0, -1.0)) + Tap(v_uv + u_texel * vec2(1.0, -1.0)) +
                   Tap(v_uv + u_texel * vec2(-1.0, 1.0)) + Tap(v_uv + u_texel * vec2(1.0, 1.0)));
  float b = max(c.r, max(c.g, c.b));
  float knee = 0.25 * u_threshold;
  float soft = clamp(b - u_threshold + knee, 0.0, 2.0 * knee);
  soft = soft * soft / (4.0 * knee + 1e-4);
  o_color = vec4(c * max(soft, b - u_threshold) / max(b, 1e-4), 1.0);
}
)";

// Blurs along one axis, the one u_step points to, so a full blur takes a horizontal and a vertical
// run. With linear filtering and a step of one texel, a tap at 1.385 blends texels 1 and 2, so
// five reads cover nine texels. The weights add up to 0.227 + 2 * 0.316 + 2 * 0.070 = 0.999, which
// keeps the brightness.
const char* kBlurFragment = R"(
precision mediump float;
in vec2 v_uv;
uniform sampler2D u_source;
uniform vec2 u_step;
out vec4 o_color;
void main() {
  vec3 c = texture(u_source, v_uv).rgb * 0.227;
  c += (texture(u_source, v_uv + u_step * 1.385).rgb + texture(u_source, v_uv - u_step * 1.385).rgb) * 0.316;
  c += (texture(u_source, v_uv + u_step * 3.231).rgb + texture(u_source, v_uv - u_step * 3.231).rgb) * 0.070;
  o_color = vec4(c, 1.0);
}
)";

// The order matters: edges are softened on the raw scene, bloom is added before exposure so both
// scale together, and the vignette darkens the tone-mapped result. Softening blends halfway toward
// the four neighbours' average, only where local brightness varies by more than 0.08. In ToneMap a
// largest channel of 1.0 gives 0.8 + 0.2 * (1 - exp(-1)), about 0.926, so (1, 0.5, 0) becomes
// (0.926, 0.463, 0). The vignette is zero at the centre and reaches its full strength in the
// corners. A plain copy is still clamped to 0 to 1.
const char* kCompositeFragment = R"(
precision highp float;
in vec2 v_uv;
uniform sampler2D u_scene;
uniform sampler2D u_bloom;
uniform vec2 u_texel;
uniform int u_post;          // 0: plain copy
uniform int u_tone;
uniform float u_exposure;
uniform int u_bloom_on;
uniform float u_bloom_intensity;
uniform int u_vignette;
uniform float u_vignette_strength;
uniform int u_aa;
out vec4 o_color;
float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
// Scales the colour by what the curve does to its largest channel, so hue and saturation stay:
// the identity up to the knee (mid-tones untouched), then a smooth roll-off toward 1 with the
// same slope at the knee. Light far above 1 (the sun, glare) fades toward white as film shows it.
vec3 ToneMap(vec3 c) {
  const float knee = 0.8;
  float m = max(c.r, max(c.g, c.b));
  if (m <= knee) return c;
  float t = knee + (1.0 - knee) * (1.0 - exp(-(m - knee) / (1.0 - knee)));
  float white = smoothstep(1.5, 6.0, m);
  return mix(c * (t / m), vec3(t), white);
}
void main() {
  vec3 c = texture(u_scene, v_uv).rgb;
  if (u_post == 1) {
    if (u_aa == 1) {
      vec3 n = texture(u_scene, v_uv + vec2(0.0, u_texel.y)).rgb;
      vec3 s = texture(u_scene, v_uv - vec2(0.0, u_texel.y)).rgb;
      vec3 e = texture(u_scene, v_uv + vec2(u_texel.x, 0.0)).rgb;
      vec3 w = texture(u_scene, v_uv - vec2(u_texel.x, 0.0)).rgb;
      float lc = Luma(c);
      float range = max(max(max(Luma(n), Luma(s)), max(Luma(e), Luma(w))), lc) -
                    min(min(min(Luma(n), Luma(s)), min(Luma(e), Luma(w))), lc);
      if (range > 0.08) c = mix(c, (n + s + e + w) * 0.25, 0.5);
    }
    if (u_bloom_on == 1) c += texture(u_bloom, v_uv).rgb * u_bloom_intensity;
    c *= u_exposure;
    if (u_tone == 1) c = ToneMap(max(c, vec3(0.0)));
    if (u_vignette == 1) {
      vec2 d = v_uv - 0.5;
      c *= 1.0 - u_vignette_strength * smoothstep(0.15, 0.7, dot(d, d) * 2.0);
    }
  }
  if (any(isnan(c))) c = vec3(0.0);
  o_color = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

// Converts pixels to clip space and flips y, since pixels count down from the top and clip space
// counts up: in an 800 x 600 viewport (0, 0) maps to (-1, 1) and (400, 300) to (0, 0).
const char* kOverlayVertex = R"(
layout(location = 0) in vec2 a_corner;
uniform vec3 u_circle;       // centre x, y and radius in pixels, origin top left
uniform vec2 u_viewport;
out vec2 v_local;
void main() {
  v_local = a_corner;
  vec2 p = u_circle.xy + a_corner * u_circle.z;
  gl_Position = vec4(p.x / u_viewport.x * 2.0 - 1.0, 1.0 - p.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Cuts the disc out of its quad by distance from the centre. u_edge is the soft rim as a share of
// the radius: at 0.1 the opacity starts falling at 0.9 and is half at 0.95. It must be above 0, as
// smoothstep is undefined for equal edges.
const char* kOverlayFragment = R"(
precision mediump float;
in vec2 v_local;
uniform vec4 u_color;
uniform float u_edge;
out vec4 o_color;
void main() {
  float r = length(v_local);
  if (r > 1.0) discard;
  o_color = vec4(u_color.rgb, u_color.a * (1.0 - smoothstep(1.0 - u_edge, 1.0, r)));
}
)";

}  // namespace zp::shaders
