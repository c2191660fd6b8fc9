// Skeletal playback of model instances: letter sequences, frame ranges and
// the stopped state on the model clock, root motion by final poses, and the
// once-a-frame update that writes every instance's bone matrices.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/debug_log.h"
#include "physics/physics_services.h"  // MiniPlayfieldTransformAt
#include "render/models/model_instance.h"

namespace RE {

namespace {

constexpr double kMinEvalSpeed = 0.000001;
constexpr double kMinAnimateSpeed = 0.00001;
constexpr float kMinSetSpeed = 0.0001f;
constexpr double kHold = 0.000001;

std::unordered_map<const Animation*, FinalPose>& Poses() {
  static std::unordered_map<const Animation*, FinalPose> poses;
  return poses;
}

double EvalSpeed(float speed) { return std::max(double(speed), kMinEvalSpeed); }

// Animation of a letter: 'A'.. forward, 'a'.. reversed; a letter naming no
// animation of the model (out of range or an empty slot) plays animation 0.
int LetterAnimation(const ModelInstance& inst, char c, bool* reversed) {
  *reversed = c >= 'a';
  const int index = *reversed ? c - 'a' : c - 'A';
  return inst.GetAnimation(index) ? index : 0;
}

double Duration(const ModelInstance& inst, int index) {
  const Animation* a = inst.GetAnimation(index);
  const double d = a ? double(a->GetDuration()) : 0.0;
  return std::isfinite(d) && d > 0 ? d : 0.0;
}

glm::vec3 TransformedOffset(const ModelInstance& inst, const FinalPose& pose) {
  const glm::mat4& base = inst.parts.empty() ? glm::mat4(1.0f) : inst.parts[0]->modelMatrix;
  const glm::vec4 v = inst.world * (base * glm::vec4(pose.offset[0], pose.offset[1], pose.offset[2], 0.0f));
  return glm::vec3(v);
}

bool EvaluateSequence(ModelInstance& inst, double now, bool queryOnly, PlaybackState* out) {
  *out = PlaybackState{};
  if (inst.sequence.empty()) return true;
  const double s = EvalSpeed(inst.speed);
  double t = (now - inst.sequenceStart) * s;
  size_t position = 0;
  double played = 0;
  bool ended = false;
  int index = 0;
  bool reversed = false;
  double d = 0;
  for (;;) {
    if (position >= inst.sequence.size()) {
      // Run out while looping: from here on the remaining letters loop.
      if (inst.loopPosition > 0) inst.sequence = inst.sequence.substr(size_t(inst.loopPosition));
      inst.sequenceStart += played / s;
      inst.loopPosition = 0;
      position = 0;
      played = 0;
      t = (now - inst.sequenceStart) * s;
      if (inst.sequence.empty()) return true;
      // Whole turns at once; letters that take no time show their start
      // instead of turning for ever.
      double turn = 0;
      for (char c : inst.sequence) {
        bool r;
        turn += Duration(inst, LetterAnimation(inst, c, &r));
      }
      if (turn <= 0) {
        t = 0;
      } else if (t > turn) {
        const double k = std::floor(t / turn);
        inst.sequenceStart += k * turn / s;
        t = (now - inst.sequenceStart) * s;
      }
    }
    index = LetterAnimation(inst, inst.sequence[position], &reversed);
    d = Duration(inst, index);
    if (d >= t) break;
    if (inst.loopPosition == -1 && position + 1 == inst.sequence.size()) {
      t = std::max(0.0, std::min(t, d - kHold));
      ended = true;
      break;
    }
    t -= d;
    played += d;
    ++position;
  }
  t = std::max(t, 0.0);
  if (!queryOnly) {
    if (inst.currentAnimation == -1) {
      inst.UndoFinalPose(index, reversed);
    } else {
      const bool continuing = index == inst.currentAnimation && !(inst.lastTime > t) &&
                              (ended || std::fabs((now - inst.lastUpdate) * s - (t - inst.lastTime)) <= 0.01);
      if (!continuing) {
        inst.ApplyFinalPose(inst.currentAnimation, inst.currentReversed);
        inst.UndoFinalPose(index, reversed);
      }
    }
    inst.lastTime = t;
    inst.currentAnimation = index;
    inst.currentReversed = reversed;
    inst.lastUpdate = now;
  }
  out->animation = index;
  out->time = reversed ? d - t : t;
  out->local = t;
  out->position = int(position);
  return true;
}

bool EvaluateFrameRange(ModelInstance& inst, double now, PlaybackState* out) {
  int a = inst.frameAnimation;
  if (!inst.GetAnimation(a)) a = 0;
  const Animation* anim = inst.GetAnimation(a);
  if (!anim) return false;
  const int n = std::max(1, anim->GetNumFrames());
  const double d = Duration(inst, a);
  // A one-frame animation has no time between frames.
  const double ft = n > 1 ? d / (n - 1) : 0.0;
  const double s = EvalSpeed(inst.speed);
  auto clampFrame = [n](float f) { return std::isfinite(f) ? std::clamp(f, 1.0f, float(n)) : 1.0f; };
  inst.frameStart = clampFrame(inst.frameStart);
  inst.frameEnd = clampFrame(inst.frameEnd);
  double fs = inst.frameStart - 1, fe = inst.frameEnd - 1;
  bool backward = fs > fe;
  double t = (now - inst.sequenceStart) * s;
  double span = std::fabs(fs - fe) * ft;
  if (span < kHold) {
    t = 0;
  } else if (t > span) {
    if (inst.loopFrame != 0 && inst.loopFrame != inst.frameEnd) {
      inst.ApplyFinalPose(a, backward);
      inst.UndoFinalPose(a, backward);
      t -= span;
      inst.frameStart = inst.loopFrame;
      fs = clampFrame(inst.loopFrame) - 1;
      inst.sequenceStart += span / s;
      span = std::fabs(fs - fe) * ft;
      backward = fs > fe;
      // A loop frame clamped onto the end leaves no range to loop in.
      t = span < kHold ? 0.0 : std::fmod(t, span);
    } else {
      t = span;
      if (inst.ApplyFinalPose(a, backward)) {
        t = 0;
        inst.frameEnd = inst.frameStart;
        fe = fs;
        span = 0;
        backward = false;
      }
    }
  }
  const double lo = (backward ? fe : fs) * ft, hi = (backward ? fs : fe) * ft;
  double time = lo + (backward ? span - t : t);
  time = std::min(time, hi - kHold);
  time = std::max(time, lo);
  out->animation = a;
  out->time = time;
  out->local = t;
  out->position = 0;
  return true;
}

}  // namespace

void SetFinalPose(const Animation* animation, const float v[6]) {
  if (!animation) return;
  Poses()[animation] = FinalPose{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
}

const FinalPose* FindFinalPose(const Animation* animation) {
  const auto it = Poses().find(animation);
  return it == Poses().end() ? nullptr : &it->second;
}

void ClearFinalPoses() { Poses().clear(); }

bool ModelInstance::ApplyFinalPose(int animation, bool reversed) {
  const Animation* a = GetAnimation(animation);
  const FinalPose* pose = a && !reversed ? FindFinalPose(a) : nullptr;
  if (!pose) return false;
  position += TransformedOffset(*this, *pose);
  rotation += glm::vec3(pose->rotation[0], pose->rotation[1], pose->rotation[2]);
  orientation = OrientationFromDegrees(rotation);
  dirty = true;
  UpdateMatrix(false);
  return true;
}

void ModelInstance::UndoFinalPose(int animation, bool reversed) {
  const Animation* a = GetAnimation(animation);
  const FinalPose* pose = a && reversed ? FindFinalPose(a) : nullptr;
  if (!pose) return;
  rotation -= glm::vec3(pose->rotation[0], pose->rotation[1], pose->rotation[2]);
  orientation = OrientationFromDegrees(rotation);
  UpdateMatrix(true);
  position -= TransformedOffset(*this, *pose);
  UpdateMatrix(true);
}

bool EvaluateAnimation(ModelInstance& inst, double now, bool queryOnly, PlaybackState* out) {
  if (inst.AnimationCount() == 0) return false;
  switch (inst.playMode) {
    case 1: return EvaluateFrameRange(inst, now, out);
    case 2:
      out->animation = inst.stoppedAnimation;
      out->time = inst.stoppedTime;
      out->local = inst.stoppedLocalTime;
      out->position = inst.stoppedPosition;
      inst.sequenceStart = now - inst.stoppedLocalTime / EvalSpeed(inst.speed);
      return true;
    default: return EvaluateSequence(inst, now, queryOnly, out);
  }
}

void ModelInstance::Animate(int mode, const std::string& letters, bool loop, double now) {
  playMode = 0;
  PlaybackState q;
  if (!EvaluateSequence(*this, now, true, &q)) q = PlaybackState{};
  const double s = std::max(double(speed), kMinAnimateSpeed);
  const char* word = mode == 1 ? "ASAP" : mode == 2 ? "RESET" : "APPEND";
  JIX_hudDebugLong("[mode = %s, seq= %s]\n", word, sequence.c_str());
  if (mode == 2) {
    sequenceStart = now;
    sequence = letters;
    loopPosition = loop ? 0 : -1;
    return;
  }
  sequenceStart = now - q.local / s;
  const size_t p = size_t(q.position);
  std::string kept;
  if (mode == 1) {
    if (q.local > 0.00001 && p < sequence.size()) kept = sequence.substr(p, 1);
  } else if (p < sequence.size()) {
    kept = sequence.substr(p);
  }
  sequence = kept + letters;
  loopPosition = loop ? int(sequence.size() - letters.size()) : -1;
}

void ModelInstance::SetFrames(float start, float end, float loop, int animation, double now) {
  playMode = 1;
  sequence.clear();
  loopPosition = -1;
  sequenceStart = now;
  frameStart = start;
  frameEnd = end;
  loopFrame = loop;
  frameAnimation = animation >= 0 ? animation : (currentAnimation == -1 ? 0 : currentAnimation);
  currentAnimation = -1;
  if (start != end) UndoFinalPose(frameAnimation, start > end);
}

namespace {
// Where playback stands at `now`, kept as the pose a stopped instance holds.
void KeepStoppedPose(ModelInstance& m, double now) {
  PlaybackState st;
  if (!EvaluateAnimation(m, now, false, &st)) return;
  m.stoppedAnimation = st.animation;
  m.stoppedTime = st.time;
  m.stoppedLocalTime = st.local;
  m.stoppedPosition = st.position;
}
}  // namespace

void ModelInstance::Stop(double now) {
  KeepStoppedPose(*this, now);
  playMode = 2;
}

void ModelInstance::Reset(double now) {
  playMode = 1;
  sequence.clear();
  loopPosition = -1;
  sequenceStart = now;
  frameStart = frameEnd = 1;
  loopFrame = 0;
  frameAnimation = currentAnimation == -1 ? 0 : currentAnimation;
  currentAnimation = -1;
  KeepStoppedPose(*this, now);
  dirty = true;
  UpdateMatrix(false);
}

void ModelInstance::SetSpeed(float v, double now) {
  if (!(v >= kMinSetSpeed)) v = kMinSetSpeed;
  sequenceStart = now - (double(speed) / v) * (now - sequenceStart);
  speed = v;
}

void UpdateModelAnimationsAt(double now) {
  for (const auto& [name, inst] : ModelInstances()) {
    float m[16];
    const float p[3] = {inst->position.x, inst->position.y, inst->position.z};
    if (MiniPlayfieldTransformAt(p, m)) {
      glm::mat4 g;
      std::copy(m, m + 16, &g[0][0]);
      inst->SetParentMatrix(g);
    } else {
      inst->SetParentMatrix(glm::mat4(1.0f));
    }
    inst->UpdateMatrix(false);
    PlaybackState st;
    if (!EvaluateAnimation(*inst, now, false, &st)) continue;
    const Animation* a = inst->GetAnimation(st.animation);
    if (a && !inst->parts.empty()) a->UpdateUBO(st.time, inst->parts[0]->firstBone, glm::mat4(1.0f), inst->bones);
  }
}

void UpdateModelAnimations() { UpdateModelAnimationsAt(ModelClockNow()); }

}  // namespace RE
