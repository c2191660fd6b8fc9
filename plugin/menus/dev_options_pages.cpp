/*
 * Builds the DEV options and JIX Textures pages during static initialisation and runs the texture
 * editor behind the second. The editor's value lines are bound to one working material, and the
 * title hook moves data between it and the renderer's records. When the selection changes, the
 * hook loads the chosen record; on later frames with the same selection it writes the working copy
 * back. Opening the page resets the selection so that the next hook call loads afresh. The choice
 * texts follow the renderer's list, which may appear or change after the pages are built.
 */
#include "menus/dev_options_pages.h"

#include <windows.h>

#include <string>
#include <vector>

#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "menus/camera_pages.h"  // OnDesktopAnimOpen
#include "menus/dev_pages.h"
#include "menus/later_pages.h"
#include "menus/lights_pages.h"  // OnOpenShadowMaps
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "render/router/draw_choice.h"  // RE::DevDrawMode, RE::DevDrawCalls
#include "render/router/routed_gl.h"    // RE::CleanDraw, RE::RouterFrameStats
#include "script/objects/script_export.h"
#include "settings/arcade_mode.h"
#include "settings/reality_settings.h"
#include "tracking/tracking_links.h"  // IsPluginViewActive

namespace hud {
// Both sizes equal the number of lines streamed into the pages below, the closing Last() included.
// Adding or removing a line means changing the size as well.
CMenuBase* devOptionsPage[23];
CMenuBase* texturesPage[17];
}  // namespace hud

