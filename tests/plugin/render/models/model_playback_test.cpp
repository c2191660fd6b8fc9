// Skeletal playback as one table: commands at model-clock times, the frame
// update run 64 times a second, and what the instance shows at check times
// (animation, time inside it). Root motion, the stopped state and the bone
// block written each frame follow.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "model_fixture.h"

using namespace RE;
using modelfix::ModelFixture;

namespace {

// Animations of every case: A 1 s of 11 frames, B 2 s of 21, C 0.5 s of 6,
// D 1 s of 11, E one frame, F no time at all.
enum { A, B, C, D, E, F };

struct Event {
  double at;
  std::function<ModelCommand*()> command;
};
struct Check {
  double at;
  int animation;
  double time;
};
struct PlayCase {
  const char* what;
  std::vector<Event> events;
  std::vector<Check> checks;
};

ModelCommand* Anim(const char* letters, int mode, bool loop) {
  return ModelCommand::Animate("m", letters, mode, loop);
}
ModelCommand* Frames(float s, float e, float l, int anim) {
  return ModelCommand::Frames(ANIMATION_FRAME, "m", s, e, l, float(anim));
}

class Playback : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    SetAnimations({{1.0, 11}, {2.0, 21}, {0.5, 6}, {1.0, 11}, {1.0, 1}, {0.0, 1}});
    Run(Create("m"));
    inst_ = FindModelInstance("m");
    ASSERT_NE(inst_, nullptr);
  }
  // Runs frames k / 64 s up to the last check; commands run at the start of
  // their frame, before its evaluation.
  void Play(const PlayCase& c) {
    SCOPED_TRACE(c.what);
    size_t next = 0;
    double end = 0;
    for (const Check& k : c.checks) end = std::max(end, k.at);
    for (const Event& e : c.events) end = std::max(end, e.at);
    const int frames = int(std::lround(end * 64));
    for (int f = 0; f <= frames; ++f) {
      const double now = f / 64.0;
      while (next < c.events.size() && c.events[next].at <= now + 1e-9) Run(c.events[next++].command(), now);
      // What the frame's update evaluates (root motion included) is what the
      // bones show.
      PlaybackState st;
      ASSERT_TRUE(EvaluateAnimation(*inst_, now, false, &st));
      for (const Check& k : c.checks) {
        if (std::fabs(k.at - now) > 1e-9) continue;
        EXPECT_EQ(st.animation, k.animation) << "at " << now;
        EXPECT_NEAR(st.time, k.time, 2e-4) << "at " << now;
      }
    }
  }
  ModelInstance* inst_ = nullptr;
};

TEST_F(Playback, CommandsAndTimesGiveAnimationAndTime) {
  const double hold = 0.000001;
  const std::vector<PlayCase> cases = {
      {"fresh instance: first pose of the first animation", {}, {{0.5, A, 0.0}}},
      {"AB without loop holds B at its end",
       {{0, [] { return Anim("AB", RESET, false); }}},
       {{0.5, A, 0.5}, {1.5, B, 0.5}, {5.0, B, 2.0 - hold}}},
      {"AB RESET loop repeats",
       {{0, [] { return Anim("AB", RESET, true); }}},
       {{3.25, A, 0.25}, {4.5, B, 0.5}, {9.25, A, 0.25}}},
      {"ASAP mid-A: A finishes, then C repeats",
       {{0, [] { return Anim("A", RESET, true); }}, {0.5, [] { return Anim("C", ASAP, true); }}},
       {{0.75, A, 0.75}, {1.25, C, 0.25}, {1.75, C, 0.25}, {2.875, C, 0.375}}},
      {"APPEND during B of ABD: BDC, no jump",
       {{0, [] { return Anim("ABD", RESET, false); }}, {1.5, [] { return Anim("C", APPEND, false); }}},
       {{1.5, B, 0.5}, {2.0, B, 1.0}, {3.5, D, 0.5}, {4.25, C, 0.25}, {10.0, C, 0.5 - hold}}},
      {"lower case plays backwards and holds at its start",
       {{0, [] { return Anim("a", RESET, false); }}},
       {{0.25, A, 0.75}, {3.0, A, hold}}},
      {"a letter naming no animation plays the first",
       {{0, [] { return Anim("Z", RESET, false); }}},
       {{0.25, A, 0.25}}},
      {"frames 10 down to 5, holding 5",
       {{0, [] { return Frames(10, 5, 0, A); }}},
       {{0.125, A, 0.9 - 0.125}, {2.0, A, 0.4}}},
      {"frames 1 to 20, then 7 to 20 again and again",
       {{0, [] { return Frames(1, 20, 7, B); }}},
       {{1.0, B, 1.0}, {2.0, B, 0.7}, {3.5, B, 0.6 + std::fmod(1.6, 1.3)}}},
      {"SPEED 2 mid-way: double rate, no jump",
       {{0, [] { return Anim("B", RESET, false); }},
        {0.5, [] { return ModelCommand::Value(SPEED, "m", 2.0f); }}},
       {{0.5, B, 0.5}, {0.75, B, 1.0}}},
      {"SPEED 0 runs at 0.0001",
       {{0, [] { return Anim("B", RESET, false); }},
        {0.5, [] { return ModelCommand::Value(SPEED, "m", 0.0f); }}},
       {{10.5, B, 0.5 + 10 * 0.0001}}},
      {"STOP freezes while the clock runs",
       {{0, [] { return Anim("B", RESET, false); }}, {0.5, [] { return ModelCommand::Stop("m"); }}},
       {{0.5, B, 0.5}, {4.0, B, 0.5}}},
      // Faults mended: no division by zero, no endless loop.
      {"a one-frame animation shows its one frame",
       {{0, [] { return Frames(1, 5, 0, E); }}},
       {{0.5, E, 0.0}}},
      {"a loop frame clamped onto the end holds the end",
       {{0, [] { return Frames(1, 11, 20, A); }}},
       {{0.5, A, 0.5}, {65 / 64.0, A, 1.0}, {1.5, A, 1.0}, {3.0, A, 1.0}}},
      {"letters that take no time, looping, show their start",
       {{0, [] { return Anim("FF", RESET, true); }}},
       {{0.5, F, 0.0}, {2.0, F, 0.0}}},
      {"a zero-time letter between others is skipped over",
       {{0, [] { return Anim("FA", RESET, true); }}},
       {{2.5, A, 0.5}}},
  };
  for (const PlayCase& c : cases) {
    // Each case on a fresh instance of the same name.
    ReleaseModelInstances();
    Run(Create("m"));
    inst_ = FindModelInstance("m");
    ASSERT_NE(inst_, nullptr);
    Play(c);
  }
}

