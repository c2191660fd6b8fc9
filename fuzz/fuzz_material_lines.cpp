// Texture material lines of a table's script over the host's texture names:
// the input's lines up to the first NUL name textures 1, 2, ... and the rest
// is the script text. The lines are collected as the script consumer does
// and applied as the renderer does at creation; every texture index a record
// or the DEV page's list holds must name a texture.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/debug_log.h"
#include "render/router/texture_material.h"

namespace RE {
std::vector<std::string> TextureNameList;
std::vector<TextureMaterial> TextureMaterials;
}  // namespace RE

// The long debug log: the message is formatted as the HUD would, then dropped.
void JIX_hudDebugLong(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace RE;
  const char* text = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(std::memchr(text, 0, size));
  const std::string names = nul ? std::string(text, nul) : std::string();
  const std::string script = nul ? std::string(nul + 1, text + size) : std::string(text, size);
  TextureNameList.assign(1, std::string());  // id 0 names nothing
  TextureMaterials.clear();
  for (std::size_t at = 0; at < names.size() && TextureNameList.size() < 200;) {
    std::size_t eol = names.find('\n', at);
    if (eol == std::string::npos) eol = names.size();
    TextureNameList.push_back(names.substr(at, eol - at));
    at = eol + 1;
  }
  CollectMaterialLines(script.c_str());
  if (MaterialLines.text.size() != MaterialLines.number.size()) __builtin_trap();
  ParseMaterialDefinitions();
  const std::size_t n = TextureNameList.size();
  if (TextureMaterials.size() < n) __builtin_trap();
  for (const TextureMaterial& m : TextureMaterials)
    if (m.normalMap < 0 || std::size_t(m.normalMap) >= n || m.specularMap < 0 || std::size_t(m.specularMap) >= n)
      __builtin_trap();
  for (const auto& [name, id] : EditedTextureMap)
    if (id < 0 || std::size_t(id) >= n) __builtin_trap();
  if (TextureMenu.names.size() != TextureMenu.ids.size() || TextureMenu.maximum + 1 != int(TextureMenu.names.size()))
    __builtin_trap();
  if (n > 1) MarkTextureEdited(int(n - 1));
  if (n > 1 && !TextureMaterials[n - 1].edited) __builtin_trap();
  return 0;
}
