/*
 * Turns the script's work with custom models into renderer commands. Model::Create generates an
 * instance name, and the model, its parts and its animations all reach the renderer's instance
 * through that name. Setters store the value and queue a command, while a changed position,
 * rotation or scale goes straight into the instance once it exists. Reading one of those three
 * first copies the instance's values back; most other getters answer from the stored fields. The
 * script has z up and its origin at the table's corner, the renderer y up and the table's centre,
 * so y and z swap and half the table size is taken off.
 */
#include "script/objects/model_object.h"

#include <algorithm>
#include <cstdio>

#include "files/fpt_file_reader/table_info.h"
#include "render/models/model_instance.h"
#include "render/models/model_producers.h"
#include "script/objects/script_classes.h"
#include "script/bridge/script_engine.h"  // ScriptKnowsJix, ScriptUsesModels

namespace {

// Read from TableInfo on each call, so the offset follows the table's present size.
float HalfWidth() { return float(TableInfo::Width) * 0.5f; }
float HalfLength() { return float(TableInfo::Length) * 0.5f; }

// The live instance of that name, looked up each time: a cached pointer would
// outlive an instance the renderer released or a CREATE replaced.
RE::ModelInstance* Live(const std::string& name) { return RE::FindModelInstance(name); }

// Hands out the embedded object itself, not a copy, so a script's write to it comes back through
// OnPut. The added reference is the one the COM caller releases.
template <class I>
HRESULT GiveValue(IDispatchImpl<I>& value, I** out) {
  if (!out) return E_POINTER;
  *out = value.Interface();
  (*out)->AddRef();
  return S_OK;
}
template <class T>
HRESULT Give(T* out, T v) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}
// VARIANT_TRUE is -1. A plain 1 would break Not in VBScript, where Not 1 is -2 and still counts as
// true.
VARIANT_BOOL Bool(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }

// The colour slot of an embedded colour, 0 for any other object.
int SlotOf(IDispatch* changed, Vec4DRW& kd, Vec4DRW& ks, Vec4DRW& ke, Vec4DRW& spe, Vec4DRW& rim) {
  // Compares object identity, not colour values. The slots are single bits, and the colour
  // commands carry the same numbers.
  if (changed == kd.Dispatch()) return 1;
  if (changed == ks.Dispatch()) return 2;
  if (changed == ke.Dispatch()) return 4;
  if (changed == spe.Dispatch()) return 8;
  if (changed == rim.Dispatch()) return 16;
  return 0;
}
const Vec4DRW& ColourOf(int slot, const Vec4DRW& kd, const Vec4DRW& ks, const Vec4DRW& ke, const Vec4DRW& spe,
                        const Vec4DRW& rim) {
  // The caller must have ruled out slot 0: it would fall to the default and read as rim.
  switch (slot) {
    case 1: return kd;
    case 2: return ks;
    case 4: return ke;
    case 8: return spe;
    default: return rim;
  }
}

unsigned g_nextModel = 0;

}  // namespace

// ---- Model.

Model* Model::Create(const std::string& templateName, float x, float y, float z, float height, float rx, float ry,
                     float rz, bool reflections, bool z2y) {
  auto* m = new Model;
  // A counter, not the address: eight digits hold no 64-bit pointer, and a
  // freed address comes back.
  char name[11];
  // Two signs, eight digits and the end mark fill the 11 characters exactly. The counter rises
  // first, so the first model is $$00000001 and the 26th $$0000001a.
  std::snprintf(name, sizeof name, "$$%08x", ++g_nextModel);
  m->name = name;
  m->templateName = templateName;
  RE::QueueCreateModel(templateName, reflections, x - HalfWidth(), z, y - HalfLength(), height, rx, rz, ry, z2y,
                       m->name);
  // Keeps the creation values in script axes, so the getters have an answer until the instance
  // exists.
  m->position.x = x, m->position.y = y, m->position.z = z;
  m->rotation.x = rx, m->rotation.y = ry, m->rotation.z = rz;
  m->scale.x = m->scale.y = m->scale.z = 1.0f;
  m->reflections = reflections;
  m->z2y = z2y;
  m->height = height;
  return m;
}

