// The model package file: a 1 x 1 TGA image (the 23-byte prefix) followed by
// a zip archive holding the rendering library's materials, vertex data and
// models. Table authors add it to a table as an image; JIX finds it there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model_state.h"

namespace meshwright {

// The pixel the form writes: bytes FF 00 FF FF in memory, opaque magenta.
constexpr uint32_t kPackagePixel = 0xFFFF00FFu;

// Writes every model of the library (Meshwright holds one) as a package.
// The file is written whole and then replaces `path`; on any failure the
// file at `path` is left as it was.
Outcome SaveModelPackage(const std::string& path, uint32_t pixel);

// Reads a package and makes its model the current one. A file that is not
// a package, or a package that cannot be loaded whole, leaves the current
// model as it was. Textures the package names without their images, and
// images left out past the bound on decoded textures, are told in the
// message of a successful outcome. `keepReading` (when set) is asked every
// few milliseconds while the package is read and its images decoded: false
// from it cancels the load (a failure without a message), leaving the
// current model as it was.
Outcome LoadModelPackage(const std::string& path, const std::function<bool()>& keepReading = {});

// Meshwright's own test of a package file's bytes: longer than the prefix,
// the exact prefix, and recognised by JIX's rule as well.
bool IsModelPackageFile(const void* data, std::size_t size);

}  // namespace meshwright
