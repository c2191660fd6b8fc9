// What the script objects (xJIX.CreateModel, Model, ModelPart,
// ModelAnimation, Gif) do to custom models: each producer builds one model
// command and queues it; nothing touches an instance here. Two small
// references let the script objects find their instance by name.
#pragma once

#include <string>

#include "render/models/model_instance.h"

namespace RE {

class GifTex;

void QueueCreateModel(const std::string& templateName, bool reflection, float x, float y, float z, float height,
                      float rx, float ry, float rz, bool z2y, const std::string& name);
void QueueSetReflection(const std::string& name, bool on);
void QueueSetZ2Y(const std::string& name, bool on);
void QueueSetScale(const std::string& name, float x, float y, float z);
void QueueSetPosition(const std::string& name, float x, float y, float z);
void QueueSetRotation(const std::string& name, float x, float y, float z);
// start and end are 1-based frames (below 1 counts as 1); target -1 (or any
// negative) makes a new slot after the last.
void QueueSplitAnimation(const std::string& templateName, int start, int end, int target, int source);
// mode is clamped to APPEND .. RESET.
void QueueAnimate(const std::string& name, int mode, const std::string& sequence, bool loop);
void QueueSetFrames(const std::string& name, float start, float end, float loopFrame);
void QueueSetAnimationFrames(const std::string& name, float start, float end, float loopFrame, int animation);
void QueueSetFinalPose(const std::string& name, int animation, float x, float y, float z, float rx, float ry,
                       float rz);
void QueueImportFinalPose(const std::string& name, int animation);
void QueueSetSpeed(const std::string& name, float speed);
void QueueSetModelColor(const std::string& name, int slot, const float rgba[4]);
void QueueSetPartColor(const std::string& name, int part, int slot, const float rgba[4]);
void QueueSetVisible(const std::string& name, bool on);
void QueueSetHeight(const std::string& name, float height);
void QueueReplaceModelTexture(int part, int textureSlot, const std::string& name, GifTex* gif);

struct ModelAnimationRef {
  Animation* animation = nullptr;
  ModelInstance* instance = nullptr;
  int index = 0;
  std::string name;

  // The one letter of this animation: RESET without loop, APPEND without
  // loop, RESET with loop.
  void Play() const;
  void Append() const;
  void Loop() const;
};

struct ModelRef {
  std::string name;
  ModelInstance* instance = nullptr;

  explicit ModelRef(std::string n = "") : name(std::move(n)) {}
  // True when the instance exists (looked up once, kept while it lives).
  bool Resolve();
  // At once on a resolved instance, else queued.
  void SetScale(float x, float y, float z);
  ModelAnimationRef GetAnimation(int index);

 private:
  int generation_ = -1;
};

}  // namespace RE
