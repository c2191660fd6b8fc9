// How one host texture reacts to light, and the tables indexed by the GL
// texture id the host binds: the texture's name (as the host keeps it) and
// its material record. The router reads a record only when a script took the
// texture over (`edited`).
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <map>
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

// ---- material definitions -------------------------------------------------
// Read once when the renderer is created: texture-name conventions
// ("<base>-ColorMap[-[relief|bias|shininess]]", "<base>-NormalMap",
// "<base>-SpecularMap") and the table script's "'[JIX] !key = value" lines.
namespace RE {

// The script's definition lines (text after the prefix, trimmed) and the
// number of each line (empty lines are not counted).
struct MaterialLineList {
  std::vector<std::string> text;
  std::vector<int> number;
};
extern MaterialLineList MaterialLines;

// Base name -> GL texture id of every texture with a material definition.
extern std::map<std::string, int> EditedTextureMap;

// The DEV textures page's switch: its choices ("none" first, then the map's
// names), the texture id of each choice (0 for "none"), maximum and value.
struct TextureMenuList {
  std::vector<std::string> names;
  std::vector<int> ids;
  int maximum = 0;
  int value = 0;
};
extern TextureMenuList TextureMenu;

// Replaces MaterialLines from a table's script text.
void CollectMaterialLines(const char* script);
// Sign, digits, '.' or ',' and digits; stops at anything else; 0 without digits.
double ParseDecimal(const std::string& text);
// Grows the table to the texture names and applies names and script lines;
// problems go to the long debug log, one per line.
void ParseMaterialDefinitions();
// First texture whose name equals `name` exactly; -1 when none.
int FindTextureIndex(const std::string& name);
// A script Texture object took the texture over.
void MarkTextureEdited(int texture);
void RebuildTextureMenuList();
int GetTextureMaterialCount();

}  // namespace RE
