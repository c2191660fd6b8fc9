#version 120
// Each eye was drawn at half height into the lower half of its texture.
varying vec2 uv;
void main() {
  gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);
  uv = vec2((gl_Vertex.x + 1.0) / 2.0, (gl_Vertex.y + 1.0) / 4.0);
}
