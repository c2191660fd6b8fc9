#version 150 compatibility
// DEV normals display: hands position, normal and tangent to the geometry stage.
in vec3 vertex;
in vec3 normal;
in vec3 tangent;
uniform mat4 MV;
uniform mat3 NMatrix;
out vec3 vNormal;
out vec3 vTangent;
void main() {
  vNormal = normalize(NMatrix * normal);
  vTangent = NMatrix * tangent;
  gl_Position = MV * vec4(vertex, 1.0);
}
