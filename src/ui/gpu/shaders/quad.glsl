#version 450
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

struct QuadInstance {
  vec4 bounds;
  vec4 mask;
  vec4 background;
  vec4 border_color;
  vec4 border_widths;  // top, right, bottom, left
  vec4 radii;          // top-left, top-right, bottom-right, bottom-left
};
layout(std430, set = 0, binding = 1) readonly buffer Quads { QuadInstance quads[]; };

#ifdef VERTEX_SHADER
layout(location = 0) flat out QuadInstance q;
void main() {
  q = quads[gl_InstanceIndex];
  gl_Position = to_clip(q.bounds.xy + unit_corner() * q.bounds.zw);
}
#endif

#ifdef FRAGMENT_SHADER
layout(location = 0) flat in QuadInstance q;
layout(location = 0) out vec4 color;
void main() {
  vec2 p = gl_FragCoord.xy;
  if (outside(p, q.mask)) discard;

  vec2 half_size = q.bounds.zw * 0.5;
  vec2 center = q.bounds.xy + half_size;
  float radius = min(corner_radius(p, center, q.radii), min(half_size.x, half_size.y));
  float outer = clamp(0.5 - rounded_rect_distance(p, center, half_size, radius), 0.0, 1.0);

  vec4 background = premultiply(q.background);
  vec4 fill = background;
  vec4 w = q.border_widths;
  if (any(greaterThan(w, vec4(0.0)))) {
    // The inner edge follows the outer one, its radius less the wider of
    // the two borders meeting at that corner.
    vec2 inner_min = q.bounds.xy + vec2(w.w, w.x);
    vec2 inner_max = q.bounds.xy + q.bounds.zw - vec2(w.y, w.z);
    vec2 inner_half = max((inner_max - inner_min) * 0.5, vec2(0.0));
    vec2 inner_center = (inner_min + inner_max) * 0.5;
    float widest = p.x < center.x ? (p.y < center.y ? max(w.w, w.x) : max(w.w, w.z))
                                  : (p.y < center.y ? max(w.y, w.x) : max(w.y, w.z));
    float inner_radius = min(max(radius - widest, 0.0), min(inner_half.x, inner_half.y));
    float inner = 0.0;
    if (inner_half.x > 0.0 && inner_half.y > 0.0)
      inner = clamp(0.5 - rounded_rect_distance(p, inner_center, inner_half, inner_radius), 0.0, 1.0);
    fill = mix(premultiply(q.border_color), background, inner);
  }
  color = to_target(fill * outer);
}
#endif
