#version 120
// Plain lit surface in the colour sent with the geometry (singularity
// markers).

uniform vec3 eye;
uniform vec3 light;

varying vec3 position;
varying vec3 normal;

// The side of the surface the eye sees at this pixel: the rasteriser's
// facing of the triangle, which is where the eye really is (whatever the
// view's translation) and exact for every pixel of it, as in the stripe
// program.
bool seesFront() { return gl_FrontFacing; }

// Two-sided: a back face seen from the eye is lit like a front face. An
// interpolated normal that leans away from the eye near a silhouette stays a
// front face's normal.
vec3 seenNormal(vec3 V) {
  float len = length(normal);
  if (len <= 1e-12) return V;
  return seesFront() ? normal / len : -normal / len;
}

vec3 shade(vec3 albedo) {
  vec3 V = normalize(eye - position);
  vec3 N = seenNormal(V);
  vec3 L = normalize(light - position);
  float key = max(dot(N, L), 0.0);
  float fill = max(dot(N, V), 0.0);
  float highlight = pow(max(dot(N, normalize(L + V)), 0.0), 48.0);
  return albedo * (0.14 + 0.62 * key + 0.28 * fill) + vec3(0.22 * highlight);
}

void main() {
  gl_FragColor = vec4(shade(gl_Color.rgb), 1.0);
}
