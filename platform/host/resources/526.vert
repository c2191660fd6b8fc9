#version 120
// Cabinet, vertex stage: the vertex colour tinted by the material.
void main() {
  gl_Position = ftransform();
  gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_FrontColor = gl_Color * gl_FrontMaterial.diffuse;
}
