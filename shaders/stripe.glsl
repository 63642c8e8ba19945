#version 120
// Stripe pattern on the lit surface.
//
// Inputs per fragment:
//   gl_TexCoord[0]  regular face: (coordinate 0, coordinate 1, winding of 0,
//                   winding of 1), radians with period 2 pi;
//                   singular face (the line field turns by a half turn around
//                   it): coordinate 0's three corner phase functions
//                   (SingularFace.h), radians
//   gl_TexCoord[1]  barycentric coordinates of the first three corners in
//                   xyz; w is 1 on regular faces, 0 on singular ones
//   gl_TexCoord[3]  singular face: coordinate 1's corner phase functions
//                   (zeros with one coordinate); regular face: not needed
// The field index (gl_TexCoord[2]) is not needed. The program is built twice:
// plain for faces drawn from their corners' coordinates, and with ZERO_FACES
// defined for the faces where the pattern has a zero (a winding or a
// singular face), which are evaluated per pixel.
// Dark bands sit at phase pi (mod 2 pi), so the pattern is even in the phase:
// coordinates that change sign across a sheet crossing, or come back negated
// around a half-turn singularity, meet without a seam.

uniform vec3 eye;
uniform vec3 light;
uniform float stripeAmount; // 0 plain surface, 1 full pattern
uniform float gridAmount;   // 0 stripes of coordinate 0, 1 grid of both coordinates
uniform sampler2D stripeTex;
uniform float sideView; // 1: each pixel green where lit as a front face, magenta as a back face

varying vec3 position;
varying vec3 normal;

const float TWO_PI = 6.283185307179586;
const float STRIPE_DUTY = 0.5; // fraction of a period that is dark
const float GRID_DUTY = 0.14;
// Inside of the surface, seen through holes or past the silhouette.
const vec3 BACK_COLOUR = vec3(0.45, 0.55, 0.75);

// The side of the surface the eye sees at this pixel: the rasteriser's
// facing of the triangle, which is where the eye really is (whatever the
// view's translation) and exact for every pixel of it. The lighting and the
// back-face tint both follow it.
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

#ifdef ZERO_FACES
// Dark coverage for a phase whose rate of change per pixel is known
// (derivatives along x and y in radians), box-filtered like band().
float phaseCoverage(float phase, vec2 rate, float duty) {
  return band(phase / TWO_PI, (abs(rate.x) + abs(rate.y)) / TWO_PI, duty);
}

vec2 cmul(vec2 a, vec2 b) { return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }
vec2 expi(float a) { return vec2(cos(a), sin(a)); }

// Rate of arg(c) for a change dc of c: Im(conj(c) dc) / |c|^2.
float argRate(vec2 c, vec2 dc) { return (c.x * dc.y - c.y * dc.x) / max(dot(c, c), 1e-30); }

// Phase and its rates on a face around which a coordinate winds n times.
// Each corner's phase is carried over the whole face as a linear function by
// its two edges' steps; on such a face these three functions differ by whole
// turns at the far corners. The stripe function is the blend
//   psi = sum_i b_i exp(i phi_i)
// with the barycentric weights b_i: it equals exp(i phi) along every edge
// (where the two corners' functions agree), so the face meets its
// neighbours exactly, and it vanishes n times inside, where the level lines
// fork or end in rounded tips. The corners' coordinates were moved by
// n (0, 2 pi/3, 4 pi/3) when the winding was spread; L undoes that, and then
//   phi_0 = L - 2 pi n b_2,  phi_1 = L,  phi_2 = L + 2 pi n b_0.
float windingPhase(float coordinate, float n, vec3 b, vec2 dCoordinate, mat2x3 db, out vec2 rate) {
  float k = TWO_PI * n;
  float L = coordinate + k / 3.0 * (b.y + 2.0 * b.z);
  vec2 e2 = expi(-k * b.z);
  vec2 e0 = expi(k * b.x);
  vec2 c = vec2(b.y, 0.0) + b.x * e2 + b.z * e0;
  for (int d = 0; d < 2; d++) {
    vec3 g = db[d];
    vec2 dc = vec2(g.y, 0.0) + g.x * e2 + cmul(e2, vec2(0.0, -k * b.x * g.z)) + g.z * e0 +
              cmul(e0, vec2(0.0, k * b.z * g.x));
    float dL = dCoordinate[d] + k / 3.0 * (g.y + 2.0 * g.z);
    rate[d] = dL + argRate(c, dc);
  }
  return L + atan(c.y, c.x);
}