TEST_F(Playback, ManyTurnsOfALoopAreEvaluatedAtOnce) {
  Run(Anim("AC", RESET, true), 0.0);
  PlaybackState st;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(EvaluateAnimation(*inst_, 1.5e7 + 0.25, false, &st));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  EXPECT_EQ(st.animation, A);
  EXPECT_NEAR(st.time, 0.25, 1e-3);
}

TEST_F(Playback, FinalPosesMoveTheInstanceEachTimeTheAnimationHasPlayed) {
  const float pose[6] = {1, 0, 0, 0, 0, 0};
  Run(ModelCommand::FinalPose("m", A, pose));
  Run(Anim("A", RESET, true), 0.0);
  for (int f = 0; f <= 2 * 64 + 32; ++f) UpdateModelAnimationsAt(f / 64.0);
  EXPECT_NEAR(inst_->position.x, 2.0f, 1e-4f) << "two turns of A walked on";
  // Frozen: no further root motion while the clock runs.
  Run(ModelCommand::Stop("m"), 2.5);
  for (int f = 161; f <= 6 * 64; ++f) UpdateModelAnimationsAt(f / 64.0);
  EXPECT_NEAR(inst_->position.x, 2.0f, 1e-4f);

  // Played backwards, the instance first steps back by the pose.
  Run(Create("back"));
  ModelInstance* back = FindModelInstance("back");
  Run(ModelCommand::Animate("back", "a", RESET, false), 10.0);
  UpdateModelAnimationsAt(10.0);
  EXPECT_NEAR(back->position.x, -1.0f, 1e-4f);
  // IMPORT_FINAL_POSE takes the pose from the animation data (bare: none).
  Run(ModelCommand::ImportFinalPose("m", A));
  const FinalPose* p = FindFinalPose(model_->GetAnimations()[A]);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->offset[0], 0.0f);
}

TEST_F(Playback, BoneMatricesAreWrittenEachFrame) {
  // The fixture's own animation moves its bones.
  ReleaseModelInstances();
  model_->ResizeAnimationsList(0);
  ReJIX::RE::Import::ImportedModel imp;
  const std::string path = (dir_ / "model.gltf").string();
  ASSERT_TRUE(imp.Load(path.c_str(), nullptr, nullptr, true));
  ReJIX::RE::ModelToDraw::Create(&imp, "JIX_anim_diffuse_normal");
  RegisterModelPackage("pack", ReJIX::RE::GetNumOfModels() - 1, 1);
  Run(Create("m"));
  inst_ = FindModelInstance("m");
  ASSERT_NE(inst_, nullptr);
  ASSERT_EQ(inst_->AnimationCount(), 1);
  Run(Anim("A", RESET, true), 0.0);
  auto* bones = static_cast<uint8_t*>(inst_->bones->GetUniformMemoryAdress("Bones"));
  ASSERT_NE(bones, nullptr);
  const size_t bytes = size_t(inst_->GetAnimation(0)->GetBonesCount()) * sizeof(glm::mat4);
  const size_t first = size_t(inst_->parts[0]->firstBone) * sizeof(glm::mat4);
  UpdateModelAnimationsAt(0.25);
  const std::vector<uint8_t> early(bones + first, bones + first + bytes);
  UpdateModelAnimationsAt(1.0);
  const std::vector<uint8_t> later(bones + first, bones + first + bytes);
  EXPECT_NE(early, later);
}

}  // namespace
