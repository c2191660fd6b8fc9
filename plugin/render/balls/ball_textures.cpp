// Ball styles by texture name and the ball texture packs (see ball_textures.h).
#include "render/balls/ball_textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/config_path.h"
#include "core/debug_log.h"
#include "core/hub_state.h"
#include "physics/ball_styles.h"
#include "render/models/model_lights.h"
#include "render/models/model_progress.h"
#include "render/router/texture_material.h"
#include "rejix/texture.h"
#include "rejix/tools.h"
#include "settings/settings.h"
#include "windows.h"

namespace RE {

// Resolves ball image names to texture indices for the script's ball styles, and keeps the loaded
// zip packs with the one chosen. Script calls are logged, their names looked up, and the result
// handed to ballstyles. For the packs, loading fills g_packs and then looks for the stored name;
// selecting a pack updates g_selected, the default style's textures and the stored name together,
// so these three should change only through Select. Freeing empties the list but keeps the stored
// name, which lets the next load find the same pack.
int BallTextureByName(const std::string& name) { return name.empty() ? -1 : FindTextureIndex(name); }

}  // namespace RE

namespace {

// The output follows the slot order (room reflection, playfield reflection, dirt), not the
// parameter order, where dirt comes first. A null name counts as empty and gives -1.
void TexturesByName(const char* dirt, const char* reflection, const char* reflectionInPlayfield, int out[3]) {
  out[0] = RE::BallTextureByName(reflection ? reflection : "");
  out[1] = RE::BallTextureByName(reflectionInPlayfield ? reflectionInPlayfield : "");
  out[2] = RE::BallTextureByName(dirt ? dirt : "");
}

}  // namespace

bool BallColourInRange(int red, int green, int blue, const char* who) {
  for (int c : {red, green, blue})
    if (c < 0 || c > 255) {
      // Only the first bad component is reported: 255, 300, -1 names 300 and stops.
      JIX_hudDebugLong("%s: colour component %d is outside 0 to 255; the ball is left as it was.\n", who, c);
      return false;
    }
  return true;
}

void DefineCustomBallStyle(int marker, int style, int red, int green, int blue, const char* dirt,
                           const char* reflection, const char* reflectionInPlayfield) {
  char line[400];
  // Each name is cut to 100 characters so that the line fits: 300 for the names and at most 92 for
  // the rest, under the 400 of the buffer. Only the recorded line is cut; the lookup below uses
  // the full names.
  std::snprintf(line, sizeof line, "DefineCustomBallStyle(%d, %d, %d, %d, %d, %.100s, %.100s, %.100s)", marker,
                style, red, green, blue, dirt ? dirt : "", reflection ? reflection : "",
                reflectionInPlayfield ? reflectionInPlayfield : "");
  hub::RecordStep(line);
  int textures[3];
  TexturesByName(dirt, reflection, reflectionInPlayfield, textures);
  ballstyles::Define(marker, style, red, green, blue, textures);
}

void UpdateCustomBallStyle(int style, int red, int green, int blue, const char* dirt, const char* reflection,
                           const char* reflectionInPlayfield) {
  char line[400];
  std::snprintf(line, sizeof line, "UpdateCustomBallStyle(%d, %d, %d, %d, %.100s, %.100s, %.100s)", style, red,
                green, blue, dirt ? dirt : "", reflection ? reflection : "",
                reflectionInPlayfield ? reflectionInPlayfield : "");
  hub::RecordStep(line);
  int textures[3];
  TexturesByName(dirt, reflection, reflectionInPlayfield, textures);
  ballstyles::Update(style, red, green, blue, textures);
}

// ---- the packs