void Model::OnPut(IDispatch* changed) {
  if (changed == position.Dispatch()) {
    // On a table 500 wide and 1000 long, the script's (100, 200, 30) becomes (-150, 30, -300). All
    // three values are sent even when the script changed one.
    const float px = position.x - HalfWidth(), py = position.z, pz = position.y - HalfLength();
    if (RE::ModelInstance* inst = Live(name))
      inst->SetPosition(px, py, pz);  // marks the instance dirty only on a change
    else
      RE::QueueSetPosition(name, px, py, pz);
    return;
  }
  if (changed == rotation.Dispatch()) {
    // Rotation and scale swap y and z as well but take no offset.
    if (RE::ModelInstance* inst = Live(name))
      inst->SetRotation(rotation.x, rotation.z, rotation.y);
    else
      RE::QueueSetRotation(name, rotation.x, rotation.z, rotation.y);
    return;
  }
  if (changed == scale.Dispatch()) {
    if (RE::ModelInstance* inst = Live(name))
      inst->SetScale(scale.x, scale.z, scale.y);
    else
      RE::QueueSetScale(name, scale.x, scale.z, scale.y);
    return;
  }
  // Colours are queued even when the instance is live. An object that is none of the five gives
  // slot 0, and nothing is sent.
  if (const int slot = SlotOf(changed, kd, ks, ke, spe, rim)) {
    const Vec4DRW& c = ColourOf(slot, kd, ks, ke, spe, rim);
    const float rgba[4] = {c.x, c.y, c.z, c.w};
    RE::QueueSetModelColor(name, slot, rgba);
  }
}

void Model::Refresh() {
  const RE::ModelInstance* inst = Live(name);
  // Without an instance the last stored values stand.
  if (!inst) return;
  // Exactly undoes the conversion in OnPut: (-150, 30, -300) reads back as (100, 200, 30). The two
  // must change together, or reading a position and writing it back would move the model.
  position.x = inst->position.x + HalfWidth();
  position.y = inst->position.z + HalfLength();
  position.z = inst->position.y;
  const glm::vec3 r = inst->GetRotation();
  rotation.x = r.x, rotation.y = r.z, rotation.z = r.y;
  scale.x = inst->scale.x, scale.y = inst->scale.z, scale.z = inst->scale.y;
}

