// Texture material definitions: the records built from texture-name
// conventions and from the table script's "'[JIX]" lines.
#include "render/router/texture_material.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "core/debug_log.h"
#include "files/fpt_file_reader/table_info.h"

namespace RE {

// CollectMaterialLines fills this when a script arrives and ParseMaterialDefinitions reads it
// later. Its two lists run in parallel: number[i] belongs to text[i].
MaterialLineList MaterialLines;
// Keys are case-sensitive and come from two sources. ApplyNameConventions stores the part before
// "-ColorMap", while script lines and MarkTextureEdited store the full texture name, so one
// texture can appear under both.
std::map<std::string, int> EditedTextureMap;
TextureMenuList TextureMenu;

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && EqualNoCase(text.substr(text.size() - n), suffix);
}

std::string TrimLeft(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}
std::string TrimRight(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

// The last texture whose name equals `name` ignoring case (unnamed ids never
// match); -1 when none.
int FindLastTextureNoCase(const std::string& name) {
  // Counting down makes the highest id win when a name occurs twice, whereas FindTextureIndex
  // takes the lowest. The test `i-- > 0` stops before the unsigned index can wrap below 0.
  for (std::size_t i = TextureNameList.size(); i-- > 0;)
    if (!TextureNameList[i].empty() && EqualNoCase(TextureNameList[i], name)) return int(i);
  return -1;
}

// "-[relief|bias|shininess]" after "-ColorMap" in a colour map's name.
void ApplyNameParameters(const std::string& rest, TextureMaterial& m) {
  const std::size_t open = rest.find("-[");
  if (open == std::string::npos) return;
  const std::size_t close = rest.find(']', open + 2);
  if (close == std::string::npos) return;
  const std::string inside = rest.substr(open + 2, close - open - 2);
  std::string part[3];
  int parts = 0;
  std::size_t from = 0;
  // Splits at '|' into at most three parts; text after a third bar is dropped. From "0.5|0.1|32"
  // come relief 0.5, bias 0.1 and shininess 32.
  while (parts < 3) {
    const std::size_t bar = inside.find('|', from);
    part[parts++] = inside.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  m.heightMap_scale = ParseDecimal(part[0]);
  // A part that is not given falls back to its default: "-[0.5]" sets bias 0 and shininess -1,
  // which keeps the host's shininess. A part that is present but empty parses as 0 instead.
  m.heightMap_bias = parts > 1 ? ParseDecimal(part[1]) : 0.0;
  m.shininess = parts > 2 ? ParseDecimal(part[2]) : -1.0;
}

// Works in two passes because a normal or specular map may have a lower id than its colour map, so
// every base name must be in the map before companions look theirs up. TextureMaterials must
// already be as long as the name list; ParseMaterialDefinitions sees to that.
void ApplyNameConventions() {
  const std::size_t n = TextureNameList.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = TextureNameList[i];
    // This match is case-sensitive and may sit anywhere in the name, which leaves room for the
    // parameters behind it. The companion suffixes below are matched at the end only and ignore
    // case.
    const std::size_t at = name.find("-ColorMap");
    if (at == std::string::npos) continue;
    // When two colour maps share a base name, the higher id replaces the lower one here, and
    // companions then attach to that one.
    EditedTextureMap[name.substr(0, at)] = int(i);
    ApplyNameParameters(name.substr(at), TextureMaterials[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = TextureNameList[i];
    int32_t TextureMaterial::*field = nullptr;
    std::size_t cut = 0;
    // The suffix has 12 characters, so `cut` strips it to get the base: "oak-SpecularMap" leaves
    // "oak". The size test lets a bare "-SpecularMap" through with an empty base.
    if (name.size() > 11 && EndsWithNoCase(name, "-SpecularMap")) {
      field = &TextureMaterial::specularMap;
      cut = 12;
    } else if (name.size() > 9 && EndsWithNoCase(name, "-NormalMap")) {
      field = &TextureMaterial::normalMap;
      cut = 10;
    }
    if (!field) continue;
    // A companion without a colour map of its base changes nothing (and adds
    // no entry that would point the DEV page at texture 0).
    const auto base = EditedTextureMap.find(name.substr(0, name.size() - cut));
    if (base == EditedTextureMap.end() || base->second <= 0) continue;
    TextureMaterials[std::size_t(base->second)].*field = int32_t(i);
  }
}

enum class Key {
  Texture, NormalMap, SpecularMap, Shininess, SpecularLevel, HeightBias, HeightScale, SpecularBalance,
  SpecularRed, SpecularGreen, SpecularBlue, NormalMapScale, Latlong, LatlongRotation
};

// One row per script key. A row with `number` set is handled by a plain parse and store; a row
// without it needs its own case in ApplyScriptLine's switch, or the line has no effect.
struct KeyInfo {
  const char* key;
  Key id;
  const char* noTexture;  // the message while no texture is current
  double TextureMaterial::*number;  // the number field it sets, if any
};

// Keys are compared whole, so "!normalMap" cannot catch a "!normalMapScale" line and the order of
// rows does not matter. "!texture" has no message because it returns before that message would be
// used.
const KeyInfo kKeys[] = {
    {"!texture", Key::Texture, nullptr, nullptr},
    {"!normalMap", Key::NormalMap, "Error in line: %d\n --- Can't set normalMap before \"!texture\"\n", nullptr},
    {"!specularMap", Key::SpecularMap, "Error in line: %d\n --- Can't set specularMap before \"!texture\"\n",
     nullptr},
    {"!shininess", Key::Shininess, "Error in line: %d\n --- Can't set shininess before \"!texture\"\n", nullptr},
    {"!specularLevel", Key::SpecularLevel, "Error in line: %d\n --- Can't set specular level before \"!texture\"\n",
     nullptr},
    {"!heightMap_bias", Key::HeightBias, "Error in line: %d\n --- Can't set heightMap bias before \"!texture\"\n",
     &TextureMaterial::heightMap_bias},
    {"!heightMap_scale", Key::HeightScale, "Error in line: %d\n --- Can't set heightMap scale before \"!texture\"\n",
     &TextureMaterial::heightMap_scale},
    {"!specularBalance", Key::SpecularBalance,
     "Error in line: %d\n --- Can't set specularBalance scale before \"!texture\"\n",
     &TextureMaterial::specularBalance},
    {"!specularColorRed", Key::SpecularRed,
     "Error in line: %d\n --- Can't set specularColorRed scale before \"!texture\"\n",
     &TextureMaterial::specularColorRed},
    {"!specularColorGreen", Key::SpecularGreen,
     "Error in line: %d\n --- Can't set specularColorGreen scale before \"!texture\"\n",
     &TextureMaterial::specularColorGreen},
    {"!specularColorBlue", Key::SpecularBlue,
     "Error in line: %d\n --- Can't set specularColorBlue scale before \"!texture\"\n",
     &TextureMaterial::specularColorBlue},
    {"!normalMapScale", Key::NormalMapScale, "Error in line: %d\n --- Can't set normalMapScale bias before \"!texture\"\n",
     &TextureMaterial::normalMapScale},
    {"!latlong", Key::Latlong, "Error in line: %d\n --- Can't set latlong before \"!texture\"\n", nullptr},
    {"!latlongRotation", Key::LatlongRotation,
     "Error in line: %d\n --- Can't set latlongRotation scale before \"!texture\"\n",
     &TextureMaterial::latlongRotation},
};

// Applies one definition line. `current` carries the texture chosen by the latest "!texture" line
// from call to call, so the order of the lines matters; 0 means none is chosen.
void ApplyScriptLine(const std::string& line, int number, int& current) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string key = TrimRight(line.substr(0, eq));
  const std::string value = TrimLeft(line.substr(eq + 1));
  const KeyInfo* info = nullptr;
  for (const KeyInfo& k : kKeys)
    if (EqualNoCase(key, k.key)) info = &k;
  if (!info) {
    // Only keys that start with '!' and have something after it are reported. Other text with an
    // '=' in it is passed over without a message.
    if (key.size() > 1 && key[0] == '!') JIX_hudDebugLong("Error in line: %d\n --- Unknow param: \"%s\"\n", number, key.c_str());
    return;
  }
  if (info->id == Key::Texture) {
    const int found = FindLastTextureNoCase(value);
    if (found < 0) {
      // Forgetting the previous texture makes the keys that follow report an error instead of
      // changing the wrong material.
      current = 0;
      JIX_hudDebugLong("Error in line: %d\n --- Missing texture: \"%s\"\n", number, value.c_str());
      return;
    }
    current = found;
    // Uses the spelling from the name table, not the script's, so "WOOD" and "wood" in two lines
    // end up as one entry.
    EditedTextureMap[TextureNameList[std::size_t(found)]] = found;
    return;
  }
  if (current <= 0 || std::size_t(current) >= TextureMaterials.size()) {
    JIX_hudDebugLong(info->noTexture, number);
    return;
  }
  TextureMaterial& m = TextureMaterials[std::size_t(current)];
  // These fields take whatever ParseDecimal returns, including negatives and the 0 it gives for
  // text without digits: "!heightMap_bias = -0,5" stores -0.5.
  if (info->number) {
    m.*(info->number) = ParseDecimal(value);
    return;
  }
  switch (info->id) {
    case Key::NormalMap:
    case Key::SpecularMap: {
      const int found = FindLastTextureNoCase(value);
      const bool normal = info->id == Key::NormalMap;
      if (found < 0) {
        JIX_hudDebugLong(normal ? "Error in line: %d\n --- Missing normalMap texture: \"%s\"\n"
                                : "Error in line: %d\n --- Missing specularMap texture: \"%s\"\n",
                         number, value.c_str());
        return;
      }
      (normal ? m.normalMap : m.specularMap) = int32_t(found);
      return;
    }
    case Key::Shininess:
    case Key::SpecularLevel: {
      const double v = ParseDecimal(value);
      const bool shininess = info->id == Key::Shininess;
      // Only positive values are accepted. "!shininess = abc" parses as 0, so it is logged and the
      // earlier value stays.
      if (v > 0) {
        (shininess ? m.shininess : m.specularLevel) = v;
        return;
      }
      JIX_hudDebugLong(shininess ? "Error in line: %d\n --- !shininess = \"%s\"?\n"
                                 : "Error in line: %d\n --- !specularLevel = \"%s\"?\n",
                       number, value.c_str());
      return;
    }
    case Key::Latlong:
      // The line's presence sets the flag; its value is not read.
      m.latlong = 1;
      return;
    default:
      return;
  }
}

// The material lines arrive with each table's script.
struct ScriptWiring {
  // Runs during static initialisation, when g_scriptWiring is constructed; the object has no other
  // use.
  ScriptWiring() { TableInfo::GetServices().script_consumers.push_back(CollectMaterialLines); }
} g_scriptWiring;

}  // namespace

void CollectMaterialLines(const char* script) {
  // The old list goes before the null check, so a null script leaves no lines from the table
  // before it.
  MaterialLines = MaterialLineList{};
  if (!script) return;
  int number = 0;
  const char* p = script;
  while (*p) {
    while (*p == '\n' || *p == '\r') ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != '\n' && *end != '\r') ++end;
    const std::string line(p, end);
    // The prefix has to start the line; an indented one does not count. The comparison ignores
    // case, so "'[jix]" works too.
    if (line.size() >= 6 && EqualNoCase(line.substr(0, 6), "'[JIX]")) {
      MaterialLines.text.push_back(TrimRight(TrimLeft(line.substr(6))));
      MaterialLines.number.push_back(number);
    }
    // Each non-empty line counts, with or without the prefix, and numbering starts at 0. In "a",
    // an empty line, then "'[JIX] !latlong = 1", the last line has number 1.
    ++number;
    p = end;
  }
}

