#version 120
// Shared by the smooth and the stripe program. Positions and normals stay in
// model coordinates, where the "eye" and "light" uniforms are given.

varying vec3 position;
varying vec3 normal;

void main() {
  position = gl_Vertex.xyz;
  normal = gl_Normal;
  gl_FrontColor = gl_Color;
  gl_BackColor = gl_Color;
  gl_TexCoord[0] = gl_MultiTexCoord0; // stripe coordinates, or the phase on split faces
  gl_TexCoord[1] = gl_MultiTexCoord1; // corner marker (barycentric corner)
  gl_TexCoord[2] = gl_MultiTexCoord2; // line-field index of the face
  gl_TexCoord[3] = gl_MultiTexCoord3; // unit stripe value of the vertex
  gl_Position = ftransform();
}