HRESULT Model::get_Position(IVec3DRW** retval) {
  // Needed for writes too: setting only Position.X first comes through here, and OnPut then sends
  // y and z along. Stale values would throw the model back to an earlier place.
  Refresh();
  return GiveValue(position, retval);
}
HRESULT Model::get_Rotation(IVec3DRW** retval) {
  Refresh();
  return GiveValue(rotation, retval);
}
HRESULT Model::get_scale(IVec3DRW** retval) {
  Refresh();
  return GiveValue(scale, retval);
}
HRESULT Model::get_Z2Y(VARIANT_BOOL* retval) { return Give(retval, Bool(z2y)); }
HRESULT Model::put_Z2Y(VARIANT_BOOL value) {
  z2y = value != 0;
  RE::QueueSetZ2Y(name, z2y);
  return S_OK;
}
HRESULT Model::get_Reflections(VARIANT_BOOL* retval) { return Give(retval, Bool(reflections)); }
HRESULT Model::put_Reflections(VARIANT_BOOL value) {
  reflections = value != 0;
  RE::QueueSetReflection(name, reflections);
  return S_OK;
}
HRESULT Model::get_Mode(INT* retval) { return Give<INT>(retval, mode); }
HRESULT Model::put_Mode(INT value) {
  // Only stored: the mode goes out with the next Anim or Loop, and a call already queued keeps its
  // own.
  mode = value;
  return S_OK;
}
HRESULT Model::Anim(BSTR val) {
  RE::QueueAnimate(name, mode, WideToUtf8(val), false);
  return S_OK;
}
HRESULT Model::Loop(BSTR val) {
  RE::QueueAnimate(name, mode, WideToUtf8(val), true);
  return S_OK;
}
HRESULT Model::Frame(FLOAT start, FLOAT end, FLOAT loopFrame) {
  RE::QueueSetFrames(name, start, end, loopFrame);
  return S_OK;
}
// There is no frame to read back: the renderer plays on its own clock.
HRESULT Model::get_CurrentFrame(FLOAT* retval) { return Give<FLOAT>(retval, 0.0f); }
HRESULT Model::put_CurrentFrame(FLOAT value) {
  // Start and end are the same frame, so the range is that single frame.
  RE::QueueSetFrames(name, value, value, 0.0f);
  return S_OK;
}
HRESULT Model::get_Speed(FLOAT* retval) { return Give<FLOAT>(retval, speed); }
HRESULT Model::put_Speed(FLOAT value) {
  // A still or backward clock would freeze or break the playback.
  speed = value < 0.0001f ? 0.0001f : value;
  // The limited value is both sent and read back: after -2, get_Speed answers 0.0001.
  RE::QueueSetSpeed(name, speed);
  return S_OK;
}
HRESULT Model::get_Kd(IVec4DRW** retval) { return GiveValue(kd, retval); }
HRESULT Model::get_Ks(IVec4DRW** retval) { return GiveValue(ks, retval); }
HRESULT Model::get_Ke(IVec4DRW** retval) { return GiveValue(ke, retval); }
HRESULT Model::get_Spe(IVec4DRW** retval) { return GiveValue(spe, retval); }
HRESULT Model::get_Rim(IVec4DRW** retval) { return GiveValue(rim, retval); }
HRESULT Model::Part(INT idx, IModelPart** retval) {
  if (!retval) return E_POINTER;
  // Each call makes a new object with its own colours, even for an index asked for before. The
  // index is passed on unchecked.
  auto* part = new ModelPart(name, idx);
  *retval = part->Interface();  // the creator's reference; the list keeps its own
  return S_OK;
}
HRESULT Model::get_Visible(VARIANT_BOOL* retval) { return Give(retval, Bool(visible)); }
HRESULT Model::put_Visible(VARIANT_BOOL value) {
  visible = value != 0;
  RE::QueueSetVisible(name, visible);
  return S_OK;
}
HRESULT Model::get_Height(FLOAT* retval) { return Give<FLOAT>(retval, height); }
HRESULT Model::put_Height(FLOAT value) {
  height = value;
  RE::QueueSetHeight(name, height);
  return S_OK;
}
HRESULT Model::get_NumAnimations(INT* retval) {
  const RE::ModelInstance* inst = Live(name);
  // Answers 0 until the renderer has made the instance, so a script that asks right after
  // CreateModel may see none.
  return Give<INT>(retval, inst ? inst->AnimationCount() : 0);
}
HRESULT Model::Animation(INT idx, IModelAnimation** retval) {
  if (!retval) return E_POINTER;
  auto* a = new ModelAnimation(name, idx);
  *retval = a->Interface();
  return S_OK;
}
HRESULT Model::Stop() {
  // A live instance is stopped at once, at the renderer's present clock time. Before that a zero
  // frame range is queued, the same one Reset uses, so the two differ only on a live instance.
  if (RE::ModelInstance* inst = Live(name))
    inst->Stop(RE::ModelClockNow());
  else
    RE::QueueSetFrames(name, 0, 0, 0);
  return S_OK;
}
HRESULT Model::Reset() {
  if (RE::ModelInstance* inst = Live(name))
    inst->Reset(RE::ModelClockNow());
  else
    RE::QueueSetFrames(name, 0, 0, 0);
  return S_OK;
}

// ---- ModelPart.

