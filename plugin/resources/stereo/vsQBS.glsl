#version 120
// The full-screen quad: corners pass through, the texture spans it.
varying vec2 uv;
void main() {
  gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);
  uv = (gl_Vertex.xy + 1.0) / 2.0;
}
