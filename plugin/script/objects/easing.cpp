/*
 * Maps the elapsed fraction of a transition to its eased fraction through 31 stateless curves.
 * Callers reach a curve by index, through GetEasing or the tables, and the name table runs
 * parallel to the function table. The In curves start slowly, the Out curves end slowly, and the
 * InOut curves join a half-size copy of each at t = 0.5. Every curve is meant for t from 0 to 1,
 * and clamping is left to the caller.
 */
#include "script/objects/easing.h"

#include <cmath>

namespace easing {
namespace {

// Single precision, as the curves are specified; the transcendental parts
// run in double from these float arguments and are rounded back once.
constexpr float kC1 = 1.70158f;
constexpr float kC2 = 2.5949094f;  // kC1 * 1.525
constexpr float kC3 = 2.70158f;    // kC1 + 1
constexpr float kPi = 3.1415927f;
// One full swing of the sine per 3 units of 10t, so the elastic curves swing once every 0.3 of the
// transition.
constexpr float kC4 = 2.0f * kPi / 3.0f;
// The same for InOutElastic, whose sine runs on 20t: one swing every 0.225.
constexpr float kC5 = 2.0f * kPi / 4.5f;
constexpr float kBounceN = 7.5625f;

float Pow2(float x) { return x * x; }
float Pow3(float x) { return x * x * x; }
float Pow4(float x) { return x * x * x * x; }
float Pow5(float x) { return x * x * x * x * x; }
double Exp2(float x) { return std::exp2(double(x)); }

// Four parabolas that meet at height 1, where x is 4/11, 8/11 and 10/11. Between the meetings the
// curve drops to 0.75, 0.9375 and 0.984375: x = 0.54545456 gives 0.75.
float Bounce(float x) {
  if (x < 0.36363637f) return kBounceN * x * x;
  if (x < 0.72727275f) return kBounceN * Pow2(x - 0.54545456f) + 0.75f;
  if (x < 0.90909094f) return kBounceN * Pow2(x - 0.8181818f) + 0.9375f;
  return kBounceN * Pow2(x - 0.95454544f) + 0.984375f;
}

float Linear(float t) { return t; }
float InQuad(float t) { return t * t; }
float OutQuad(float t) { return 1.0f - Pow2(1.0f - t); }
// The factor of the first half, 2 here and 4, 8 and 16 for the higher powers, makes both halves
// meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
float InOutQuad(float t) { return t < 0.5f ? 2.0f * t * t : 1.0f - Pow2(2.0f - 2.0f * t) * 0.5f; }
float InCubic(float t) { return Pow3(t); }
float OutCubic(float t) { return 1.0f - Pow3(1.0f - t); }
float InOutCubic(float t) { return t < 0.5f ? 4.0f * Pow3(t) : 1.0f - Pow3(2.0f - 2.0f * t) * 0.5f; }
float InQuart(float t) { return Pow4(t); }
float OutQuart(float t) { return 1.0f - Pow4(1.0f - t); }
float InOutQuart(float t) { return t < 0.5f ? 8.0f * Pow4(t) : 1.0f - Pow4(2.0f - 2.0f * t) * 0.5f; }
float InQuint(float t) { return Pow5(t); }
float OutQuint(float t) { return 1.0f - Pow5(1.0f - t); }
float InOutQuint(float t) { return t < 0.5f ? 16.0f * Pow5(t) : 1.0f - Pow5(2.0f - 2.0f * t) * 0.5f; }
float InSine(float t) { return float(1.0 - std::cos(double(kPi * t * 0.5f))); }
float OutSine(float t) { return float(std::sin(double(kPi * t * 0.5f))); }
float InOutSine(float t) { return float((std::cos(double(kPi * t)) - 1.0) * -0.5); }
// The power alone gives 2^-10, about 0.001, at t = 0, so the end is pinned to keep a transition
// from starting with a small jump; OutExpo does the same at t = 1.
float InExpo(float t) { return t == 0.0f ? 0.0f : float(Exp2(10.0f * t - 10.0f)); }
float OutExpo(float t) { return t == 1.0f ? 1.0f : float(1.0 - Exp2(-10.0f * t)); }
float InOutExpo(float t) {
  if (t == 0.0f) return 0.0f;
  if (t == 1.0f) return 1.0f;
  return t < 0.5f ? float(Exp2(20.0f * t - 10.0f) * 0.5) : float((2.0 - Exp2(10.0f - 20.0f * t)) * 0.5);
}
// A quarter circle: t = 0.6 gives 1 - 0.8 = 0.2. Above 1 the root's argument is negative and the
// result is NaN.
float InCirc(float t) { return float(1.0 - std::sqrt(double(1.0f - t * t))); }
float OutCirc(float t) { return float(std::sqrt(double(1.0f - Pow2(t - 1.0f)))); }
float InOutCirc(float t) {
  return t < 0.5f ? float((1.0 - std::sqrt(double(1.0f - Pow2(2.0f * t)))) * 0.5)
                  : float((std::sqrt(double(1.0f - Pow2(2.0f - 2.0f * t))) + 1.0) * 0.5);
}
float InElastic(float t) {
  if (t == 0.0f) return 0.0f;
  if (t == 1.0f) return 1.0f;
  return float(-(Exp2(10.0f * t - 10.0f) * std::sin(double((10.0f * t - 10.75f) * kC4))));
}
// The phase of 0.75 puts the sine at -1 for t = 0, so the swing starts from 0. At t = 1 the
// formula would still be about 0.0005 too high, hence the exact return.
float OutElastic(float t) {
  if (t == 0.0f) return 0.0f;
  if (t == 1.0f) return 1.0f;
  return float(Exp2(-10.0f * t) * std::sin(double((10.0f * t - 0.75f) * kC4)) + 1.0);
}
float InOutElastic(float t) {
  if (t == 0.0f) return 0.0f;
  if (t == 1.0f) return 1.0f;
  const double s = std::sin(double((20.0f * t - 11.125f) * kC5));
  return t < 0.5f ? float(-0.5 * Exp2(20.0f * t - 10.0f) * s) : float(0.5 * Exp2(10.0f - 20.0f * t) * s + 1.0);
}
// Ends at 1 because kC3 - kC1 = 1, and pulls back below 0 first: t = 0.5 gives about -0.088.
float InBack(float t) { return kC3 * Pow3(t) - kC1 * Pow2(t); }
float OutBack(float t) { return 1.0f + kC3 * Pow3(t - 1.0f) + kC1 * Pow2(t - 1.0f); }
float InOutBack(float t) {
  if (t < 0.5f) return Pow2(2.0f * t) * ((kC2 + 1.0f) * 2.0f * t - kC2) * 0.5f;
  const float u = 2.0f * t - 2.0f;
  return (Pow2(u) * ((kC2 + 1.0f) * u + kC2) + 2.0f) * 0.5f;
}
float InBounce(float t) { return 1.0f - Bounce(1.0f - t); }
float OutBounce(float t) { return Bounce(t); }
float InOutBounce(float t) {
  return t < 0.5f ? (1.0f - Bounce(1.0f - 2.0f * t)) * 0.5f : (1.0f + Bounce(2.0f * t - 1.0f)) * 0.5f;
}

}  // namespace

// The position is the index scripts pass, so a new curve goes at the end, with kEasingCount raised
// and its name added below. An entry too few would leave a null pointer in the last place.
const EasingFunction EasingFunctions[kEasingCount] = {
    Linear,     InQuad,    OutQuad,    InOutQuad,    InCubic,   OutCubic,   InOutCubic,  InQuart,
    OutQuart,   InOutQuart, InQuint,   OutQuint,     InOutQuint, InSine,    OutSine,     InOutSine,
    InExpo,     OutExpo,   InOutExpo,  InCirc,       OutCirc,   InOutCirc,  InElastic,   OutElastic,
    InOutElastic, InBack,  OutBack,    InOutBack,    InBounce,  OutBounce,  InOutBounce};

const char* const EasingNames[kEasingCount] = {
    "Linear",     "InQuad",    "OutQuad",    "InOutQuad",    "InCubic",   "OutCubic",   "InOutCubic",
    "InQuart",    "OutQuart",  "InOutQuart", "InQuint",      "OutQuint",  "InOutQuint", "InSine",
    "OutSine",    "InOutSine", "InExpo",     "OutExpo",      "InOutExpo", "InCirc",     "OutCirc",
    "InOutCirc",  "InElastic", "OutElastic", "InOutElastic", "InBack",    "OutBack",    "InOutBack",
    "InBounce",   "OutBounce", "InOutBounce"};

// Never gives a null pointer: -1 and 31 both fall back to Linear, so callers can call the result
// directly.
EasingFunction GetEasing(int index) {
  return index < 0 || index >= kEasingCount ? EasingFunctions[0] : EasingFunctions[index];
}

}  // namespace easing
