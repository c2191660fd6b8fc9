#version 120
// The host's dot-matrix display vertex stage (the host uses it for its halo
// and cabinet programs too) with the material's diffuse colour given by JIX:
// while JIX's renderer draws, the fixed-function material is not the host's.
// A colour JIX has not set (all zero) leaves the host's material in force.
uniform vec4 JIX_FrontMaterial_diffuse;
void main() {
  vec4 diffuse = JIX_FrontMaterial_diffuse;
  if (diffuse == vec4(0.0)) diffuse = gl_FrontMaterial.diffuse;
  gl_Position = ftransform();
  gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_FrontColor = vec4(gl_Color.rgb, gl_Color.a * diffuse.a);
}
