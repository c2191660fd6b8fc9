// Custom model instances: placements of a package's model with their own
// transform, base matrix, part colours, visibility and animation state; the
// registry that names them, the loaded packages they are made from, the
// table of host textures that REPLACE and REMOVE took, and the executor of
// the queued model commands. Everything here runs on the host's thread.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rejix/draw.h"
#include "rejix/model.h"
#include "rejix/shaders.h"

namespace RE {

using ReJIX::RE::Animation;
using ReJIX::RE::MeshToDraw;
using ReJIX::RE::Model;
using ReJIX::RE::ParamsToDraw;
using UniformBlock = ReJIX::RE::ShaderManager::uniformBufferObject;

class GifTex;
struct ModelCommand;

// ---- model clock -----------------------------------------------------------------
// Seconds since the origin taken at the first-time set-up of custom models.
double ModelClockNow();
void StartModelClock();

// ---- packages --------------------------------------------------------------------
struct ModelPackage {
  std::string name;
  int firstModel = 0;
  int modelCount = 0;
};
// The entry for `name` is replaced. A package that added no models is kept
// out of lookups: it counts as not loaded.
void RegisterModelPackage(const std::string& name, int firstModel, int modelCount);
// The package of that name with at least one model; null otherwise.
const ModelPackage* FindModelPackage(const std::string& name);
const std::map<std::string, ModelPackage>& ModelPackages();
void ClearModelPackages();

// ---- colour slots ----------------------------------------------------------------
// Slot numbers of commands and the editor; each is also the part's follow bit.
enum ColorSlot : int { kSlotKd = 1, kSlotKs = 2, kSlotKe = 4, kSlotSpe = 8, kSlotRim = 16 };
// The part's own colour of the slot; null for numbers that address nothing.
glm::vec4* ColorOfSlot(ParamsToDraw& part, int slot);
// The colour a part shows for the slot: its own, or while the slot's follow
// bit is set its parent's (along the chain).
glm::vec4 ShownColor(const ParamsToDraw* part, int slot);

// ---- instances -------------------------------------------------------------------
class ModelInstance {
 public:
  std::string name;
  std::vector<ParamsToDraw*> parts;  // 0 is the root, the others follow it
  Model* model = nullptr;
  glm::mat4 world{1.0f};
  glm::mat4 parent{1.0f};
  glm::vec3 position{0.0f};
  glm::vec3 scale{1.0f};
  glm::vec3 rotation{0.0f};          // degrees about X, Y, Z
  glm::quat orientation{1, 0, 0, 0};  // w, x, y, z
  float height = 0.0f;
  bool z2y = false;
  bool reflection = false;
  bool visible = true;
  bool dirty = true;
  UniformBlock* bones = nullptr;

  // Animation state (model_playback.cpp).
  std::string sequence;
  double sequenceStart = 0.0;
  int loopPosition = -1;
  double lastTime = 0.0;
  int currentAnimation = -1;
  bool currentReversed = false;
  double lastUpdate = 0.0;
  float frameStart = 0.0f, frameEnd = 0.0f, loopFrame = 0.0f;
  int playMode = 0;  // 0 sequence, 1 frame range, 2 stopped
  int frameAnimation = 0;
  float speed = 1.0f;
  int stoppedAnimation = 0;
  double stoppedTime = 0.0, stoppedLocalTime = 0.0;
  int stoppedPosition = 0;

  ~ModelInstance();

  void SetTransform(const glm::vec3& position, const glm::vec3& rotation, const glm::vec3& scale);
  void SetPosition(float x, float y, float z);
  void SetRotation(float x, float y, float z);
  void SetScale(float x, float y, float z);
  void SetHeight(float h);
  void SetZ2Y(bool on);
  void SetParentMatrix(const glm::mat4& m);
  void UpdateMatrix(bool force);
  glm::vec3 GetRotation() const;
  int PartCount() const { return int(parts.size()); }
  // The editor's colour access on one part (part 0 writes the root as is).
  void SetColor(int part, int slot, const glm::vec4& rgba);
  glm::vec4 GetColor(int part, int slot) const;
  void ReplaceTexture(int part, int textureSlot, GifTex* gif);
  // The model's animation `index`, null when there is none.
  Animation* GetAnimation(int index) const;
  int AnimationCount() const;

