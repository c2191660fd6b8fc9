#include "render/model_frame.h"

#include "files/fpt_file_reader/table_info.h"  // ScanModelImages
#include "physics/physics_pending.h"           // LoadBallTextures, FreeBallTextures
#include "render/model_editor.h"
#include "render/model_instance.h"
#include "render/model_packages.h"
#include "render/render_pending.h"  // progress screen, model programs, light binding
#include "render/routed_gl.h"       // DrawCustomModelsLast, ModelSurfaceList
#include "rejix/engine.h"            // ReleaseAll
#include "script/script_engine.h"    // ScriptKnowsJix, ScriptUsesModels

namespace RE {

bool ModelsReady = false;
bool BallTexturesPending = false;
HDC ModelsDeviceContext = nullptr;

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
    BindModelLightUniforms();
    TableInfo::GetServices().model_package_loader = ScanImage;
    TableInfo::ScanModelImages();
    ShowProgressText("Done.");
    ModelsReady = true;
  }
  ExecuteModelCommands();
  return 0;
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
  ModelsReady = false;
  ClearModelPackages();
  ReleaseProgressScreen();
}

}  // namespace RE
