// Skeletal animation: sampling keys, bone matrices, root motion, cutting.
#include <algorithm>
#include <cmath>
#include <glm/gtx/euler_angles.hpp>

#include "model_internal.h"

namespace ReJIX::RE {

// Samples keyed channels into bone matrices, measures root motion and cuts clips out of longer
// animations. ComputePose turns channels into local matrices, chains them down the node tree and
// applies the bone offsets; UpdateUBO writes that pose into a uniform block. GetFinalPose and
// Split sample only at chosen times, the ends of the clip or of the cut. Sampling runs through
// SampleVec and SampleRot, which fall back to the node's bind transform when a track has no keys.
// Keys must be sorted by time, and a node's parent must come before it in the skeleton.
int Skeleton::FindNode(const std::string& name) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

namespace {

// Index of the last key at or before t (keys sorted by time, at least one).
template <typename Key>
size_t KeyBefore(const std::vector<Key>& keys, double t) {
  // upper_bound finds the first key later than t, so the one before it is the answer. With keys at
  // 0, 1 and 2 and t = 1 it points at 2, giving index 1.
  auto it = std::upper_bound(keys.begin(), keys.end(), t,
                             [](double v, const Key& k) { return v < k.time; });
  // A t before the first key yields index 0; subtracting one there would wrap around.
  return it == keys.begin() ? 0 : static_cast<size_t>(it - keys.begin()) - 1;
}

// Fraction of the way from key i to the next, such as 0.25 for t = 3 between keys at 2 and 6. It
// is 0 when there is no next key, so callers must test for 0 before they touch keys[i + 1].
template <typename Key>
float Blend(const std::vector<Key>& keys, size_t i, double t) {
  if (i + 1 >= keys.size()) return 0.0f;
  const double span = keys[i + 1].time - keys[i].time;
  // Two keys at the same time would divide by zero; key i is held instead.
  if (span <= 0) return 0.0f;
  // The clamp holds the first value for a t that lies before the first key.
  return static_cast<float>(std::clamp((t - keys[i].time) / span, 0.0, 1.0));
}

glm::vec3 SampleVec(const std::vector<Animation::VecKey>& keys, double t, glm::vec3 fallback) {
  if (keys.empty()) return fallback;
  const size_t i = KeyBefore(keys, t);
  const float f = Blend(keys, i, t);
  // Covers the last key too, where keys[i + 1] does not exist.
  if (f == 0.0f) return keys[i].value;
  return glm::mix(keys[i].value, keys[i + 1].value, f);
}

glm::quat SampleRot(const std::vector<Animation::RotKey>& keys, double t, glm::quat fallback) {
  if (keys.empty()) return fallback;
  const size_t i = KeyBefore(keys, t);
  const float f = Blend(keys, i, t);
  if (f == 0.0f) return keys[i].value;
  // Normalizing takes out rounding drift, so that Compose gets a pure rotation with no scale
  // hidden in it.
  return glm::normalize(glm::slerp(keys[i].value, keys[i + 1].value, f));
}

// Splits a bind transform into translation, rotation and scale.
void Decompose(const glm::mat4& m, glm::vec3& t, glm::quat& r, glm::vec3& s) {
  t = glm::vec3(m[3]);
  s = glm::vec3(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])),
                glm::length(glm::vec3(m[2])));
  // Dividing each axis by its length leaves only the rotation. An axis of length zero is divided
  // by 1 to keep NaN out.
  glm::mat3 rot(glm::vec3(m[0]) / (s.x > 0 ? s.x : 1.0f), glm::vec3(m[1]) / (s.y > 0 ? s.y : 1.0f),
                glm::vec3(m[2]) / (s.z > 0 ? s.z : 1.0f));
  r = glm::quat_cast(rot);
}

// Builds translation * rotation * scale: scaling the columns applies the scale first, and the last
// column moves the result afterwards.
glm::mat4 Compose(const glm::vec3& t, const glm::quat& r, const glm::vec3& s) {
  glm::mat4 m = glm::mat4_cast(r);
  m[0] *= s.x;
  m[1] *= s.y;
  m[2] *= s.z;
  m[3] = glm::vec4(t, 1.0f);
  return m;
}