  // Playback (model_playback.cpp).
  void SetSpeed(float v, double now);
  void Stop(double now);
  void Reset(double now);
  void Animate(int mode, const std::string& letters, bool loop, double now);
  void SetFrames(float start, float end, float loopFrame, int animation, double now);
  // True when the instance moved.
  bool ApplyFinalPose(int animation, bool reversed);
  void UndoFinalPose(int animation, bool reversed);

  // The base matrix (every part's modelMatrix) from the bounding box.
  void RebuildBase(float factor);
};

// ---- final poses (root motion) ------------------------------------------------
// Offset x, y, z (model units) and turn x, y, z (degrees) by which an
// instance moves when the animation has played; shared by every instance of
// the model.
struct FinalPose {
  float offset[3];
  float rotation[3];
};
void SetFinalPose(const Animation* animation, const float values6[6]);
const FinalPose* FindFinalPose(const Animation* animation);
void ClearFinalPoses();

// ---- playback ------------------------------------------------------------------
// What an instance shows: the animation, the time inside it to show, the
// local (unreversed) time and the sequence position.
struct PlaybackState {
  int animation = 0;
  double time = 0.0;
  double local = 0.0;
  int position = 0;
};
// False for a model without animations. queryOnly leaves root motion alone.
bool EvaluateAnimation(ModelInstance& instance, double now, bool queryOnly, PlaybackState* out);
// Once a frame before drawing: parent matrices, world matrices, bone blocks.
void UpdateModelAnimations();
void UpdateModelAnimationsAt(double now);

// Euler degrees about X, Y, Z to a quaternion, and back.
glm::quat OrientationFromDegrees(const glm::vec3& degrees);
glm::vec3 DegreesFromOrientation(const glm::quat& q);
// T(0, -minUp, 0) x R x S(f): the model's lowest point lifted to 0 (only
// when f is 1: the lift is not scaled), turned from Z-up when z2y.
glm::mat4 BaseMatrix(const float boundingBox[6], bool z2y, float factor);

// Makes an instance of the package's first model and registers it under
// `name`; none (and "**ERR: Model ... not found." to the script's debug text)
// when no loaded package has that name.
ModelInstance* CreateModelInstance(const std::string& templateName, const std::string& name, double height,
                                   bool z2y, bool reflection, bool relativeHeight);
ModelInstance* FindModelInstance(const std::string& name);
// Bumped each time every instance is released: a reference resolved before
// no longer holds its instance.
int ModelInstancesGeneration();
// Every instance by name (byte order).
const std::map<std::string, ModelInstance*>& ModelInstances();

void SetModelColor(ModelInstance* instance, int slot, const glm::vec4& rgba);
void SetPartColor(ModelInstance* instance, int part, int slot, const glm::vec4& rgba);

// ---- draw list -------------------------------------------------------------------
// One mesh of an instance, as the draw passes walk them.
struct ModelDrawItem {
  MeshToDraw* mesh = nullptr;  // the instance's own clone
  ParamsToDraw* params = nullptr;
  bool shown = true;
  int boneBlock = 0;
  // Names the item for as long as it lives (the list is sorted in place, so
  // its position does not); never reused.
  int id = 0;
};
std::vector<ModelDrawItem>& ModelDrawList();
extern bool DrawListNeedsSort;
// The parameters every instance root takes its uniform block from (made by
// the set-up of the model shaders; null before).
extern ParamsToDraw* SharedModelParams;
// The bone block new instances take their bones from, and the bones in use.
extern int CurrentBoneBlock;
extern int BonesInUse;

// ---- textures of REPLACE and REMOVE ----------------------------------------------
// Indexed by the host's texture id (RE::FindTextureIndex): the instance that
// REPLACE tied to the texture, or the REMOVE marker. Only grows.
struct TextureModelSlot {
  ModelInstance* instance = nullptr;
  bool removed = false;
};
const std::vector<TextureModelSlot>& TextureModelTable();
// The entry of texture `index` (>= 0), the table grown to 100 beyond it.
TextureModelSlot& TextureModelSlotAt(int index);
// Whether REMOVE took the texture's host geometry away (list drawing skips it).
bool TextureRemovedByModels(unsigned int texture);

// ---- executor -----------------------------------------------------------------------
// Pops and carries out every queued command (the single consumer).
void ExecuteModelCommands();
void ExecuteModelCommandsAt(double now);
// Carries out one command (the caller keeps it).
void ExecuteModelCommand(const ModelCommand& c, double now);

// Destroys every instance, empties the registry, the draw list and the final
// poses; the texture table keeps only its REMOVE markers (the end of the
// game's rendering).
void ReleaseModelInstances();

}  // namespace RE