namespace menus {

// The Textures page binds its lines to these fields once, so another texture is shown by copying
// its values in, not by pointing the lines elsewhere.
RE::TextureMaterial textureMaterialEdit;

// Returns a reference because the texture line stores its address and OnTexturesOpen assigns
// through it.
int32_t& TextureSelection() { return RE::TextureMenu.value; }

namespace {

using namespace items;

// The selection the page hook saw last; -1 makes it load the material anew.
int32_t lastTextureSelection = -1;

// The texture line, and the choice texts it points into (kept to the
// renderer's list by the page hook).
hud::CMenuSwitchMenu* textureLine = nullptr;
// The strings own the text and the pointer list refers into them. The two must be rebuilt
// together, or the menu line would read freed text.
std::vector<std::string> textureChoiceNames;
std::vector<const char*> textureChoices;

// The texture's material record behind a list entry; null for "none" and
// for an entry or a texture id outside the tables.
RE::TextureMaterial* SelectedRecord(int32_t selection) {
  // Entry 0 is "none", so valid entries start at 1. The list position is first turned into a
  // texture id, then that id is checked against the material table, as the two tables can differ
  // in length. The pointer is fetched anew on each call and not kept, so a resized table leaves
  // none behind.
  if (selection < 1 || std::size_t(selection) >= RE::TextureMenu.ids.size()) return nullptr;
  const int id = RE::TextureMenu.ids[std::size_t(selection)];
  if (id < 0 || std::size_t(id) >= RE::TextureMaterials.size()) return nullptr;
  return &RE::TextureMaterials[std::size_t(id)];
}

void SyncTextureChoices() {
  // Until the renderer builds its list the line offers "none" alone.
  static const std::vector<std::string> kNoneOnly{"none"};
  const std::vector<std::string>& names = RE::TextureMenu.names.empty() ? kNoneOnly : RE::TextureMenu.names;
  // Comparing the names themselves catches a rebuilt list of equal length. When nothing changed,
  // the line keeps its present pointers.
  if (names == textureChoiceNames && textureLine->choices) return;
  textureChoiceNames = names;
  textureChoices.clear();
  for (const std::string& n : textureChoiceNames) textureChoices.push_back(n.c_str());
  // Must come last: only now are the strings and the pointer array complete, and the line keeps
  // using that array.
  textureLine->SetChoices(textureChoices.data(), int(textureChoices.size()));
}

// Copies nothing for "none" or an entry beyond the list. An empty script or a failed clipboard
// call shows no message.
void CopySelectedTextureScript() {
  const int32_t selection = TextureSelection();
  if (selection < 1 || std::size_t(selection) >= RE::TextureMenu.ids.size()) return;
  const int id = RE::TextureMenu.ids[std::size_t(selection)];
  const std::string text = script::BuildTextureScript(id);
  if (!text.empty() && hud::CopyTextToClipboard(text.c_str()))
    hud::PushMessage(540, 300, 3.0f, true, 3000, "#c0f0#CLIPBOARD: xJIX.GetTexture...#m0#");
}

const char* kDrawModes[] = {"ordinary", "grey", "normals", "grey+normals"};
// The names the Options and Addons lines give the same states.
const char* kRendererModes[] = {"forbidden", "allowed", "on by default"};
const char* kOffOn[] = {"off", "on"};


// A first list for building the texture line, replaced when the page hook first runs.
const char* kNone[] = {"none"};

constexpr const char* kBackTop = "\\0#-7\\back to previous menu#m350#";
constexpr const char* kBackLow = "\\-7\\back to previous menu#m350#";
constexpr const char* kAnimHelp = "Create camera animation (for script)";

struct Pages {
  Pages() {
    Fill(hud::devOptionsPage)
        << Info("DEV options#m350#") << Back(kBackTop) << Info("")
        << Choice("#-Draw mode:#r165##+ #cfff#%s", &RE::DevDrawMode, kDrawModes, true,
                  "Works only with New Renderer")
        << Choice("#-New Renderer state:#r165##+ #cfff#%s", &LiveReality.rendererState, kRendererModes, true)
        << Link("\\-7\\JIX Textures#m350#", hud::texturesPage, "Old JIX Special Textures: Normal Maps, Height Maps ...",
                nullptr, OnTexturesOpen)
        << Link("Mini-Playfield#m350#", hud::miniPlayfieldPage, "Mini-Playfield setup helper for table-devs.")
        << Link("Magnetic fields#m350#", hud::magneticFieldsPage, "Magnetic field setup helper for table-devs.")
        << Link("Physics Tweaks#m350#", hud::physicsTweaksPage, "Physics Tweaks.")
        << Link("Desktop Camera Animation#m350#", hud::desktopCameraAnimPage, kAnimHelp, IsDesktopCameraMode,
                OnDesktopAnimOpen)
        << Link("Cabinet Camera Animation#m350#", hud::cabinetCameraAnimPage, kAnimHelp, IsCabinetCameraMode)
        << Link("Shadow Maps#m350#", hud::shadowMapsPage, nullptr, nullptr, OnOpenShadowMaps)
        << Link("Custom Models#m350#", hud::customModelsPage)
        << Link("STATS#m350#", hud::statsPage, "Draw calls and state changes of the New Renderer's last frame")
        << Link("Reflections#m350#", hud::reflectionsPage, "Turn the New Renderer's reflections")
        << Link("Draw mode#m350#", hud::devDrawModePage, "Works only with New Renderer") << Back(kBackLow)
        // The renderer's previous frame: its GLSL program changes alone.
        << new hud::CMenuPoint("#-GLSL program changes:#r225##+ #cfff#%.0f", &RE::RouterFrameStats[3], nullptr,
                               nullptr, nullptr, nullptr)
        << Choice("#-Use OneShader:#r165##+ #cfff#%s", &LiveReality.useOneShader, kOffOn, true)
        << Back("\\-7\\TESTING#m350#")
        << Choice("#-DrawCalls:#r165##+ #cfff#%s", &RE::DevDrawCalls, kOffOn, true)
        << Choice("#-CleanDraw:#r165##+ #cfff#%s", &RE::CleanDraw, kOffOn, true) << Last();

    RE::TextureMaterial& m = textureMaterialEdit;
    // The cast is unchecked and relies on Choice creating a CMenuSwitchMenu. The derived type is
    // needed later for SetChoices.
    auto* texture = static_cast<hud::CMenuSwitchMenu*>(
        Choice("#-!texture =#r165##+ #cfff#%s", &TextureSelection(), kNone, true, "Select Texture"));
    textureLine = texture;
    Fill(hud::texturesPage)
        << Info("JIX Textures#m350#", TexturesPageHook) << Back(kBackTop) << Info("#c777##-Height Map#m350#")
        << texture << Number("#-heightMap_scale =#r165##+ #cfff#%.3f#r65#", &m.heightMap_scale, 0.001, 0.05)
        << Number("#-heightMap_bias =#r165##+ #cfff#%.3f#r65#", &m.heightMap_bias, 0.001, 0.05)
        << Number("#-shininess =#r165##+ #cfff#%.2f#r65#", &m.shininess, 0.01, 0.5)
        << Number("#-specularLevel =#r165##+ #cfff#%.2f#r65#", &m.specularLevel, 0.01, 0.5)
        << Number("#-specularBalance =#r165##+ #cfff#%.2f#r65#", &m.specularBalance, 0.01, 0.5)
        << Number("#-specularColorRed =#r165##+ #cfff#%.3f#r65#", &m.specularColorRed, 0.01, 0.5)
        << Number("#-specularColorGreen =#r165##+ #cfff#%.3f#r65#", &m.specularColorGreen, 0.01, 0.5)
        << Number("#-specularColorBlue =#r165##+ #cfff#%.3f#r65#", &m.specularColorBlue, 0.01, 0.5)
        << Number("#-normalMapScale =#r165##+ #cfff#%.2f#r65#", &m.normalMapScale, 0.01, 0.1)
        << Number("#-brightness =#r165##+ #cfff#%.2f#r65#", &m.colorScale, 0.01, 0.1, nullptr, nullptr, 'f')
        << new hud::CMenu4F("#-color =#r40##+ | #-R#+:#-#.%.3f#r55##+ | #-G#+:#-#.%.3f#r55##+ | "
                            "#-B#+:#-#.%.3f#r55##+ |",
                            m.color, 0.0, 10.0, 0.005, 0.01, nullptr, nullptr)
        << Back(kBackLow) << Last();
  }
} g_pages;

}  // namespace

void OnTexturesOpen(int32_t) {
  TextureSelection() = 0;
  // No list entry is -1, so the next hook call sees a change even if "none" was selected before,
  // and puts the default values into the working copy.
  lastTextureSelection = -1;
}

bool TexturesPageHook() {
  // Runs before the selection is used, so the line's choices match the renderer's list for this
  // frame.
  SyncTextureChoices();
  const bool ctrl = (static_cast<uint16_t>(GetAsyncKeyState(VK_CONTROL)) & 0x8000) != 0;
  if (ctrl && KeyPollEvent('C')) CopySelectedTextureScript();

  const int32_t selection = TextureSelection();
  if (selection == lastTextureSelection) {
    // Edits show at once on the selected texture; "none" takes none, and an
    // entry beyond the tables writes nowhere.
    if (RE::TextureMaterial* record = SelectedRecord(selection)) *record = textureMaterialEdit;
    return true;
  }
  // A frame that changes the selection only loads. Going from entry 2 to 3, this frame reads
  // record 3 and the next one starts writing to it; writing at once would put entry 2's values
  // into record 3.
  lastTextureSelection = selection;
  if (selection == 0) {
    static const RE::TextureMaterial kDefault;
    textureMaterialEdit = kDefault;
  } else if (const RE::TextureMaterial* record = SelectedRecord(selection)) {
    // If the entry has no record, the working copy keeps its former values, and the write-back
    // above skips it too.
    textureMaterialEdit = *record;
  }
  return true;
}

// Both conditions share the plug-in test and differ only in arcade mode, so they are never true
// together.
bool IsDesktopCameraMode() { return !tracking::IsPluginViewActive() && !IsArcadeMode(); }
bool IsCabinetCameraMode() { return !tracking::IsPluginViewActive() && IsArcadeMode(); }

}  // namespace menus
