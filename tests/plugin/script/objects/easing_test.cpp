// The easing curves: their ends, the values their families fix, In and Out
// as mirror images, and the index lookup scripts go through.
#include "script/objects/easing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using easing::EasingFunctions;
using easing::EasingNames;
using easing::GetEasing;
using easing::kEasingCount;

// Index of a curve by its display name (so a row cannot name a wrong index).
int Index(const char* name) {
  for (int i = 0; i < kEasingCount; ++i)
    if (std::strcmp(EasingNames[i], name) == 0) return i;
  ADD_FAILURE() << "no curve " << name;
  return 0;
}

TEST(Easing, TheTableHoldsThirtyOneNamedCurvesInScriptOrder) {
  // The xJIX constants are these indices.
  const struct {
    int index;
    const char* name;
  } fixed[] = {{0, "Linear"},   {1, "InQuad"},    {13, "InSine"},       {16, "InExpo"},     {19, "InCirc"},
               {22, "InElastic"}, {24, "InOutElastic"}, {25, "InBack"}, {28, "InBounce"},  {30, "InOutBounce"}};
  for (const auto& f : fixed) EXPECT_STREQ(EasingNames[f.index], f.name);
  for (int i = 0; i < kEasingCount; ++i) EXPECT_EQ(GetEasing(i), EasingFunctions[i]) << i;
  for (int out : {-1, 31, 100}) EXPECT_EQ(GetEasing(out), EasingFunctions[0]) << out;
  EXPECT_EQ(GetEasing(-1)(0.3f), 0.3f);
}

TEST(Easing, EveryCurveRunsFromZeroToOne) {
  for (int i = 0; i < kEasingCount; ++i) {
    EXPECT_NEAR(EasingFunctions[i](0.0f), 0.0f, 1e-6f) << EasingNames[i];
    EXPECT_NEAR(EasingFunctions[i](1.0f), 1.0f, 1e-6f) << EasingNames[i];
  }
  // Exact where the curve tests its ends before its formula.
  for (const char* name : {"InExpo", "InOutExpo", "InElastic", "OutElastic", "InOutElastic"})
    EXPECT_EQ(EasingFunctions[Index(name)](0.0f), 0.0f) << name;
  for (const char* name : {"OutExpo", "InOutExpo", "InElastic", "OutElastic", "InOutElastic"})
    EXPECT_EQ(EasingFunctions[Index(name)](1.0f), 1.0f) << name;
}

TEST(Easing, ValuesTheFamiliesFix) {
  const struct {
    const char* name;
    float t, value, tolerance;
  } rows[] = {
      {"InQuad", 0.5f, 0.25f, 0},        {"OutQuad", 0.5f, 0.75f, 0},       {"InCubic", 0.5f, 0.125f, 0},
      {"OutCubic", 0.5f, 0.875f, 0},     {"InQuart", 0.5f, 0.0625f, 0},     {"InQuint", 0.5f, 0.03125f, 0},
      {"InOutQuad", 0.25f, 0.125f, 0},   {"InOutCubic", 0.25f, 0.0625f, 0}, {"InOutQuint", 0.75f, 0.984375f, 0},
      {"InSine", 0.5f, 0.29289322f, 1e-6f}, {"OutSine", 0.5f, 0.70710678f, 1e-6f},
      {"InExpo", 0.5f, 0.03125f, 1e-7f}, {"OutExpo", 0.5f, 0.96875f, 1e-6f},
      {"InCirc", 0.6f, 0.2f, 1e-6f},     {"OutCirc", 0.4f, 0.8f, 1e-6f},
      // The bounce's second segment at 0.5; Back dips under 0 and rises over 1.
      {"OutBounce", 0.5f, 7.5625f * (0.5f - 0.54545456f) * (0.5f - 0.54545456f) + 0.75f, 1e-6f},
      {"OutBounce", 0.2f, 7.5625f * 0.04f, 1e-6f},
      {"OutBounce", 0.8f, 7.5625f * (0.8f - 0.8181818f) * (0.8f - 0.8181818f) + 0.9375f, 1e-6f},
      {"OutBounce", 0.95f, 7.5625f * (0.95f - 0.95454544f) * (0.95f - 0.95454544f) + 0.984375f, 1e-6f},
      {"InBack", 0.3f, 2.70158f * 0.027f - 1.70158f * 0.09f, 1e-6f},
      {"OutBack", 0.7f, 1.0f - 2.70158f * 0.027f + 1.70158f * 0.09f, 1e-6f},
      // Elastic at 0.1: half the swing (2^-1) times sin(pi / 6).
      {"OutElastic", 0.1f, 1.25f, 1e-6f},
  };
  for (const auto& r : rows)
    EXPECT_NEAR(EasingFunctions[Index(r.name)](r.t), r.value, r.tolerance) << r.name << " at " << r.t;
  EXPECT_LT(EasingFunctions[Index("InBack")](0.3f), -0.07f);
  EXPECT_GT(EasingFunctions[Index("OutBack")](0.7f), 1.07f);
}

TEST(Easing, OutIsInMirroredAndInOutIsBothHalved) {
  const char* const families[] = {"Quad", "Cubic", "Quart", "Quint", "Sine", "Expo",
                                  "Circ", "Elastic", "Back", "Bounce"};
  for (const char* f : families) {
    const auto in = EasingFunctions[Index((std::string("In") + f).c_str())];
    const auto out = EasingFunctions[Index((std::string("Out") + f).c_str())];
    const auto inOut = EasingFunctions[Index((std::string("InOut") + f).c_str())];
    for (int k = 1; k < 20; ++k) {
      const float t = float(k) / 20.0f;
      EXPECT_NEAR(out(t), 1.0f - in(1.0f - t), 2e-6f) << f << " at " << t;
      // InOut runs In over the first half and Out over the second, each halved
      // (Elastic and Back use their own halved constants, so only their ends
      // and middle hold).
      if (std::string(f) != "Elastic" && std::string(f) != "Back") {
        const float want = t < 0.5f ? 0.5f * in(2.0f * t) : 0.5f + 0.5f * out(2.0f * t - 1.0f);
        EXPECT_NEAR(inOut(t), want, 2e-6f) << f << " in-out at " << t;
      }
    }
    EXPECT_NEAR(inOut(0.5f), 0.5f, 2e-6f) << f;
  }
}

}  // namespace