// Each missing track takes its part from the bind transform, so a channel with rotation keys alone
// keeps the node's offset and size.
glm::mat4 ChannelAt(const Animation::Channel& c, const glm::mat4& bind, double t) {
  glm::vec3 bt, bs;
  glm::quat br;
  Decompose(bind, bt, br, bs);
  return Compose(SampleVec(c.position, t, bt), SampleRot(c.rotation, t, br),
                 SampleVec(c.scale, t, bs));
}

}  // namespace

// The caller owns the result and gives it back through Remove. A null skeleton becomes an empty
// one, so the methods can use skeleton_ without a check; a negative or non-finite duration becomes
// 0.
Animation* Animation::Make(std::shared_ptr<const Skeleton> skel, std::string name,
                           double duration, int frames, std::vector<Channel> channels) {
  auto* a = new Animation();
  a->skeleton_ = skel ? std::move(skel) : std::make_shared<Skeleton>();
  a->name_ = std::move(name);
  a->duration_ = std::isfinite(duration) && duration > 0 ? duration : 0.0;
  a->frames_ = std::max(1, frames);
  a->channels_ = std::move(channels);
  return a;
}

void Animation::Remove(Animation* a) { delete a; }

int Animation::GetBonesCount() const {
  return static_cast<int>(skeleton_->boneNode.size());
}

// Fills out with one matrix per bone, in bone order. A vertex passes through the bone's offset,
// the node's posed transform, globalInverse and finally m.
void Animation::ComputePose(double t, const glm::mat4& m, std::vector<glm::mat4>& out) const {
  const Skeleton& s = *skeleton_;
  // NaN would pass through the clamp below unchanged. Times past the end hold the last pose;
  // nothing loops here.
  if (!std::isfinite(t)) t = 0;
  t = std::clamp(t, 0.0, duration_);
  std::vector<glm::mat4> global(s.nodes.size());
  std::vector<const Channel*> byNode(s.nodes.size(), nullptr);
  // Channels for nodes outside the skeleton are ignored, and of two channels for one node the
  // later wins.
  for (const Channel& c : channels_)
    if (c.node >= 0 && static_cast<size_t>(c.node) < byNode.size()) byNode[size_t(c.node)] = &c;
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    const auto& n = s.nodes[i];
    const glm::mat4 local = byNode[i] ? ChannelAt(*byNode[i], n.local, t) : n.local;
    // A single pass is enough only because the parent's global matrix is already there, which
    // needs parents at lower indices.
    global[i] = n.parent >= 0 ? global[size_t(n.parent)] * local : local;
  }
  out.resize(s.boneNode.size());
  const glm::mat4 pre = m * s.globalInverse;
  for (size_t b = 0; b < s.boneNode.size(); ++b)
    out[b] = pre * global[size_t(s.boneNode[b])] * s.boneOffset[b];
}

// Returns false with nothing written if the block is missing, the bones do not fit or the block
// gives no address for them. firstBone counts matrices, not bytes, and loses any fraction.
bool Animation::UpdateUBO(double t, float firstBone, const glm::mat4& m,
                          ShaderManager::uniformBufferObject* block) const {
  // Written as a negated comparison so that NaN is refused along with negative values.
  if (!block || !(firstBone >= 0.0f)) return false;
  const size_t first = static_cast<size_t>(firstBone);
  const size_t n = skeleton_->boneNode.size();
  // With firstBone 10 and 20 bones, the block must have room for at least 30.
  if (first + n > static_cast<size_t>(ShaderManager::kBonesPerBlock)) return false;
  auto* bones = static_cast<uint8_t*>(block->GetUniformMemoryAdress("Bones"));
  if (!bones) return false;
  // A model without bones has nothing to pose.
  if (n == 0) return true;
  std::vector<glm::mat4> pose;
  ComputePose(t, m, pose);
  // Matrix by matrix from the pose itself: an empty pose has no storage
  // to copy from, and none is asked for.
  for (size_t b = 0; b < n && b < pose.size(); ++b)
    std::memcpy(bones + (first + b) * sizeof(glm::mat4), &pose[b], sizeof(glm::mat4));
  return true;
}