void ModelPart::OnPut(IDispatch* changed) {
  // Works as the colour branch of Model::OnPut, with the part index added to the command.
  const int slot = SlotOf(changed, kd, ks, ke, spe, rim);
  if (!slot) return;
  const Vec4DRW& c = ColourOf(slot, kd, ks, ke, spe, rim);
  const float rgba[4] = {c.x, c.y, c.z, c.w};
  RE::QueueSetPartColor(name, partIndex, slot, rgba);
}
HRESULT ModelPart::get_Kd(IVec4DRW** retval) { return GiveValue(kd, retval); }
HRESULT ModelPart::get_Ks(IVec4DRW** retval) { return GiveValue(ks, retval); }
HRESULT ModelPart::get_Ke(IVec4DRW** retval) { return GiveValue(ke, retval); }
HRESULT ModelPart::get_Spe(IVec4DRW** retval) { return GiveValue(spe, retval); }
HRESULT ModelPart::get_Rim(IVec4DRW** retval) { return GiveValue(rim, retval); }

// ---- ModelAnimation.

namespace {
// The animation as the instance has it now; null before the instance exists
// or for an index outside its list.
const RE::Animation* AnimationOf(const std::string& name, int index) {
  // The pointer is for use within the calling getter only; it is looked up again each time.
  const RE::ModelInstance* inst = Live(name);
  return inst ? inst->GetAnimation(index) : nullptr;
}
// Carries only the name and index, so playback can be asked for before the instance exists.
RE::ModelAnimationRef RefOf(const ModelAnimation& a) {
  RE::ModelAnimationRef ref;
  ref.index = a.index;
  ref.name = a.name;
  return ref;
}
}  // namespace

HRESULT ModelAnimation::get_NumFrames(INT* retval) {
  const RE::Animation* a = AnimationOf(name, index);
  return Give<INT>(retval, a ? a->GetNumFrames() : 0);
}
HRESULT ModelAnimation::get_Duration(FLOAT* retval) {
  const RE::Animation* a = AnimationOf(name, index);
  return Give<FLOAT>(retval, a ? float(a->GetDuration()) : 0.0f);
}
HRESULT ModelAnimation::Play() {
  RefOf(*this).Play();
  return S_OK;
}
HRESULT ModelAnimation::Append() {
  RefOf(*this).Append();
  return S_OK;
}
HRESULT ModelAnimation::Loop() {
  RefOf(*this).Loop();
  return S_OK;
}
HRESULT ModelAnimation::Frame(INT start, INT end, INT loopFrame) {
  RE::QueueSetAnimationFrames(name, float(start), float(end), float(loopFrame), index);
  return S_OK;
}
HRESULT ModelAnimation::FinalPose(FLOAT X, FLOAT Y, FLOAT Z, FLOAT rx, FLOAT ry, FLOAT rz) {
  // The pose goes on as given: no axis swap and no table offset is applied here, unlike in
  // Model::Create.
  RE::QueueSetFinalPose(name, index, X, Y, Z, rx, ry, rz);
  return S_OK;
}
HRESULT ModelAnimation::ImportFinalPose() {
  RE::QueueImportFinalPose(name, index);
  return S_OK;
}

// ---- xJIX's model members.

HRESULT xJIX::CreateModel(BSTR Template, FLOAT X, FLOAT Y, FLOAT Z, FLOAT Height, FLOAT rx, FLOAT ry, FLOAT rz,
                          VARIANT_BOOL Reflections, VARIANT_BOOL Z2Y, IModel** retval) {
  // With nowhere to put the result no model is made, yet the script sees success; Part and
  // Animation answer E_POINTER instead.
  if (!retval) return S_OK;
  Model* m = Model::Create(WideToUtf8(Template), X, Y, Z, Height, rx, ry, rz, Reflections != 0, Z2Y != 0);
  *retval = m->Interface();
  return S_OK;
}

HRESULT xJIX::LoadModels() {
  // Loads nothing itself; it only raises the two flags.
  ScriptKnowsJix = true;
  ScriptUsesModels = true;
  return S_OK;
}

HRESULT xJIX::ModelAnimationSplit(BSTR ModelName, INT startFrame, INT endFrame, INT dstAnim, INT srcAnim) {
  // Addresses the model by the name the script passes, so no Model object is needed. The frames
  // and both animation indices go on unchecked.
  RE::QueueSplitAnimation(WideToUtf8(ModelName), startFrame, endFrame, dstAnim, srcAnim);
  return S_OK;
}
