// How one host texture reacts to light, and the tables indexed by the GL
// texture id the host binds: the texture's name (as the host keeps it) and
// its material record. The router reads a record only when a script took the
// texture over (`edited`).
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RE {

struct TextureMaterial {
  double heightMap_scale = 0;
  double heightMap_bias = 0;
  double shininess = -1;        // -0.99 and below: the host's shininess
  double specularLevel = 1;     // 1 keeps the host's specular
  double specularBalance = -1;
  double specularColorRed = 1, specularColorGreen = 1, specularColorBlue = 1;
  double normalMapScale = 1;
  int32_t normalMap = 0;
  int32_t specularMap = 0;
  int32_t latlong = 0;
  double latlongRotation = 0;
  float color[3] = {1, 1, 1};
  bool useColor = false;        // the own colour replaces the host's
  float colorScale = 1;         // factor on the colour in use
  bool edited = false;          // a script took the texture over
};

// Indexed by GL texture id; both grow as the host names its textures.
extern std::vector<std::string> TextureNameList;
extern std::vector<TextureMaterial> TextureMaterials;

// The edited record of a texture, or null (unknown id or not edited).
const TextureMaterial* EditedTextureMaterial(GLuint texture);
// The record of a texture, grown into the table when needed; null for id 0.
TextureMaterial* TextureMaterialFor(GLuint texture);

}  // namespace RE