void Animation::GetFinalPose(float* position3, float* rotation3) const {
  for (int k = 0; k < 3; ++k) {
    position3[k] = 0.0f;
    rotation3[k] = 0.0f;
  }
  // The animated node nearest the root carries the root motion.
  const Channel* top = nullptr;
  // Deeper than any real chain, so the first channel is taken.
  int depth = 1 << 30;
  for (const Channel& c : channels_) {
    int d = 0;
    for (int p = c.node; p >= 0; p = skeleton_->nodes[size_t(p)].parent) ++d;
    // A root node counts 1 and its child 2. The strict comparison keeps the earlier channel on a
    // tie.
    if (d < depth) {
      depth = d;
      top = &c;
    }
  }
  if (!top) return;
  const glm::mat4& bind = skeleton_->nodes[size_t(top->node)].local;
  glm::vec3 bt, bs;
  glm::quat br;
  Decompose(bind, bt, br, bs);
  // Without position keys both samples are the bind position and the motion is zero.
  const glm::vec3 d = SampleVec(top->position, duration_, bt) - SampleVec(top->position, 0, bt);
  // The turn that leads from the first rotation to the last: from 30 to 90 degrees about one axis
  // leaves 60.
  const glm::quat q = SampleRot(top->rotation, duration_, br) *
                      glm::inverse(SampleRot(top->rotation, 0, br));
  float x = 0, y = 0, z = 0;
  glm::extractEulerAngleXYZ(glm::mat4_cast(glm::normalize(q)), x, y, z);
  position3[0] = d.x;
  position3[1] = d.y;
  position3[2] = d.z;
  rotation3[0] = glm::degrees(x);
  rotation3[1] = glm::degrees(y);
  rotation3[2] = glm::degrees(z);
}

// Both frame numbers are inclusive, are clamped to the source and may come in either order. The
// result starts at time 0 and belongs to the caller.
Animation* Animation::Split(const Animation* src, int first, int last) {
  if (!src) return nullptr;
  const int n = src->frames_;
  first = std::clamp(first, 0, n - 1);
  last = std::clamp(last, 0, n - 1);
  if (first > last) std::swap(first, last);
  // n frames enclose n - 1 steps. A duration of 3 with 31 frames gives 0.1 per frame, so frames 10
  // to 20 run from 1.0 to 2.0 and make 11 frames.
  const double ft = n > 1 ? src->duration_ / (n - 1) : 0.0;
  const double t0 = first * ft, t1 = last * ft;
  std::vector<Channel> channels;
  channels.reserve(src->channels_.size());
  const auto& nodes = src->skeleton_->nodes;
  for (const Channel& c : src->channels_) {
    Channel out;
    out.node = c.node;
    glm::vec3 bt, bs;
    glm::quat br;
    Decompose(nodes[size_t(c.node)].local, bt, br, bs);
    auto cutVec = [&](const std::vector<VecKey>& in, std::vector<VecKey>& o, glm::vec3 fb) {
      // An empty track stays empty, so the cut still falls back to the bind transform.
      if (in.empty()) return;
      // The ends are sampled, since a cut seldom falls on a key. Keys exactly at t0 or t1 are
      // skipped below because these samples already stand for them.
      o.push_back({0.0, SampleVec(in, t0, fb)});
      for (const auto& k : in)
        if (k.time > t0 && k.time < t1) o.push_back({k.time - t0, k.value});
      if (t1 > t0) o.push_back({t1 - t0, SampleVec(in, t1, fb)});
    };
    cutVec(c.position, out.position, bt);
    cutVec(c.scale, out.scale, bs);
    if (!c.rotation.empty()) {
      out.rotation.push_back({0.0, SampleRot(c.rotation, t0, br)});
      for (const auto& k : c.rotation)
        if (k.time > t0 && k.time < t1) out.rotation.push_back({k.time - t0, k.value});
      // A cut of one frame has t1 equal to t0 and keeps the single key at 0.
      if (t1 > t0) out.rotation.push_back({t1 - t0, SampleRot(c.rotation, t1, br)});
    }
    channels.push_back(std::move(out));
  }
  return Make(src->skeleton_, src->name_ + "#split", t1 - t0, last - first + 1,
              std::move(channels));
}

}  // namespace ReJIX::RE
