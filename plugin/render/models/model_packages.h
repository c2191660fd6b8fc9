// Model packages a table carries among its images: a 1 x 1 TGA followed by a
// zip archive of the rendering library's package members. Each is loaded
// into the library and registered under the image's name.
#pragma once

#include <string>

namespace Assimp {
class IOSystem;
}

namespace RE {

// The table scan's callback, once per image: a wrapped package is loaded;
// anything else is skipped. Always true (the scan goes on).
bool LoadModelPackageFromImage(const std::string& imageName, const void* data, int size);
// Loads the package in `zip` (closed here) and registers its models under
// `name`; a package whose members the library refuses adds no models and
// is reported to the debug log.
void LoadModelPackage(Assimp::IOSystem* zip, const std::string& name);

}  // namespace RE
