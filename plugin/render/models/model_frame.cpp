#include "render/models/model_frame.h"

#include <GL/gl.h>

#include "core/module_globals.h"  // SwapBufferCount

#include "files/fpt_file_reader/table_info.h"  // ScanModelImages
#include "render/balls/ball_textures.h"  // LoadBallTextures, FreeBallTextures
#include "render/models/model_draw.h"     // the model camera and view, the passes, programs
#include "render/models/model_editor.h"
#include "render/models/model_instance.h"
#include "render/models/model_lights.h"
#include "render/models/model_packages.h"
#include "render/models/model_progress.h"
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"       // DrawCustomModelsLast, ModelSurfaceList, the reflection pass
#include "rejix/engine.h"            // ReleaseAll
#include "core/script_flags.h"  // ScriptKnowsJix, ScriptUsesModels

namespace RE {

bool ModelsReady = false;
bool BallTexturesPending = false;
HDC ModelsDeviceContext = nullptr;
int LastModelsFrame = -1;

namespace {
bool ScanImage(const std::string& name, void* data, int size, bool) {
  return LoadModelPackageFromImage(name, data, size);
}
}  // namespace

void InitModelShaders() {
  LoadModelPrograms();
  DrawCustomModelsLast = false;
  ModelSurfaceList = -1;
  BonesInUse = 0;
  CreateSharedModelParams();
  EditorModelsChanged = true;
  EditorValues.object = 0;
  EditorShownObject = -1;
}

int CustomModelsFrame(HDC deviceContext) {
  ModelsDeviceContext = deviceContext;
  if (BallTexturesPending) {
    LoadBallTextures();
    BallTexturesPending = false;
  }
  // CustomModelsEnabled and ModelPackagesEnabled, as the script text set them.
  if (!ScriptKnowsJix) return 0;
  if (!ModelsReady) {
    if (!ScriptUsesModels) return 0;  // commands stay queued (bounded)
    StartModelClock();
    CaptureProgressBackground();
    ShowProgressText("Preparation");
    InitModelShaders();
    ShowProgressText("Seaching for models");
    SetLight(GL_LIGHT0, kBindLightUniforms, nullptr);
    TableInfo::GetServices().model_package_loader = ScanImage;
    TableInfo::ScanModelImages();
    ShowProgressText("Done.");
    ModelsReady = true;
  }
  SendModelToneMap();
  ExecuteModelCommands();
  return 0;
}

namespace {
// Models drawn at a chosen point rather than at the first material call.
bool DrawnElsewhere() { return DrawCustomModelsLast || ModelSurfaceList != -1; }
}  // namespace

void DrawModels(const TextureMaterial*) {
  if (SwapBufferCount != LastModelsFrame) {
    // The first material call of a frame.
    LastModelsFrame = SwapBufferCount;
    const double none[3] = {0, 0, 0};
    SetModelCamera(false, none);
    MakeModelView();
    UpdateModelAnimations();
    if (!ReflectionPassOpen && !DrawnElsewhere()) DrawModelsNow();
    return;
  }
  if (!ReflectionDrawn) return;
  // The host's reflection pass has just ended with the reflected models.
  ReflectionDrawn = false;
  const bool blend = GlStateCache::State.blend, stencil = GlStateCache::State.stencilTest;
  if (blend) glDisable(GL_BLEND);
  if (stencil) glDisable(GL_STENCIL_TEST);
  if (!DrawnElsewhere()) DrawModelsNow();
  if (blend) glEnable(GL_BLEND);
  if (stencil) glEnable(GL_STENCIL_TEST);
}

void DrawModelsInHostState() {
  if (!DrawnElsewhere()) return;
  const GlStateCache::Record& s = GlStateCache::State;
  const bool blend = s.blend, stencil = s.stencilTest, depth = s.depthTest;
  const uint32_t mask = s.colorMask;
  if (blend) glDisable(GL_BLEND);
  if (stencil) glDisable(GL_STENCIL_TEST);
  if (mask != 15u) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  DrawModelsNow();
  glColorMask(mask & 8 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
              mask & 1 ? GL_TRUE : GL_FALSE);
  if (blend) glEnable(GL_BLEND);
  if (stencil) glEnable(GL_STENCIL_TEST);
  if (depth)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
}

void ArmCustomModelsFirstFrame() {
  BallTexturesPending = true;
  DrawListNeedsSort = true;
  CurrentBoneBlock = 0;
}

void ReleaseCustomModels() {
  BallTexturesPending = false;
  FreeBallTextures();
  // The instances' parameters and mesh copies go before the library frees
  // the models they came from.
  ReleaseModelInstances();
  ReleaseSharedModelParams();
  ReJIX::RE::ReleaseAll();
  ForgetModelDrawState();  // slot offsets and bindings were the library's
  ResetLightMirror();  // its addresses were the library's
  ModelsReady = false;
  ClearModelPackages();
  ReleaseProgressScreen();
}

}  // namespace RE
