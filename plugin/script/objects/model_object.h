// The script's custom models: Model (one placed instance), ModelPart (the
// colours of one part) and ModelAnimation (one animation of the model).
// They hold no renderer data: their changes go to the renderer as model
// commands and take effect at the next frame, except moves of an instance
// that already exists, which go straight into it.
#pragma once
#include <string>

#include "script/objects/script_object.h"

class Model final : public ListedObject<Model, IModel>, public CPutCallback {
 public:
  // Table coordinates (x across, y along, z up) and degrees; queues CREATE
  // (and REFLECTION off when `reflections` is false). Two references, the
  // caller's and the list's.
  // A model of no instance (its commands name none).
  Model() = default;
  static Model* Create(const std::string& templateName, float x, float y, float z, float height, float rx, float ry,
                       float rz, bool reflections, bool z2y);

  // The instance name every command of this model carries ("$$" and eight
  // hexadecimal digits, unique among the models of the run).
  std::string name;
  std::string templateName;
  Vec3DRW position{this, Interface()}, rotation{this, Interface()}, scale{this, Interface()};
  Vec4DRW kd{this, Interface()}, ks{this, Interface()}, ke{this, Interface()}, spe{this, Interface()},
      rim{this, Interface()};
  bool reflections = true;
  bool z2y = false;
  int mode = 0;  // APPEND 0, ASAP 1, RESET 2 (clamped when queued)
  float speed = 1.0f;
  bool visible = true;
  float height = 0.0f;

  void OnPut(IDispatch* changed) override;

  HRESULT STDMETHODCALLTYPE get_Position(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Rotation(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_scale(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Z2Y(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_Z2Y(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Reflections(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_Reflections(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Mode(INT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Mode(INT value) override;
  HRESULT STDMETHODCALLTYPE Anim(BSTR val) override;
  HRESULT STDMETHODCALLTYPE Loop(BSTR val) override;
  HRESULT STDMETHODCALLTYPE Frame(FLOAT start, FLOAT end, FLOAT Loop) override;
  HRESULT STDMETHODCALLTYPE get_CurrentFrame(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_CurrentFrame(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Speed(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Speed(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Kd(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Ks(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Ke(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Spe(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Rim(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE Part(INT idx, IModelPart** retval) override;
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Height(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Height(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_NumAnimations(INT* retval) override;
  HRESULT STDMETHODCALLTYPE Animation(INT idx, IModelAnimation** retval) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Reset() override;

 private:
  ~Model() override = default;
  // Reads the live instance's position, rotation and scale back.
  void Refresh();
};

class ModelPart final : public ListedObject<ModelPart, IModelPart>, public CPutCallback {
 public:
  explicit ModelPart(std::string instanceName = "", int part = 0) : name(std::move(instanceName)), partIndex(part) {}

  std::string name;
  int partIndex = 0;  // checked by the renderer
  Vec4DRW kd{this, Interface()}, ks{this, Interface()}, ke{this, Interface()}, spe{this, Interface()},
      rim{this, Interface()};

  void OnPut(IDispatch* changed) override;

  HRESULT STDMETHODCALLTYPE get_Kd(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Ks(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Ke(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Spe(IVec4DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Rim(IVec4DRW** retval) override;

 private:
  ~ModelPart() override = default;
};

// Names the animation by its instance and index, not by pointer: the
// instance may not exist yet, and a split may replace the animation.
class ModelAnimation final : public ListedObject<ModelAnimation, IModelAnimation>, public CPutCallback {
 public:
  explicit ModelAnimation(std::string instanceName = "", int animation = 0) : name(std::move(instanceName)), index(animation) {}

  std::string name;
  int index = 0;

  void OnPut(IDispatch*) override {}

  HRESULT STDMETHODCALLTYPE get_NumFrames(INT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Duration(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE Play() override;
  HRESULT STDMETHODCALLTYPE Append() override;
  HRESULT STDMETHODCALLTYPE Loop() override;
  HRESULT STDMETHODCALLTYPE Frame(INT start, INT end, INT Loop) override;
  HRESULT STDMETHODCALLTYPE FinalPose(FLOAT X, FLOAT Y, FLOAT Z, FLOAT rx, FLOAT ry, FLOAT rz) override;
  HRESULT STDMETHODCALLTYPE ImportFinalPose() override;

 private:
  ~ModelAnimation() override = default;
};
