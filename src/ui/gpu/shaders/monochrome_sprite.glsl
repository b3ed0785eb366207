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
layout(location = 0) flat out uint instance;
layout(location = 1) out vec2 uv;
void main() {
  MonochromeInstance s = sprites[gl_InstanceIndex];
  instance = gl_InstanceIndex;
  vec2 t = unit_corner();
  uv = mix(s.uv.xy, s.uv.zw, t);
  gl_Position = to_clip(s.bounds.xy + t * s.bounds.zw);
}
#endif

#ifdef FRAGMENT_SHADER
layout(location = 0) flat in uint instance;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
  MonochromeInstance s = sprites[instance];
  if (outside(gl_FragCoord.xy, s.mask)) discard;
  float coverage = texture(page, uv).r;
  color = to_target(premultiply(s.color) * coverage);
}
#endif