namespace {

struct BallTexturePack {
  std::string name;
  std::string label = "imported";
  std::unique_ptr<ReJIX::RE::Texture2D> textures[3];
};

// Grows only by appending and is otherwise cleared whole, so an index in g_selected stays valid
// until FreeBallTextures.
std::vector<std::unique_ptr<BallTexturePack>> g_packs;
int g_selected = -1;  // index into g_packs, -1 none

// The members of a pack, per slot.
constexpr const char* kMembers[3] = {"BMP/269.BMP", "BMP/334.BMP", "BMP/452.BMP"};

char* StoredName() { return LiveSettings.ballTexture; }

void StoreName(const std::string& name) {
  // One byte is kept back for the terminator, as the setting is a fixed array.
  const std::size_t n = std::min(name.size(), sizeof LiveSettings.ballTexture - 1);
  std::memcpy(StoredName(), name.data(), n);
  StoredName()[n] = 0;
}

// Only the pack index is checked here; the slot must already be 0 to 2.
unsigned PackTexture(int pack, int slot) {
  if (pack < 0 || pack >= int(g_packs.size())) return 0;
  const ReJIX::RE::Texture2D* t = g_packs[std::size_t(pack)]->textures[slot].get();
  return t ? t->id : 0;
}

// The default style shows pack `pack`'s textures (-1: the host's).
void ShowPack(int pack) {
  CustomBallStyle* d = ballstyles::Find(-1);
  for (int i = 0; i < 3; ++i) d->textures[i] = pack >= 0 ? int(PackTexture(pack, i)) : -1;
}

// Takes -1 or a valid index. -1 hands the default style back to the host's textures and empties
// the stored name.
void Select(int pack) {
  g_selected = pack;
  ShowPack(pack);
  StoreName(pack >= 0 ? g_packs[std::size_t(pack)]->name : std::string());
}

std::string PackName(const std::string& path) {
  // The folder goes first, so a dot in a folder name is not taken for the extension. Only the last
  // dot of the file name counts: "balls\red.v2.zip" gives "red.v2".
  const std::size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void LoadBallTexturePack(const std::string& path) {
  auto pack = std::make_unique<BallTexturePack>();
  pack->name = PackName(path);
  // Every slot gets its texture object before the zip is opened, so the loading loop can use them
  // without a null check.
  for (auto& t : pack->textures) t = std::make_unique<ReJIX::RE::Texture2D>(nullptr, 3);
  const std::string progress = "Loading ball: " + pack->name;
  RE::ShowProgressText(progress.c_str());
  Assimp::IOSystem* zip = ReJIX::Tools::GetZipHandler(path.c_str(), 0, "rb");
  bool any = false;
  if (zip) {
    // One bitmap that loads (result 0) is enough to keep the pack. The zip handler is released
    // only after the loop because each slot reads through it.
    for (int slot = 2; slot >= 0; --slot)
      if (pack->textures[slot]->LoadTexture(kMembers[slot], zip) == 0) any = true;
    ReJIX::Tools::ReleaseZipHandler(zip);
  }
  // A pack with no bitmap loaded is destroyed on return and never takes up a place in the
  // next/previous cycle.
  if (any) g_packs.push_back(std::move(pack));
}

}  // namespace

// Packs are appended to g_packs, so FreeBallTextures must run between two loads or every pack
// would be listed twice.
void LoadBallTextures() {
  ballstyles::SetPendingStyle(-1);
  ballstyles::ResetDefaultStyle();
  char folder[4096];
  std::vector<std::string> files;
  if (LibraryFolderOf(nullptr, folder, sizeof folder)) {
    const std::string dir = std::string(folder) + "\\balls\\";
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((dir + "*.zip").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      // FindFirstFileA has already delivered the first match, hence the test at the end of the
      // loop. Names are gathered before any pack is loaded, so the progress screen appears only
      // when there is something to load.
      do {
        // Copies a desktop's file manager leaves beside the real file.
        if (std::strncmp(found.cFileName, "._", 2) != 0) files.push_back(dir + found.cFileName);
      } while (FindNextFileA(find, &found));
      FindClose(find);
    }
  }
  if (!files.empty()) {
    RE::CaptureProgressBackground();
    RE::ShowProgressText("Loading balls textures");
    RE::SetLight(GL_LIGHT0, RE::kBindLightUniforms, nullptr);
    for (const std::string& f : files) LoadBallTexturePack(f);
    RE::ShowProgressText("Done.");
  }
  if (StoredName()[0]) SelectBallTextureByName();
}

void FreeBallTextures() {
  g_packs.clear();
  g_selected = -1;
  ballstyles::SetPendingStyle(-1);
}

bool SelectBallTextureByName() {
  // The length is bounded by the array, so a stored name without a terminator is not read past its
  // end.
  const std::string wanted(StoredName(), strnlen(StoredName(), sizeof LiveSettings.ballTexture));
  for (std::size_t i = 0; i < g_packs.size(); ++i)
    if (g_packs[i]->name == wanted) {
      Select(int(i));
      return true;
    }
  ShowPack(g_selected);
  g_selected = -1;
  StoreName(std::string());
  return false;
}

void SelectNextBallTexture() {
  if (g_packs.empty()) return;
  // With three packs the index runs -1, 0, 1, 2 and back to -1.
  Select(g_selected + 1 < int(g_packs.size()) ? g_selected + 1 : -1);
}

void SelectPrevBallTexture() {
  if (g_packs.empty()) return;
  Select(g_selected < 0 ? int(g_packs.size()) - 1 : g_selected - 1);
}

// The pointer belongs to the pack and is dead after FreeBallTextures; copy the text to keep it
// longer.
const char* SelectedBallTextureName() {
  return g_selected >= 0 ? g_packs[std::size_t(g_selected)]->name.c_str() : "";
}

int BallTexturePackCount() { return int(g_packs.size()); }

unsigned SelectedBallTexture(int slot) { return slot >= 0 && slot < 3 ? PackTexture(g_selected, slot) : 0; }
