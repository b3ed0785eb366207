#version 450
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// A wavy underline swings one thickness above and below its straight
// position, with a period of eight thicknesses, so its drawn box is three
// thicknesses tall, starting one thickness above the straight line's top.
struct UnderlineInstance {
  vec4 bounds;
  vec4 mask;
  vec4 color;
  vec4 params;  // x: thickness, y: 1 when wavy
};
layout(std430, set = 0, binding = 2) readonly buffer Underlines { UnderlineInstance underlines[]; };

#ifdef VERTEX_SHADER
layout(location = 0) flat out UnderlineInstance u;
void main() {
  u = underlines[gl_InstanceIndex];
  vec4 box = u.bounds;
  if (u.params.y > 0.5) box = vec4(box.x, box.y - u.params.x, box.z, 3.0 * u.params.x);
  gl_Position = to_clip(box.xy + unit_corner() * box.zw);
}
#endif

#ifdef FRAGMENT_SHADER
layout(location = 0) flat in UnderlineInstance u;
layout(location = 0) out vec4 color;
void main() {
  vec2 p = gl_FragCoord.xy;
  if (outside(p, u.mask)) discard;
  float coverage = 1.0;
  if (u.params.y > 0.5) {
    float thickness = u.params.x;
    float amplitude = thickness;
    float k = 2.0 * 3.14159265 / (8.0 * thickness);
    float x = p.x - u.bounds.x;
    float centre = u.bounds.y + 0.5 * thickness + amplitude * sin(k * x);
    float slope = amplitude * k * cos(k * x);
    float distance = abs(p.y - centre) / sqrt(1.0 + slope * slope);
    coverage = clamp(0.5 * thickness - distance + 0.5, 0.0, 1.0);
  }
  color = to_target(premultiply(u.color) * coverage);
}
#endif