// Collects the digits into a clean string with '.' as the separator before converting, so both
// "1.5" and "1,5" work whatever the locale. "-1,5 px" gives -1.5. Leading blanks are not skipped,
// so " 2" gives 0; ApplyScriptLine trims its value first.
double ParseDecimal(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  bool any = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    digits += text[i++];
    any = true;
  }
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    digits += '.';
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      digits += text[i++];
      any = true;
    }
  }
  if (!any) return 0.0;
  if (digits[0] == '.') digits.insert(digits.begin(), '0');
  // from_chars leaves this 0 in place when the number is too large for a double.
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return negative ? -value : value;
}

// The order matters: the table is sized before names index into it, the map is emptied before it
// is refilled, and script lines come after the name conventions so that the script's values win.
// The menu is rebuilt last, from the finished map.
void ParseMaterialDefinitions() {
  if (TextureMaterials.size() < TextureNameList.size()) TextureMaterials.resize(TextureNameList.size());
  EditedTextureMap.clear();
  ApplyNameConventions();
  int current = 0;
  const std::size_t n = std::min(MaterialLines.text.size(), MaterialLines.number.size());
  for (std::size_t i = 0; i < n; ++i) ApplyScriptLine(MaterialLines.text[i], MaterialLines.number[i], current);
  RebuildTextureMenuList();
}

