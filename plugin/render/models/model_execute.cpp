// The single consumer of the model command queue: each command is carried out
// against the instances once, in push order, then destroyed.
#include <memory>

#include "render/models/model_command.h"
#include "render/models/model_instance.h"
#include "render/router/texture_material.h"  // FindTextureIndex

namespace RE {

namespace {

// A SPLIT cannot make a slot further than this beyond the model's last
// animation: the target comes from a script.
constexpr int kMaxNewAnimationSlots = 256;

// An empty name (a command without its texture) names no texture, though
// unnamed ids of the host's table read as empty.
int TextureIndex(const std::string& name) { return name.empty() ? -1 : FindTextureIndex(name); }

glm::vec4 Color(const ModelCommand& c) { return glm::vec4(c.color[0], c.color[1], c.color[2], c.color[3]); }

void CreateFrom(const ModelCommand& c, bool relative) {
  ModelInstance* inst = CreateModelInstance(c.templateName, c.instanceName, c.scale, c.flag, true, relative);
  if (!inst) return;
  inst->SetTransform(glm::vec3(c.values[0], c.values[1], c.values[2]),
                     glm::vec3(c.values[3], c.values[4], c.values[5]), glm::vec3(1.0f));
}

void Split(const ModelCommand& c) {
  const ModelPackage* package = FindModelPackage(c.templateName);
  Model* model = package ? ReJIX::RE::GetModel(package->firstModel) : nullptr;
  if (!model) return;
  auto& anims = model->GetAnimations();
  const int n = int(anims.size());
  if (c.splitSource < 0 || c.splitSource >= n || !anims[size_t(c.splitSource)]) return;
  const int target = c.splitTarget < 0 ? n : c.splitTarget;
  if (target > n + kMaxNewAnimationSlots) return;
  Animation* a = Animation::Split(anims[size_t(c.splitSource)], c.splitStart, c.splitEnd);
  if (!a) return;
  if (target >= n) model->ResizeAnimationsList(target + 1);
  auto& list = model->GetAnimations();
  if (list[size_t(target)]) Animation::Remove(list[size_t(target)]);
  list[size_t(target)] = a;
}

}  // namespace

void ExecuteModelCommand(const ModelCommand& c, double now) {
  switch (c.type) {
    case REPLACE: {
      ModelInstance* inst = CreateModelInstance(c.templateName, c.instanceName, c.scale, c.flag, true, false);
      if (!inst) return;
      inst->SetTransform(glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(1.0f));
      const int i = TextureIndex(c.textureName);
      if (i >= 0) TextureModelSlotAt(i) = {inst, false};  // one entry a texture: over REMOVE's mark too
      return;
    }
    case CREATE: return CreateFrom(c, false);
    case CREATE_TEXT: return CreateFrom(c, true);
    case REMOVE: {
      const int i = TextureIndex(c.textureName);
      if (i >= 0) TextureModelSlotAt(i) = {nullptr, true};
      return;
    }
    case SPLIT: return Split(c);
    default: break;
  }
  ModelInstance* inst = FindModelInstance(c.instanceName);
  if (!inst) return;
  switch (c.type) {
    case ANIMATE: inst->Animate(c.mode, c.sequence, c.loop, now); break;
    case POSITION: inst->SetPosition(c.values[0], c.values[1], c.values[2]); break;
    case ROTATION: inst->SetRotation(c.values[0], c.values[1], c.values[2]); break;
    case SCALE: inst->SetScale(c.values[0], c.values[1], c.values[2]); break;
    case Z2Y: inst->SetZ2Y(c.flag); break;
    case REFLECTION: inst->reflection = c.flag; break;
    case VISIBLE: inst->visible = c.flag; break;
    case FRAME: inst->SetFrames(c.values[0], c.values[1], c.values[2], -1, now); break;
    case ANIMATION_FRAME: inst->SetFrames(c.values[0], c.values[1], c.values[2], int(c.color[0]), now); break;
    case SPEED: inst->SetSpeed(c.values[0], now); break;
    case MODEL_COLOR: SetModelColor(inst, c.colorSlot, Color(c)); break;
    case PART_COLOR: SetPartColor(inst, c.index, c.colorSlot, Color(c)); break;
    case HEIGHT: inst->SetHeight(c.values[0]); break;
    case STOP: inst->Stop(now); break;
    case REPLACE_TEXTURE: inst->ReplaceTexture(c.index, c.textureSlot, c.gif); break;
    case FINAL_POSE:
      if (Animation* a = inst->GetAnimation(c.index)) SetFinalPose(a, c.values);
      break;
    case IMPORT_FINAL_POSE:
      if (Animation* a = inst->GetAnimation(c.index)) {
        float v[6] = {0, 0, 0, 0, 0, 0};
        a->GetFinalPose(v, v + 3);
        SetFinalPose(a, v);
      }
      break;
    default: break;  // outside the 22 types: dropped
  }
}

void ExecuteModelCommandsAt(double now) {
  ModelCommandQueue& q = ModelCommands();
  while (q.Count() != 0) {
    std::unique_ptr<ModelCommand> c(q.Pop());
    ExecuteModelCommand(*c, now);
  }
}

void ExecuteModelCommands() { ExecuteModelCommandsAt(ModelClockNow()); }

}  // namespace RE