// Coverage on a face around which the line field turns by a half turn
// (SingularFace.h): the corners' phase functions phi (linear over the face)
// blended as s = sum_i b_i cos(phi_i), which is the cosine of the phase along
// every edge; inside, acos(s) stands for the phase. Its footprint is that of
// the corner functions, weighted like them.
float singularCoverage(vec3 phi, vec3 dPhiX, vec3 dPhiY, vec3 b, float duty) {
  float s = dot(b, cos(phi));
  float phase = acos(clamp(s, -1.0, 1.0));
  float rate = dot(b, abs(dPhiX) + abs(dPhiY));
  return band(phase / TWO_PI, rate / TWO_PI, duty);
}

// Coverage of stripe coordinate `which` (0 or 1).
//   regular face:   coords = (coordinate 0, coordinate 1, winding 0, winding 1),
//                   drawn from the interpolated coordinate; a face with a
//                   winding through windingPhase
//   singular face:  coords.xyz and second.xyz the corner functions of
//                   coordinates 0 and 1
float coverage(int which, vec4 coords, vec4 second, vec4 dx, vec4 dy, vec4 dx2, vec4 dy2, vec3 b,
               mat2x3 db, bool singular, float duty) {
  if (singular) {
    return which == 0 ? singularCoverage(coords.xyz, dx.xyz, dy.xyz, b, duty)
                      : singularCoverage(second.xyz, dx2.xyz, dy2.xyz, b, duty);
  }
  float coordinate = which == 0 ? coords.x : coords.y;
  float winding = which == 0 ? coords.z : coords.w;
  vec2 dCoordinate = which == 0 ? vec2(dx.x, dy.x) : vec2(dx.y, dy.y);
  if (winding == 0.0) {
    return band(coordinate / TWO_PI, (abs(dCoordinate.x) + abs(dCoordinate.y)) / TWO_PI, duty);
  }
  vec2 rate;
  float phase = windingPhase(coordinate, winding, b, dCoordinate, db, rate);
  return phaseCoverage(phase, rate, duty);
}

#endif

void main() {
  vec4 coords = gl_TexCoord[0];
  float grid = clamp(gridAmount, 0.0, 1.0);
  float duty = mix(STRIPE_DUTY, GRID_DUTY, grid);
#ifdef ZERO_FACES
  vec3 b = gl_TexCoord[1].xyz;
  bool singular = gl_TexCoord[1].w < 0.5;
  vec4 second = gl_TexCoord[3];
  // Derivatives are taken here, outside any branch, for every input.
  vec4 dx = dFdx(coords);
  vec4 dy = dFdy(coords);
  vec4 dx2 = dFdx(second);
  vec4 dy2 = dFdy(second);
  mat2x3 db = mat2x3(dFdx(b), dFdy(b));
  float c0 = coverage(0, coords, second, dx, dy, dx2, dy2, b, db, singular, duty);
  float c1 = grid > 0.0 ? coverage(1, coords, second, dx, dy, dx2, dy2, b, db, singular, duty) : 0.0;
#else
  // A face without a zero: the interpolated coordinates.
  vec2 w = fwidth(coords.xy) / TWO_PI;
  float c0 = band(coords.x / TWO_PI, w.x, duty);
  float c1 = grid > 0.0 ? band(coords.y / TWO_PI, w.y, duty) : 0.0;
#endif
  float dark = 1.0 - (1.0 - c0) * (1.0 - grid * c1);

  if (sideView > 0.5) {
    gl_FragColor = seesFront() ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 1.0, 1.0);
    return;
  }
  vec3 base = gl_Color.rgb;
  if (!seesFront()) base = BACK_COLOUR;
  vec3 ink = base * vec3(0.16, 0.10, 0.10);
  vec3 albedo = mix(base, ink, clamp(stripeAmount, 0.0, 1.0) * dark);
  gl_FragColor = vec4(shade(albedo), 1.0);
}
