#version 150 compatibility
// One short line along each vertex's normal (red) and tangent (green).
layout(triangles) in;
layout(line_strip, max_vertices = 12) out;
in vec3 vNormal[];
in vec3 vTangent[];
out vec4 lineColour;
const float kLength = 3.0;
// Each end cut by the host's clip plane (its mirror pass) as the surface is.
void Line(vec4 from, vec3 along, vec4 colour) {
  vec4 to = from + vec4(along * kLength, 0.0);
  lineColour = colour;
  gl_ClipVertex = from;
  gl_Position = gl_ProjectionMatrix * from;
  EmitVertex();
  lineColour = colour;
  gl_ClipVertex = to;
  gl_Position = gl_ProjectionMatrix * to;
  EmitVertex();
  EndPrimitive();
}
void main() {
  for (int i = 0; i < 3; ++i) {
    Line(gl_in[i].gl_Position, vNormal[i], vec4(1, 0, 0, 1));
    if (dot(vTangent[i], vTangent[i]) > 1e-8) Line(gl_in[i].gl_Position, normalize(vTangent[i]), vec4(0, 1, 0, 1));
  }
}
