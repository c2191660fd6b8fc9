// Any bytes as a table's script text, read by the animation sequences'
// consumer as JIX hands it each table's script; the block written back from
// what was read must read again to the same keyframes (within the two
// decimals and whole milliseconds it is written with).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tracking/anim_seq.h"

namespace {

bool Close(double a, double b) {
  if (a == b) return true;
  // The whole part saturates at the int range: a value at the cap with a
  // fraction that rounds up is written one above it and read back at it.
  constexpr double kCap = 2147483647.0;
  if (std::fabs(a) >= kCap && std::fabs(b) >= kCap && std::signbit(a) == std::signbit(b)) return std::fabs(a - b) <= 1.0;
  return std::fabs(a - b) <= 0.51 + std::fabs(a) * 1e-12;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace JIX::AnimSeq;
  const std::string script(reinterpret_cast<const char*>(data), size);
  LoadFromText(script.c_str());
  std::vector<AnimKeyframe> read[3] = {Sequences[0], Sequences[1], Sequences[2]};
  for (const std::vector<AnimKeyframe>& s : read)
    for (const AnimKeyframe& k : s)
      for (double v : k.v)
        if (!std::isfinite(v)) __builtin_trap();
  const std::string block = BlockText();
  LoadFromText(block.c_str());
  for (int i = 0; i < 3; ++i) {
    if (Sequences[i].size() != read[i].size()) __builtin_trap();
    for (std::size_t k = 0; k < read[i].size(); ++k)
      for (int j = 0; j < 10; ++j)
        if (!Close(read[i][k].v[j], Sequences[i][k].v[j])) __builtin_trap();
  }
  return 0;
}
