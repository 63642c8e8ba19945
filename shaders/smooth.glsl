#version 120
// Plain lit surface in the colour sent with the geometry (singularity
// markers).

uniform vec3 eye;
uniform vec3 light;

varying vec3 position;
varying vec3 normal;

vec3 shade(vec3 albedo) {
  vec3 V = normalize(eye - position);
  vec3 N = normal;
  float len = length(N);
  N = len > 1e-12 ? N / len : V;
  // Two-sided: a back face seen from the eye is lit like a front face.
  if (dot(N, V) < 0.0) N = -N;
  vec3 L = normalize(light - position);
  float key = max(dot(N, L), 0.0);
  float fill = max(dot(N, V), 0.0);
  float highlight = pow(max(dot(N, normalize(L + V)), 0.0), 48.0);
  return albedo * (0.14 + 0.62 * key + 0.28 * fill) + vec3(0.22 * highlight);
}

void main() {
  gl_FragColor = vec4(shade(gl_Color.rgb), 1.0);
}
