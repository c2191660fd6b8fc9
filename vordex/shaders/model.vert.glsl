// Model vertices: instance i takes its matrix from MATERIAL[SlotBase + i];
// skinned programs blend up to four bones from the bone block, starting at
// the instance's first bone (Extra.x).
out vec3 vViewPos;
out vec3 vNormal;
out vec4 vTangent;
out vec2 vUV;
flat out int vSlot;

void main() {
  int slot = clamp(SlotBase + gl_InstanceID, 0, 255);
  mat4 M = MATERIAL[slot].M;
  vec4 position = vec4(aPosition, 1.0);
  vec3 normal = aNormal;
  vec3 tangent = aTangent.xyz;
#ifdef SKINNED
  float total = aWeights.x + aWeights.y + aWeights.z + aWeights.w;
  if (total > 0.0) {
    int first = int(MATERIAL[slot].Extra.x + 0.5);
    mat4 skin = mat4(0.0);
    for (int k = 0; k < 4; ++k) {
      int bone = clamp(first + int(aBones[k]), 0, 511);
      skin += Bones[bone] * (aWeights[k] / total);
    }
    position = skin * position;
    normal = mat3(skin) * normal;
    tangent = mat3(skin) * tangent;
  }
#endif
  vec4 world = M * position;
  // Two 3x3 products per vector are cheaper per vertex than forming V * M.
  mat3 toWorld = mat3(M);
  mat3 worldToView = mat3(V);
  vViewPos = (V * world).xyz;
  vNormal = worldToView * (toWorld * normal);
  vTangent = vec4(worldToView * (toWorld * tangent), aTangent.w < 0.0 ? -1.0 : 1.0);
  vUV = aUV;
  vSlot = slot;
  gl_Position = VP * world;
}
