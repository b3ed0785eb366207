#version 450
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Texels are premultiplied RGBA, already sRGB-encoded like every colour here.
struct PolychromeInstance {
  vec4 bounds;
  vec4 mask;
  vec4 radii;
  vec4 uv;      // left, top, right, bottom in the page, normalised
  vec4 params;  // x: opacity
};
layout(std430, set = 0, binding = 4) readonly buffer Sprites { PolychromeInstance sprites[]; };
layout(set = 1, binding = 0) uniform sampler2D page;

#ifdef VERTEX_SHADER
layout(location = 0) flat out PolychromeInstance s;
layout(location = 5) out vec2 uv;
void main() {
  s = sprites[gl_InstanceIndex];
  vec2 t = unit_corner();
  uv = mix(s.uv.xy, s.uv.zw, t);
  gl_Position = to_clip(s.bounds.xy + t * s.bounds.zw);
}
#endif

#ifdef FRAGMENT_SHADER
layout(location = 0) flat in PolychromeInstance s;
layout(location = 5) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
  vec2 p = gl_FragCoord.xy;
  if (outside(p, s.mask)) discard;
  float coverage = rounded_rect_coverage(p, s.bounds, s.radii) * s.params.x;
  color = to_target(texture(page, uv) * coverage);
}
#endif
