#version 120
// Stripe pattern on the lit surface.
//
// Inputs per fragment:
//   gl_TexCoord[0]  regular face: (coordinate 0, coordinate 1, winding of 0,
//                   winding of 1), radians with period 2 pi;
//                   the three fan triangles of a split singular face:
//                   (phase, second phase of a grid or 0, 0, 0), unwrapped
//                   around the face, which read as coordinates without
//                   winding, interpolated linearly per triangle
//   gl_TexCoord[1]  corner marker: barycentric coordinates of the first three
//                   corners, (0, 0, 0) at the centre of a split face
// The field index (gl_TexCoord[2]) and the vertices' unit values
// (gl_TexCoord[3]) are not needed.
// Dark bands sit at phase pi (mod 2 pi), so the pattern is even in the phase:
// coordinates that change sign across a sheet crossing, or come back negated
// around a half-turn singularity, meet without a seam.

uniform vec3 eye;
uniform vec3 light;
uniform float stripeAmount; // 0 plain surface, 1 full pattern
uniform float gridAmount;   // 0 stripes of coordinate 0, 1 grid of both coordinates
uniform sampler2D stripeTex;

varying vec3 position;
varying vec3 normal;

const float TWO_PI = 6.283185307179586;
const float STRIPE_DUTY = 0.5; // fraction of a period that is dark
const float GRID_DUTY = 0.14;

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

// Integral over [0, u] of the pulse train "fract(t) < duty".
float pulseIntegral(float u, float duty) {
  return floor(u) * duty + min(fract(u), duty);
}

// Dark coverage at x periods (bands of width `duty` centred on x = 1/2 mod 1)
// box-filtered over a pixel footprint of w periods. Footprints of about a
// period or more fade to the mean, so fine patterns turn into an even tone
// instead of moire.
float band(float x, float w, float duty) {
  float u = x - 0.5 + 0.5 * duty;
  float fw = max(w, 1e-5);
  float c = (pulseIntegral(u + 0.5 * fw, duty) - pulseIntegral(u - 0.5 * fw, duty)) / fw;
  return mix(c, duty, smoothstep(0.45, 0.9, w));
}

// Position on the face's loop for barycentric b: 0 at corner 0, 1 at corner 1,
// 2 at corner 2, linear along each edge, constant along rays from the centre.
// It jumps from 3 back to 0 on the ray towards corner 0.
float loopParameter(vec3 b) {
  if (b.z <= b.x && b.z <= b.y) return (b.y - b.z) / max(1.0 - 3.0 * b.z, 1e-6);
  if (b.x <= b.y) return 1.0 + (b.z - b.x) / max(1.0 - 3.0 * b.x, 1e-6);
  return 2.0 + (b.x - b.y) / max(1.0 - 3.0 * b.y, 1e-6);
}

// Coverage of one stripe coordinate on a regular face. The corners' values
// were moved by winding * (0, 2 pi/3, 4 pi/3) to spread a winding over the
// face; adding winding * 2 pi/3 * loop puts the winding back, so the phase
// turns around a zero inside the face and matches the neighbours exactly
// along the edges. Derivatives come from two versions cut along different
// rays, so the cut itself never shows.
float coordinateCoverage(float coordinate, float winding, float loopA, float loopB, float duty) {
  float turn = winding * TWO_PI / 3.0;
  float phaseA = coordinate + turn * loopA;
  float phaseB = coordinate + turn * loopB;
  float w = min(fwidth(phaseA), fwidth(phaseB)) / TWO_PI;
  return band(phaseA / TWO_PI, w, duty);
}

void main() {
  vec4 coords = gl_TexCoord[0];
  vec3 b = gl_TexCoord[1].xyz;

  float grid = clamp(gridAmount, 0.0, 1.0);
  float duty = mix(STRIPE_DUTY, GRID_DUTY, grid);
  float loopA = loopParameter(b);
  float loopB = loopA < 1.5 ? loopA : loopA - 3.0;
  float c0 = coordinateCoverage(coords.x, coords.z, loopA, loopB, duty);
  float c1 = coordinateCoverage(coords.y, coords.w, loopA, loopB, duty);
  float dark = 1.0 - (1.0 - c0) * (1.0 - grid * c1);

  vec3 base = gl_Color.rgb;
  vec3 ink = base * vec3(0.16, 0.10, 0.10);
  vec3 albedo = mix(base, ink, clamp(stripeAmount, 0.0, 1.0) * dark);
  gl_FragColor = vec4(shade(albedo), 1.0);
}
