// The playfield shadow maps: one 8-bit grey layer per light over the whole
// playfield (255 lit, lower in shadow), made on the GPU from the host's
// static geometry captured in one frame, kept in a 2D-array texture the
// playfield program reads. One instance, reached through ShadowsOnPlayfield;
// everything runs on the host's drawing thread.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/shadows/shadow_math.h"

namespace RE {
class CFpScriptObject;
class ShaderProgram;
// The renderer's links: one list draw offered to the capture (model
// transform, list; true when it is the playfield, drawn with the shadow
// program), that program's shadow uniforms after its Apply, and the host's
// light calls.
bool ShadowsCaptureDraw(const float* modelTop, GLuint list);
void ShadowsUploadUniforms(ShaderProgram& program);
void ShadowLightPosition(unsigned int light, unsigned int pname, const float* params);
}
namespace Assimp {
class IOSystem;
}

// One candidate light of the light editor, and the row type of
// GetLightRow/SetLightRow.
struct LightListEntry {
  int32_t lightIndex = -1;
  int32_t kind = 0;  // 257/258/259 without a light, 1/2/3 with one, 0xFFFF placeholder
  std::string label;
  std::wstring name;
  int32_t amount = 0, passes = 0;
  float radius = 0, coneAngle = 0, height = 0, brightness = 0, spotlightRange = 0, whiteLight = 0,
        reflection = 0;
  void* hostObject = nullptr;
};

struct ShadowLightSample {
  std::wstring name;
  RE::CFpScriptObject* host = nullptr;
  float radius = 0;
  float position[3] = {0, 600, 500};
  float coneAngle = 0;
  int32_t modelList = 0;
  float modelTranslation[3] = {0, 0, 0};
  int32_t ownFirst = 0, ownEnd = -1;  // (0, -1): not searched yet
};

enum ShadowLightType : int32_t { kLightNone = 0, kLightAmbient = 1, kLightFlasher = 2, kLightBulb = 3 };

struct ShadowLight {
  std::vector<ShadowLightSample> samples;
  int32_t amount = 0, passes = 0;
  float position[3] = {0, 0, 0};
  float spotlightRange = 0, whiteLight = 0, brightness = 0, reflection = 0;
  int32_t type = kLightNone;

  void AddSample(const std::wstring& name, float radius);
  void ApplyDefaults();
};

inline const wchar_t* const kAmbientLightName = L"Ambient light";
// The label prefix of a light type (1..3), as the editor shows it.
const char* LightLabelPrefix(int type);
// Wide name cut to its low bytes.
std::string NarrowName(const std::wstring& name);

class IShadowsOnPlayfield {
 public:
  virtual void Init() = 0;
  virtual void Release() = 0;
  virtual void Tick() = 0;
  virtual bool CaptureDraw(const float matrix[16], int listId) = 0;
  virtual int AddFlasherLight(const std::wstring& name, int index) = 0;
  virtual int AddBulbLight(const std::wstring& name, int index) = 0;
  virtual void AddFlipper(int listId, const float position[3]) = 0;
  virtual int AddAmbientLight() = 0;
  virtual int SetLightPosition(int light, int pname, const float* params) = 0;
  virtual void BuildLight(int index) = 0;
  virtual void UploadUniforms(GLuint program) = 0;
  virtual int GetLightCount() = 0;
  virtual int GetLightRow(LightListEntry* out, int index) = 0;
  virtual int SetLightRow(const LightListEntry* row) = 0;
  virtual void DeleteLight(int index) = 0;
  virtual void SaveCache() = 0;
  virtual void AddFromScript(const std::wstring& name, int amount, int passes, float radius, float brightness,
                             float spotlightRange, float whiteLight, float reflection) = 0;
  virtual void ExportTga() = 0;
  virtual void ExportLightTga(int index) = 0;
  virtual void SetPreviewIndex(int index) = 0;
  virtual void SetRemoveFlippers(bool remove) = 0;
  virtual bool GetRemoveFlippers() = 0;

 protected:
  ~IShadowsOnPlayfield() = default;
};

class ShadowsOnPlayfield_t final : public IShadowsOnPlayfield {
 public:
  static constexpr int kMapWidth = 1024, kMapHeight = 2048;
  static constexpr std::size_t kLayerBytes = std::size_t(kMapWidth) * kMapHeight;

  ShadowsOnPlayfield_t();
  void Init() override;
  void Release() override;
  void Tick() override;
  bool CaptureDraw(const float matrix[16], int listId) override;
  int AddFlasherLight(const std::wstring& name, int index) override;
  int AddBulbLight(const std::wstring& name, int index) override;
  void AddFlipper(int listId, const float position[3]) override;
  int AddAmbientLight() override;
  int SetLightPosition(int light, int pname, const float* params) override;
  void BuildLight(int index) override;
  void UploadUniforms(GLuint program) override;
  int GetLightCount() override;
  int GetLightRow(LightListEntry* out, int index) override;
  int SetLightRow(const LightListEntry* row) override;
  void DeleteLight(int index) override;
  void SaveCache() override;
  void AddFromScript(const std::wstring& name, int amount, int passes, float radius, float brightness,
                     float spotlightRange, float whiteLight, float reflection) override;
  void ExportTga() override;
  void ExportLightTga(int index) override;
  void SetPreviewIndex(int index) override;
  void SetRemoveFlippers(bool remove) override;
  bool GetRemoveFlippers() override;

