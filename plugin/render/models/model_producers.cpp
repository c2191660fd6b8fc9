#include "render/models/model_producers.h"

#include <algorithm>

#include "render/models/model_command.h"

namespace RE {

namespace {
void Push(ModelCommand* c) { ModelCommands().Push(c); }
}  // namespace

void QueueCreateModel(const std::string& templateName, bool reflection, float x, float y, float z, float height,
                      float rx, float ry, float rz, bool z2y, const std::string& name) {
  const float v[6] = {x, y, z, rx, ry, rz};
  Push(ModelCommand::Create(CREATE, name, templateName, v, height, z2y));
  if (!reflection) Push(ModelCommand::Switch(REFLECTION, name, false));
}

void QueueSetReflection(const std::string& name, bool on) { Push(ModelCommand::Switch(REFLECTION, name, on)); }
void QueueSetZ2Y(const std::string& name, bool on) { Push(ModelCommand::Switch(Z2Y, name, on)); }
void QueueSetVisible(const std::string& name, bool on) { Push(ModelCommand::Switch(VISIBLE, name, on)); }

void QueueSetScale(const std::string& name, float x, float y, float z) {
  Push(ModelCommand::Vector(SCALE, name, x, y, z));
}
void QueueSetPosition(const std::string& name, float x, float y, float z) {
  Push(ModelCommand::Vector(POSITION, name, x, y, z));
}
void QueueSetRotation(const std::string& name, float x, float y, float z) {
  Push(ModelCommand::Vector(ROTATION, name, x, y, z));
}

void QueueSplitAnimation(const std::string& templateName, int start, int end, int target, int source) {
  // As the text channel does: frames are 1-based, 0 or less is the first.
  Push(ModelCommand::Split(templateName, std::max(start, 1) - 1, std::max(end, 1) - 1, source,
                           target < 0 ? -1 : target));
}

void QueueAnimate(const std::string& name, int mode, const std::string& sequence, bool loop) {
  Push(ModelCommand::Animate(name, sequence, std::clamp(mode, int(APPEND), int(RESET)), loop));
}

void QueueSetFrames(const std::string& name, float start, float end, float loopFrame) {
  Push(ModelCommand::Frames(FRAME, name, start, end, loopFrame, -1.0f));
}

void QueueSetAnimationFrames(const std::string& name, float start, float end, float loopFrame, int animation) {
  Push(ModelCommand::Frames(ANIMATION_FRAME, name, start, end, loopFrame, float(animation)));
}

void QueueSetFinalPose(const std::string& name, int animation, float x, float y, float z, float rx, float ry,
                       float rz) {
  const float v[6] = {x, y, z, rx, ry, rz};
  Push(ModelCommand::FinalPose(name, animation, v));
}

void QueueImportFinalPose(const std::string& name, int animation) {
  Push(ModelCommand::ImportFinalPose(name, animation));
}

void QueueSetSpeed(const std::string& name, float speed) { Push(ModelCommand::Value(SPEED, name, speed)); }
void QueueSetHeight(const std::string& name, float height) { Push(ModelCommand::Value(HEIGHT, name, height)); }

void QueueSetModelColor(const std::string& name, int slot, const float rgba[4]) {
  Push(ModelCommand::Color(MODEL_COLOR, name, 0, slot, rgba));
}
void QueueSetPartColor(const std::string& name, int part, int slot, const float rgba[4]) {
  Push(ModelCommand::Color(PART_COLOR, name, part, slot, rgba));
}

void QueueReplaceModelTexture(int part, int textureSlot, const std::string& name, GifTex* gif) {
  Push(ModelCommand::ReplaceTexture(name, part, textureSlot, gif));
}

bool ModelRef::Resolve() {
  if (generation_ != ModelInstancesGeneration()) instance = nullptr;
  if (instance) return true;
  instance = FindModelInstance(name);
  generation_ = ModelInstancesGeneration();
  return instance != nullptr;
}

void ModelRef::SetScale(float x, float y, float z) {
  if (Resolve()) {
    instance->SetScale(x, y, z);
    return;
  }
  QueueSetScale(name, x, y, z);
}

ModelAnimationRef ModelRef::GetAnimation(int index) {
  ModelAnimationRef ref;
  ref.index = index;
  ref.name = name;
  if (Resolve() && index >= 0 && index < instance->AnimationCount()) {
    ref.animation = instance->GetAnimation(index);
    ref.instance = instance;
  }
  return ref;
}

namespace {
std::string Letter(int index) { return std::string(1, char('A' + index)); }
}  // namespace

void ModelAnimationRef::Play() const { QueueAnimate(name, RESET, Letter(index), false); }
void ModelAnimationRef::Append() const { QueueAnimate(name, APPEND, Letter(index), false); }
void ModelAnimationRef::Loop() const { QueueAnimate(name, RESET, Letter(index), true); }

}  // namespace RE
