#version 450
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

struct ShadowInstance {
  vec4 bounds;
  vec4 mask;
  vec4 color;
  vec4 radii;
  vec4 params;  // x: blur radius (twice the Gaussian's sigma)
};
layout(std430, set = 0, binding = 0) readonly buffer Shadows { ShadowInstance shadows[]; };

#ifdef VERTEX_SHADER
layout(location = 0) flat out ShadowInstance s;
void main() {
  s = shadows[gl_InstanceIndex];
  // Three sigmas hold all but a trace of the blur.
  float margin = 1.5 * s.params.x;
  gl_Position = to_clip(s.bounds.xy - margin + unit_corner() * (s.bounds.zw + 2.0 * margin));
}
#endif

#ifdef FRAGMENT_SHADER
layout(location = 0) flat in ShadowInstance s;
layout(location = 0) out vec4 color;

// A cubic approximation of erf, good to about 5e-4, for two values at once.
vec2 erf2(vec2 x) {
  vec2 s = sign(x);
  vec2 a = abs(x);
  vec2 t = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
  t *= t;
  return s - s / (t * t);
}

float gaussian(float x, float sigma) {
  return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * 3.14159265) * sigma);
}

// The blurred shape along one row: the rounded rectangle is a box whose
// half width shrinks near the corners, and a box blurs to a difference of erfs.
float row_integral(float x, float y, float sigma, float radius, vec2 half_size) {
  float into_corner = min(half_size.y - radius - abs(y), 0.0);
  float half_width = half_size.x - radius + sqrt(max(0.0, radius * radius - into_corner * into_corner));
  vec2 ends = 0.5 + 0.5 * erf2((x + vec2(-half_width, half_width)) * (sqrt(0.5) / sigma));
  return ends.y - ends.x;
}

void main() {
  vec2 p = gl_FragCoord.xy;
  if (outside(p, s.mask)) discard;
  float sigma = s.params.x * 0.5;
  if (sigma <= 0.0) {
    color = to_target(premultiply(s.color) * rounded_rect_coverage(p, s.bounds, s.radii));
    return;
  }
  vec2 half_size = s.bounds.zw * 0.5;
  vec2 center = s.bounds.xy + half_size;
  float radius = min(corner_radius(p, center, s.radii), min(half_size.x, half_size.y));
  vec2 q = p - center;

  // Sum the Gaussian along y over the shape's rows within three sigmas.
  float low = q.y - half_size.y;
  float high = q.y + half_size.y;
  float start = clamp(-3.0 * sigma, low, high);
  float end = clamp(3.0 * sigma, low, high);
  const int samples = 4;
  float step_y = (end - start) / float(samples);
  float y = start + step_y * 0.5;
  float alpha = 0.0;
  for (int i = 0; i < samples; ++i) {
    alpha += row_integral(q.x, q.y - y, sigma, radius, half_size) * gaussian(y, sigma) * step_y;
    y += step_y;
  }
  color = to_target(premultiply(s.color) * alpha);
}
#endif
