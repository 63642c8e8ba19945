#version 120
// Shared by the smooth and the stripe program. Positions and normals stay in
// model coordinates, where the "eye" and "light" uniforms are given.
//
// Built with MARKER defined for the singularity markers: the geometry is a
// unit sphere around the origin, placed by the "marker" uniform, so that one
// recorded sphere serves every marker at any size and the lighting still
// sees model coordinates.

#ifdef MARKER
uniform vec4 marker; // centre (model coordinates) and radius (model units)
#endif

varying vec3 position;
varying vec3 normal;

void main() {
#ifdef MARKER
  vec4 vertex = vec4(marker.xyz + marker.w * gl_Vertex.xyz, 1.0);
#else
  vec4 vertex = gl_Vertex;
#endif
  position = vertex.xyz;
  normal = gl_Normal;
  gl_FrontColor = gl_Color;
  gl_BackColor = gl_Color;
  gl_TexCoord[0] = gl_MultiTexCoord0; // stripe coordinates, or the phase on split faces
  gl_TexCoord[1] = gl_MultiTexCoord1; // corner marker (barycentric corner)
  gl_TexCoord[2] = gl_MultiTexCoord2; // line-field index of the face
  gl_TexCoord[3] = gl_MultiTexCoord3; // unit stripe value of the vertex
#ifdef MARKER
  gl_Position = gl_ModelViewProjectionMatrix * vertex;
#else
  // Invariant with the fixed-function pass that picks faces.
  gl_Position = ftransform();
#endif
}
