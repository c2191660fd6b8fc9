#include "render/textures/texture_budget.h"

#include <cstdlib>
#include <string>

#include "core/debug_log.h"
#include "rejix/model.h"  // MaterialTextureBytes

namespace RE {

uint64_t GifTextureBytes = 0;

uint64_t TableTextureBudget() {
  static const uint64_t budget = [] {
    long mb = kDefaultTableTextureMb;
    if (const char* text = std::getenv("JIX_TEXTURE_MB")) {
      char* end = nullptr;
      const long asked = std::strtol(text, &end, 10);
      if (end != text && *end == '\0' && asked >= 1 && asked <= 65536)
        mb = asked;
      else
        WriteDebugLog(("JIX_TEXTURE_MB \"" + std::string(text) + "\" is not 1 to 65536; the table's textures may take " +
                       std::to_string(mb) + " MB.\n").c_str());
    }
    return uint64_t(mb) << 20;
  }();
  return budget;
}

uint64_t TableTextureRoom() {
  const uint64_t used = GifTextureBytes + ReJIX::RE::MaterialTextureBytes();
  const uint64_t budget = TableTextureBudget();
  return used < budget ? budget - used : 0;
}

}  // namespace RE
