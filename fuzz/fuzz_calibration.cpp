// Any bytes as the cabinet record (Reality.dat) followed by the view and
// table sizes: the record read over the defaults as the start-up does, then
// the cabinet transform, which must stay finite (the identity when the
// record gives no usable cabinet).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "settings/reality_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RealitySettings record;
  const std::size_t n = size < sizeof record ? size : sizeof record;
  std::memcpy(static_cast<void*>(&record), data, n);
  LiveReality = record;
  Reality::Geometry g;
  double sizes[5] = {1920, 1080, 1100, 116, 0};
  if (size > sizeof record)
    std::memcpy(sizes, data + sizeof record, std::min(size - sizeof record, sizeof sizes));
  g.viewWidth = sizes[0];
  g.viewHeight = sizes[1];
  g.tableLength = sizes[2];
  g.tableHeightA = sizes[3];
  g.tableHeightB = sizes[4];
  Reality::SetGeometry(g);
  Reality::ResetTransform();
  Reality::UpdateTransform();
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(Reality::FpToReal[i]) || !std::isfinite(Reality::RealToFp[i])) __builtin_trap();
  const double in[3] = {100, 200, 300};
  double out[3];
  Reality::Apply(Reality::FpToReal, in, out);
  return 0;
}