  // Map computation.
  void BuildMaps(int index, bool debug);
  bool CreateLayerArray(const uint8_t* buffer, int layers, std::size_t stride, int count);
  void GrowLayerArray(int n);
  void ReadLayer(uint8_t* buffer, int layer);
  std::vector<uint8_t> ReadAllLayers();
  // Cache and export.
  bool LoadOrBuild();
  bool LoadZip(Assimp::IOSystem* zip);
  bool SaveZip(const char* path);
  bool LoadCacheFile();
  // The cache file's path ("" when the table has no name).
  std::string CachePath() const;

  // What the tests and the menus read.
  const std::vector<ShadowLight>& Lights() const { return lights_; }
  std::vector<ShadowLight>& MutableLights() { return lights_; }
  GLuint MapArray() const { return mapArray_; }
  int LayerCount() const { return layerCount_; }
  bool LoadedFromCache() const { return loadedFromCache_; }
  int CapturedDrawCount() const { return int(casterDraws_.size()); }
  const std::vector<shadows::ShadowCasterDraw>& CasterDrawList() const { return casterDrawList_; }
  const std::vector<shadows::ShadowFlipperEntry>& Flippers() const { return flippers_; }
  uint32_t FlipperIndexEnd() const { return flipperIndexEnd_; }
  uint32_t CasterIndexCount() const { return casterIndexCount_; }
  bool Capturing() const { return capture_; }
  // Casts drawn since Init (for the benchmark and tests).
  uint64_t CastCount() const { return casts_; }
  // The layers the bulbs of the last UploadUniforms used, in order.
  int LastBulbCount() const { return lastBulbCount_; }
  const int* LastShadowMapEntries() const { return lastShadowMaps_; }

 private:
  void BeginMapPass();
  void EndMapPass();
  void BuildLightSamples(int index);
  void AccumulateSample(ShadowLightSample& sample, int amount, int passes, int layer, float coneAngle);
  void CastFromPoint(const ShadowLightSample& sample, const float p[3], float fraction, float coneAngle);
  void DrawCasters(float fraction, int32_t ownFirst, int32_t ownEnd);
  void BuildCasterMesh();
  void BlendIntoLayer(float weight, int layer);
  void DeleteCasterMesh();
  void ClearSurface(bool colour);
  shadows::TableSize Table() const;

  std::vector<shadows::ShadowWeightRange> weightRanges_;
  uint32_t flipperIndexEnd_ = 0;
  GLuint fbo_ = 0, colour_ = 0, depthStencil_ = 0;
  GLuint previewProgram_ = 0, blendProgram_ = 0, castProgram_ = 0;
  GLint previewMvp_ = -1, previewLayer_ = -1, blendLayer_ = -1;
  GLint castP_ = -1, castLdir_ = -1, castLsrc_ = -1, castLev_ = -1, castClipMin_ = -1, castClipMax_ = -1;
  GLuint mapArray_ = 0;
  int layerCount_ = 0;
  GLuint quadArray_ = 0, quadBuffer_ = 0, quadIndices_ = 0;
  float glLightPosition_[8][3] = {};
  int noLayer_ = -1;
  bool capture_ = false, loadPending_ = false;
  int frameCounter_ = 0;
  int previewIndex_ = -1;
  struct SavedPass {
    GLint viewport[4];
    GLint scissor[4];
    GLint blend[6];
    GLint stencilFunc, stencilRef, stencilValueMask, stencilWriteMask, stencilFail, stencilZFail, stencilZPass;
    GLfloat clearColour[4];
    GLboolean colourMask[4];
    GLboolean blendOn, stencilOn, depthOn, cullOn, scissorOn;
    GLint framebuffer;
    GLint program;
    GLint vertexArray;
  } saved_{};
  std::vector<ShadowLight> lights_;
  std::vector<shadows::ShadowCasterDraw> casterDraws_;
  std::vector<shadows::ShadowCasterDraw> casterDrawList_;
  std::vector<shadows::ShadowFlipperEntry> flippers_;
  int mapWidth_ = kMapWidth, mapHeight_ = kMapHeight;
  bool loadedFromCache_ = false;
  GLuint casterArray_ = 0, casterBuffer_ = 0, casterIndexBuffer_ = 0;
  uint32_t casterIndexCount_ = 0;
  bool casterMeshBuilt_ = false;
  uint64_t casts_ = 0;
  int lastBulbCount_ = 0;
  int lastShadowMaps_[30] = {};
};

// The one instance.
extern ShadowsOnPlayfield_t* const g_ShadowsOnPlayfield;

// Values the menus and the script set.
namespace shadows {
extern int ToggleKey;             // the shadows on/off key, -1 none
extern bool ShadowSwitch;         // on when the library loads
extern float PlaneOffset;         // the shadow menu's plane offset
extern int FlushBatch;            // casts between waits for the GPU
// Once a frame, after the key poll: an event of the on/off key switches the
// maps off or back on (the frame hub's Tick runs it).
void PollToggleKey();
}  // namespace shadows

// The frame hub's calls.
namespace ShadowsOnPlayfield {
void Init();
void Tick();
void Release();
void AddFlipper(int listId, const float position[3]);
}  // namespace ShadowsOnPlayfield
