// A quad over the whole target from the vertex number (no vertex data):
// draw 4 vertices as a triangle strip.
out vec2 vUV;
void main() {
  vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  vUV = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
