// Shared by every pipeline. Positions are device pixels, y down; the
// fragment shaders work from gl_FragCoord (pixel centres at +0.5). The
// vertex shader reads a primitive's instance once and hands it on as flat
// inputs, fixed per triangle: read from the storage buffer in every
// fragment instead, it cost a software device over a third of a frame.
// Colours arrive as sRGB-encoded values with straight alpha and leave
// premultiplied: blending is ONE, ONE_MINUS_SRC_ALPHA.

layout(push_constant) uniform Push {
  vec2 viewport_size;
  uint flags;  // bit 0: the target encodes sRGB itself, hand it linear values
  float unused;
} push;

const uint flag_srgb_target = 1u;

#ifdef VERTEX_SHADER
// The corner of a unit square for vertex 0..3 of a triangle strip.
vec2 unit_corner() {
  return vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
}
#endif

vec4 to_clip(vec2 device_px) {
  return vec4(device_px / push.viewport_size * 2.0 - 1.0, 0.0, 1.0);
}

vec3 srgb_to_linear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

vec4 premultiply(vec4 straight) {
  return vec4(straight.rgb * straight.a, straight.a);
}

// The final colour for the target, from a premultiplied one.
vec4 to_target(vec4 premultiplied) {
  if ((push.flags & flag_srgb_target) == 0u || premultiplied.a <= 0.0) return premultiplied;
  vec3 straight = premultiplied.rgb / premultiplied.a;
  return vec4(srgb_to_linear(straight) * premultiplied.a, premultiplied.a);
}

// rect: x, y, width, height. True when the pixel centre p lies outside.
bool outside(vec2 p, vec4 rect) {
  return any(lessThan(p, rect.xy)) || any(greaterThanEqual(p, rect.xy + rect.zw));
}

// Signed distance from p to a rectangle with one corner radius (the one of
// the quadrant p is in), negative inside.
float rounded_rect_distance(vec2 p, vec2 center, vec2 half_size, float radius) {
  vec2 q = abs(p - center) - half_size + radius;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

// radii: top-left, top-right, bottom-right, bottom-left.
float corner_radius(vec2 p, vec2 center, vec4 radii) {
  if (p.x < center.x) return p.y < center.y ? radii.x : radii.w;
  return p.y < center.y ? radii.y : radii.z;
}

// Coverage of the pixel centred at p by a rounded rectangle, antialiased
// over one pixel: an edge on a pixel boundary leaves whole pixels.
float rounded_rect_coverage(vec2 p, vec4 rect, vec4 radii) {
  vec2 half_size = rect.zw * 0.5;
  vec2 center = rect.xy + half_size;
  float radius = min(corner_radius(p, center, radii), min(half_size.x, half_size.y));
  return clamp(0.5 - rounded_rect_distance(p, center, half_size, radius), 0.0, 1.0);
}
