// The custom-model command queue (order across producer threads, blocking
// pop, bound while nothing consumes) and the "!JIX" command language as one
// table of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hub/frame_hub.h"
#include "render/models/model_command.h"
#include "render/models/model_language.h"

using namespace RE;

namespace {

std::vector<std::unique_ptr<ModelCommand>> Drain() {
  std::vector<std::unique_ptr<ModelCommand>> out;
  while (ModelCommands().Count() != 0) out.emplace_back(ModelCommands().Pop());
  return out;
}

TEST(ModelCommandQueue, EmptyQueueCountsZeroAndDrainsNothing) {
  ModelCommandQueue q;
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_TRUE(Drain().empty());
}

TEST(ModelCommandQueue, TwoProducerThreadsKeepEachOnesPushOrder) {
  ModelCommandQueue q;
  constexpr int kEach = 2000;
  auto produce = [&q](const char* who) {
    for (int i = 0; i < kEach; ++i) q.Push(ModelCommand::Value(SPEED, who, float(i)));
  };
  std::thread text(produce, "text"), script(produce, "script");
  text.join();
  script.join();
  ASSERT_EQ(q.Count(), size_t(2 * kEach));
  int next[2] = {0, 0};
  while (q.Count() != 0) {
    std::unique_ptr<ModelCommand> c(q.Pop());
    const int who = c->instanceName == "text" ? 0 : 1;
    EXPECT_EQ(c->values[0], float(next[who])) << c->instanceName;
    ++next[who];
  }
  EXPECT_EQ(next[0], kEach);
  EXPECT_EQ(next[1], kEach);
}

TEST(ModelCommandQueue, PopWaitsForAPushFromAnotherThread) {
  ModelCommandQueue q;
  std::unique_ptr<ModelCommand> got;
  std::thread consumer([&] { got.reset(q.Pop()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got) << "nothing was pushed yet";
  q.Push(ModelCommand::Stop("late"));
  consumer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->type, STOP);
  EXPECT_EQ(got->instanceName, "late");
}

TEST(ModelCommandQueue, CommandsBeyondTheBoundAreRefusedWhileNothingConsumes) {
  ModelCommandQueue q;
  for (size_t i = 0; i < ModelCommandQueue::kMaxQueued + 10; ++i)
    q.Push(ModelCommand::Vector(POSITION, "m", float(i), 0, 0));
  EXPECT_EQ(q.Count(), ModelCommandQueue::kMaxQueued);
  EXPECT_EQ(q.Refused(), 10u);
  // The oldest stay: the first command is still at the front.
  std::unique_ptr<ModelCommand> first(q.Pop());
  EXPECT_EQ(first->values[0], 0.0f);
  EXPECT_TRUE(q.Push(ModelCommand::Stop("m"))) << "room again after a pop";
}

// ---- the command language ------------------------------------------------------

struct Expect {
  int type;
  const char* instance = "";
  const char* package = "";
  const char* texture = "";
  std::vector<float> values = {};
  double scale = 0.0;
  bool flag = false;
  const char* sequence = "";
  int mode = 0;
  bool loop = false;
  int split[4] = {0, 0, 0, -1};
};

struct Case {
  const char* text;
  std::vector<Expect> pushed;  // empty: nothing pushed
};

void Check(const Case& c, const ModelCommand& got, const Expect& e) {
  SCOPED_TRACE(c.text);
  EXPECT_EQ(got.type, e.type);
  EXPECT_EQ(got.instanceName, e.instance);
  EXPECT_EQ(got.templateName, e.package);
  EXPECT_EQ(got.textureName, e.texture);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_FLOAT_EQ(got.values[i], i < e.values.size() ? e.values[i] : 0.0f) << "value " << i;
  EXPECT_DOUBLE_EQ(got.scale, e.scale);
  EXPECT_EQ(got.flag, e.flag);
  EXPECT_EQ(got.sequence, e.sequence);
  EXPECT_EQ(got.mode, e.mode);
  EXPECT_EQ(got.loop, e.loop);
  EXPECT_EQ(got.splitStart, e.split[0]);
  EXPECT_EQ(got.splitEnd, e.split[1]);
  EXPECT_EQ(got.splitSource, e.split[2]);
  EXPECT_EQ(got.splitTarget, e.split[3]);
}

TEST(ModelCommandLanguage, EveryKeywordWithItsNumberAndBooleanRules) {
  const std::vector<Case> cases = {
      // CREATE: six numbers; scale 1.0 and flag false when left off.
      {"CREATE box pack 1 2 3 0 90 0", {{CREATE_TEXT, "box", "pack", "", {1, 2, 3, 0, 90, 0}, 1.0}}},
      {"CREATE box pack 1 2 3 0 90 0 2 TRUE", {{CREATE_TEXT, "box", "pack", "", {1, 2, 3, 0, 90, 0}, 2.0, true}}},
      {"CREATE box pack 1 2 3 0 90 0 2 True", {{CREATE_TEXT, "box", "pack", "", {1, 2, 3, 0, 90, 0}, 2.0, false}}},
      {"  CREATE\tbox  pack 1 2 3 4 5 6 0.5 1 extra words",
       {{CREATE_TEXT, "box", "pack", "", {1, 2, 3, 4, 5, 6}, 0.5, true}}},
      {"CREATE box pack 1 2 3 0 90", {}},            // a missing number is a conversion error
      {"CREATE box pack 1 2 3 0 90 0 x", {}},        // so is a scale that is no number
      {"create box pack 1 2 3 0 90 0", {}},          // keywords are case-sensitive
      {"CREATEX box pack 1 2 3 0 90 0", {}},         // the whole first token
      // REPLACE.
      {"REPLACE m pack Tex", {{REPLACE, "m", "pack", "Tex", {}, 1.0}}},
      {"REPLACE m pack Tex 3.5 true", {{REPLACE, "m", "pack", "Tex", {}, 3.5, true}}},
      // REMOVE with and without a texture.
      {"REMOVE Playfield", {{REMOVE, "", "", "Playfield"}}},
      {"REMOVE", {{REMOVE}}},
      // POSITION, ROTATION, SCALE: prefix numbers, exponents, errors.
      {"POSITION m 1.5e2 -0.25 7abc", {{POSITION, "m", "", "", {150, -0.25f, 7}}}},
      {"POSITION m 1 x 3", {}},
      {"POSITION m 1 2", {}},
      {"POSITION m 1 inf 3", {}},                    // decimal numbers only
      {"POSITION m 1 nan 3", {}},
      {"POSITION m 1 1e39 3", {}},                   // beyond a float
      {"POSITION m 0x10 .5 -.5", {{POSITION, "m", "", "", {0, 0.5f, -0.5f}}}},
      {"ROTATION m 0 90 -45", {{ROTATION, "m", "", "", {0, 90, -45}}}},
      {"SCALE m 2 2 +2", {{SCALE, "m", "", "", {2, 2, 2}}}},
      // Z2Y and REFLECTION: only "1", "TRUE", "true" are true.
      {"Z2Y m 1", {{Z2Y, "m", "", "", {}, 0.0, true}}},
      {"Z2Y m", {{Z2Y, "m"}}},
      {"REFLECTION m true", {{REFLECTION, "m", "", "", {}, 0.0, true}}},
      {"REFLECTION m yes", {{REFLECTION, "m"}}},
      {"REFLECTION m 0", {{REFLECTION, "m"}}},
      // ANIMATE.
      {"ANIMATE m ABa RESET 1", {{ANIMATE, "m", "", "", {}, 0.0, false, "ABa", RESET, true}}},
      {"ANIMATE m ABa ASAP", {{ANIMATE, "m", "", "", {}, 0.0, false, "ABa", ASAP, false}}},
      {"ANIMATE m AB", {{ANIMATE, "m", "", "", {}, 0.0, false, "AB", APPEND, false}}},
      {"ANIMATE m AB reset TRUE", {{ANIMATE, "m", "", "", {}, 0.0, false, "AB", APPEND, true}}},
      // SPLIT: 1-based integers raised to 1; letters; defaults 0 and -1.
      {"SPLIT pack 0 30 A", {{SPLIT, "", "pack", "", {}, 0.0, false, "", 0, false, {0, 29, 0, -1}}}},
      {"SPLIT pack 5 30 b c", {{SPLIT, "", "pack", "", {}, 0.0, false, "", 0, false, {4, 29, 1, 2}}}},
      {"SPLIT pack 1 2 7 B", {{SPLIT, "", "pack", "", {}, 0.0, false, "", 0, false, {0, 1, 0, 1}}}},
      {"SPLIT pack -5 -9", {{SPLIT, "", "pack", "", {}, 0.0, false, "", 0, false, {0, 0, 0, -1}}}},
      {"SPLIT pack 1.9 3", {{SPLIT, "", "pack", "", {}, 0.0, false, "", 0, false, {0, 2, 0, -1}}}},
      {"SPLIT pack 1 99999999999", {}},              // beyond 32 bits
      {"SPLIT pack 1", {}},
      // Nothing at all.
      {"", {}},
      {"   ", {}},
      {"HELLO m", {}},
  };
  Drain();
  for (const Case& c : cases) {
    ParseModelCommand(c.text);
    const auto got = Drain();
    ASSERT_EQ(got.size(), c.pushed.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) Check(c, *got[i], c.pushed[i]);
  }
}

std::vector<std::string>* g_steps = nullptr;

TEST(ModelCommandLanguage, BallCommandsReachTheBallStylesAtOnceWithStyleAndColourBounded) {
  struct BallCase {
    const char* text;
    const char* call;  // null: no call
  } cases[] = {
      {"CREATEBALL 17 3 255 128 0 dirt room field", "DefineCustomBallStyle(17, 3, 255, 128, 0, dirt, room, field)"},
      {"CREATEBALL 17 3 255 128 0", "DefineCustomBallStyle(17, 3, 255, 128, 0, , , )"},
      {"CREATEBALL 17 65535 1 2 3 a b c", "DefineCustomBallStyle(17, 65535, 1, 2, 3, a, b, c)"},
      {"CREATEBALL 17 65536 1 2 3 a b c", nullptr},      // no colour can carry it
      {"CREATEBALL 17 2000000000 1 2 3 a b c", nullptr},
      {"CREATEBALL 17 -1 1 2 3 a b c", nullptr},
      {"CREATEBALL 17 3 255 x 0", nullptr},               // conversion error
      // Colour components are 0 to 255: one outside refuses the command.
      {"CREATEBALL 17 3 0 255 0 a b c", "DefineCustomBallStyle(17, 3, 0, 255, 0, a, b, c)"},
      {"CREATEBALL 17 3 1000 -7 0 a b c", nullptr},
      {"CREATEBALL 17 3 256 0 0 a b c", nullptr},
      {"CREATEBALL 17 3 0 -1 0 a b c", nullptr},
      {"CREATEBALL 17 3 0 0 256 a b c", nullptr},
      {"UPDATEBALL -1 10 20 30 a b c", "UpdateCustomBallStyle(-1, 10, 20, 30, a, b, c)"},
      {"UPDATEBALL 4 10 20 30", "UpdateCustomBallStyle(4, 10, 20, 30, , , )"},
      {"UPDATEBALL 4 0 255 255 a b c", "UpdateCustomBallStyle(4, 0, 255, 255, a, b, c)"},
      {"UPDATEBALL 4 1000 -7 0 a b c", nullptr},
      {"UPDATEBALL -1 256 0 0", nullptr},
      {"UPDATEBALL 4 0 -1 0", nullptr},
      {"UPDATEBALL 4 0 0 256 a b c", nullptr},
      {"UPDATEBALL -2 10 20 30 a b c", nullptr},
      {"UPDATEBALL 70000 10 20 30 a b c", nullptr},
      {"updateball 4 10 20 30", nullptr},
  };
  std::vector<std::string> steps;
  g_steps = &steps;
  hub::SetStepRecorder([](const char* s) {
    if (std::string(s).find("BallStyle(") != std::string::npos) g_steps->push_back(s);
  });
  for (const BallCase& c : cases) {
    steps.clear();
    ParseModelCommand(c.text);
    if (c.call) {
      EXPECT_EQ(steps, std::vector<std::string>{c.call}) << c.text;
    } else {
      EXPECT_TRUE(steps.empty()) << c.text;
    }
    EXPECT_EQ(ModelCommands().Count(), 0u) << "ball commands push nothing: " << c.text;
  }
  hub::SetStepRecorder(nullptr);
}

TEST(ModelCommandLanguage, TokensSkipEverySpaceKind) {
  const char* cursor = " \t\nab\r\v\fcd  ";
  EXPECT_EQ(NextToken(cursor), "ab");
  EXPECT_EQ(NextToken(cursor), "cd");
  EXPECT_EQ(*cursor, '\0');
  EXPECT_EQ(NextToken(cursor), "");
  for (const char* t : {"1", "TRUE", "true"}) EXPECT_TRUE(TokenToBool(t)) << t;
  for (const char* t : {"True", "yes", "0", "false", "", "11"}) EXPECT_FALSE(TokenToBool(t)) << t;
}

}  // namespace
