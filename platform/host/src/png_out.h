// PNG frames written by the headless host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Writes `rgb` (width x height x 3 bytes, rows from the BOTTOM as glReadPixels
// gives them) as an 8-bit RGB PNG at `path`. The file is written beside its
// final name and then renamed over it, so readers never see half a frame.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
              std::string& error);

}  // namespace host
