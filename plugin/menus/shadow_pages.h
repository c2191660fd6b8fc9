// The Shadow Maps and Custom Models pages: the hooks and Enter callbacks of
// the Shadow Maps page (the light being edited is g_LightList.working, the
// Map line's choice menus::shadowLightIndex), and the Custom Models page's
// switch values.
#pragma once
#include <cstdint>

namespace menus {

// What the edited light is: ambient; flasher or bulb; bulb; any of them.
bool IsAmbientLight(int32_t ownId, int32_t selectedId);
bool IsFlasherOrBulbLight(int32_t ownId, int32_t selectedId);
bool IsBulbLight(int32_t ownId, int32_t selectedId);
bool HasLightKind(int32_t ownId, int32_t selectedId);
// The selected light has a map and its edits differ from it (or not).
bool ShadowRowChangedShown(int32_t ownId, int32_t selectedId);
bool ShadowRowUnchangedShown(int32_t ownId, int32_t selectedId);
// Whether the edited light has no map; Shift+Insert on the Map line adds
// one, Shift+Delete deletes it. ShadowMapPresent: the negation.
bool ShadowMapMissing(int32_t ownId, int32_t selectedId);
bool ShadowMapPresent(int32_t ownId, int32_t selectedId);
bool HasShadowLights(int32_t ownId, int32_t selectedId);
// Title hook, every frame: Ctrl+C copies the lights' script, the flipper
// setting is kept, the edits are clamped and applied live (or, after a new
// choice, the old light's values put back and the new one loaded).
bool ShadowMapsPageHook(int32_t ownId, int32_t selectedId);
// Enter callbacks: rebuild the map where a value that shapes it changed and
// store the edits; add or delete the light's map; save the maps.
void UpdateShadowMap(int32_t key);
void AddShadowMap(int32_t key);
void DeleteShadowMap(int32_t key);
void OnSaveShadowsTga(int32_t key);
void OnSaveLightTga(int32_t key);

// The Custom Models page's on/off lines (0 false, 1 true), kept in step
// with the model editor's working values by the page's title hook.
extern int32_t customModelZ2Y;
extern int32_t customModelReflection;
extern int32_t customModelVisible;
// Title hook of the Custom Models page, every frame.
bool CustomModelsPageHook();

}  // namespace menus
