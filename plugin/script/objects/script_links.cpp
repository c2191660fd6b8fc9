// Connects the script objects' links to the parts below the script that
// carry them out (the host's elements, the physics, the renderer), and the
// renderer's to the script objects, when the library loads.
#include "core/script_bridge.h"
#include "elements/host_object_registry.h"  // SetObjectTexture, FindObjectBody
#include "physics/ball_storage.h"            // CustomBallSettings
#include "render/shadows/ball_shadows.h"
#include "render/router/routed_gl.h"  // SetGameRoom, GameRoomVisible, SetVisibleCabParts
#include "render/shadows/shadows_on_playfield.h"
#include "script/objects/script_objects.h"

namespace {

struct ScriptLinks {
  ScriptLinks() {
    // The renderer releases the script's objects when the game ends.
    ReleaseScriptObjectsLink = DeleteScriptObjects;
    // xJIX's texture members reach the host elements' registry.
    ScriptSetObjectTexture = SetObjectTexture;
    // The root script object switches the balls' speed limit off when it is made.
    ScriptBallSpeedLimit = &CustomBallSettings.speedLimit;
    // xJIX.GameRoom and xJIX.VisibleCabParts.
    ScriptSetGameRoom = RE::SetGameRoom;
    ScriptGameRoom = [] { return RE::GameRoomVisible; };
    ScriptSetVisibleCabParts = RE::SetVisibleCabParts;
    // xJIX's shadow members reach the playfield shadow maps and the ball and
    // flipper shadows.
    ScriptShadows.shadowMap = [](const wchar_t* name, int amount, int passes, float radius, float brightness,
                                 float spotlightRange, float whiteLight, float reflection) {
      g_ShadowsOnPlayfield->AddFromScript(name ? name : L"", amount, passes, radius, brightness, spotlightRange,
                                          whiteLight, reflection);
    };
    ScriptShadows.getRemoveFlippers = [] { return g_ShadowsOnPlayfield->GetRemoveFlippers(); };
    ScriptShadows.setRemoveFlippers = [](bool remove) { g_ShadowsOnPlayfield->SetRemoveFlippers(remove); };
    ScriptShadows.setBallShadows = [](float dark, float soft, float hard, float maxLevel, bool invisible) {
      SetBallShadows(dark, soft, hard, maxLevel, invisible);
    };
    // No name: every flipper. A name that is no body changes nothing, rather
    // than every flipper.
    ScriptShadows.flipperShadow = [](const wchar_t* name, bool enable) {
      const NewtonBody* body = nullptr;
      if (name && *name && !(body = FindObjectBody(name))) return;
      enable ? EnableFlipperShadow(body) : DisableFlipperShadow(body);
    };
  }
};
const ScriptLinks links;

}  // namespace
