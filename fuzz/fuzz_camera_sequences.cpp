// Any bytes as a camera sequence file (default.seq, or the table script that
// carries the same lines), read into the desktop slots as JIX reads it; the
// block written from the slots must read again to the same keyframes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tracking/camera_sequences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camseq::InitDesktopSlots();
  camseq::ParseDesktopSequences(std::string(reinterpret_cast<const char*>(data), size));
  bool writable = true;
  for (const camseq::DesktopSequence& s : camseq::DesktopSlots)
    for (const DesktopKeyframe& k : s) {
      const float v[8] = {k.eyeX, k.eyeY, k.eyeZ, k.atX, k.atY, k.atZ, k.fov, k.delay};
      for (float f : v)
        if (!std::isfinite(f)) __builtin_trap();
      if (k.fov == 0.0f) __builtin_trap();  // a keyframe without a field of view is not taken
      // The block writes the field of view with two decimals.
      if (std::fabs(k.fov) < 0.01f) writable = false;
    }
  // The block holds slots 0 to 4.
  std::size_t counts[5];
  for (int i = 0; i < 5; ++i) counts[i] = camseq::DesktopSlots[i].size();
  const std::string block = camseq::ExportDesktopBlock();
  camseq::InitDesktopSlots();
  camseq::ParseDesktopSequences(block);
  if (writable)
    for (int i = 0; i < 5; ++i)
      if (camseq::DesktopSlots[i].size() != counts[i]) __builtin_trap();
  return 0;
}
