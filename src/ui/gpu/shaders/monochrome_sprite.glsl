#version 450
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

struct MonochromeInstance {
  vec4 bounds;
  vec4 mask;
  vec4 color;
  vec4 uv;  // left, top, right, bottom in the page, normalised
};
layout(std430, set = 0, binding = 3) readonly buffer Sprites { MonochromeInstance sprites[]; };
layout(set = 1, binding = 0) uniform sampler2D page;

#ifdef VERTEX_SHADER
layout(location = 0) flat out vec4 mask;
layout(location = 1) flat out vec4 premultiplied;
layout(location = 2) out vec2 uv;
void main() {
  MonochromeInstance s = sprites[gl_InstanceIndex];
  mask = s.mask;
  premultiplied = premultiply(s.color);
  vec2 t = unit_corner();
  uv = mix(s.uv.xy, s.uv.zw, t);
  gl_Position = to_clip(s.bounds.xy + t * s.bounds.zw);
}
#endif

#ifdef FRAGMENT_SHADER
layout(location = 0) flat in vec4 mask;
layout(location = 1) flat in vec4 premultiplied;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
  if (outside(gl_FragCoord.xy, mask)) discard;
  float coverage = texture(page, uv).r;
  color = to_target(premultiplied * coverage);
}
#endif