int FindTextureIndex(const std::string& name) {
  for (std::size_t i = 0; i < TextureNameList.size(); ++i)
    if (TextureNameList[i] == name) return int(i);
  return -1;
}

void MarkTextureEdited(int texture) {
  // Id 0 stands for no texture in GL, and negative ids would wrap to huge indices below.
  if (texture <= 0) return;
  const std::size_t id = std::size_t(texture);
  if (id < TextureNameList.size() && !TextureNameList[id].empty()) {
    EditedTextureMap[TextureNameList[id]] = texture;
    RebuildTextureMenuList();
  }
  // Growing ten past the id spares a resize for the next few textures. A resize can move the
  // records, so pointers into TextureMaterials must not be kept across this call.
  if (id >= TextureMaterials.size()) TextureMaterials.resize(id + 10);
  TextureMaterials[id].edited = true;
}

void RebuildTextureMenuList() {
  TextureMenu.names.assign(1, "none");
  TextureMenu.ids.assign(1, 0);
  for (const auto& [name, id] : EditedTextureMap) {
    TextureMenu.names.push_back(name);
    TextureMenu.ids.push_back(id);
  }
  // This is the highest valid index, not the count: three map entries plus "none" make four names
  // and a maximum of 3. Every rebuild also puts the selection back on "none", since the old index
  // might now mean another texture.
  TextureMenu.maximum = int(TextureMenu.names.size()) - 1;
  TextureMenu.value = 0;
}

int GetTextureMaterialCount() { return int(TextureMaterials.size()); }

}  // namespace RE
