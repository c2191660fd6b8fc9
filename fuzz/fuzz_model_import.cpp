// A model file of any bytes imported through the rendering library as
// Meshwright's model reader and JIX import one, from an archive in memory:
// the first byte picks the file's extension among every one Assimp reads
// (the importer it chooses; fewer than 256), the rest is the file. What was read then
// goes through the reader's transfer and back, as Meshwright receives it.
// Parsing needs no GL: uploads wait for a context, which never exists here.
// A crash inside Assimp itself still ends a run: Meshwright's reader runs
// apart and reports such a file as its crash (the reader's crash test keeps
// the ones found).
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "rejix/model.h"
#include "rejix/tools.h"

// Assimp's own consistency checks abort the process when one fails. The
// model reader runs apart for exactly that, and reports the crash; here,
// where Assimp runs in the fuzzer's process, a failed check is its
// importer's failure to read the file (the importer catches what it
// throws), and fuzzing goes on. The library calls this through its PLT, so
// the definition here takes the place of its own.
namespace Assimp {
[[gnu::visibility("default")]] void aiAssertViolation(const char* expression, const char* file, int line);
void aiAssertViolation(const char* expression, const char* file, int line) {
  throw std::runtime_error(std::string("Assimp's check failed: ") + expression + " (" + file + ":" +
                           std::to_string(line) + ")");
}
}  // namespace Assimp

namespace {

using namespace ReJIX;

// Assimp's own list ("*.3ds;*.obj;..."), as bare extensions.
const std::vector<std::string>& Extensions() {
  static const std::vector<std::string> list = [] {
    std::string all;
    Assimp::Importer().GetExtensionList(all);
    std::vector<std::string> out;
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find(';', at);
      if (end == std::string::npos) end = all.size();
      std::string e = all.substr(at, end - at);
      if (e.rfind("*.", 0) == 0) e.erase(0, 2);
      if (!e.empty()) out.push_back(e);
      at = end + 1;
    }
    if (out.empty() || out.size() > 256) __builtin_trap();
    return out;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<std::string>& extensions = Extensions();
  const std::string name = "model." + extensions[data[0] % extensions.size()];
  Tools::AlignedMemory archive;
  Assimp::IOSystem* writer = Tools::GetZipHandler(&archive);
  Tools::SaveFileFromMemory(data + 1, size - 1, name.c_str(), writer, 0);
  delete writer;  // the archive is written whole here
  if (archive.empty()) return 0;
  Assimp::IOSystem* zip = Tools::GetZipHandler(archive.data(), archive.size(), "rb");
  if (!zip) return 0;
  {
    RE::Import::ImportedModel model;
    if (model.Load(name.c_str(), nullptr, zip, true)) {
      // What the import kept must be there to read.
      if (!model.GetModel()) __builtin_trap();
      model.HasBones();
      model.HasAnimation();
      model.LoadAnimation(name.c_str(), zip);
      // What the reader hands over loads back whole.
      std::vector<uint8_t> transfer;
      if (model.SaveTransfer(transfer)) {
        RE::ReleaseAllModels();
        RE::Import::ImportedModel back;
        if (!back.LoadTransfer(transfer.data(), transfer.size())) __builtin_trap();
      }
    }
  }
  delete zip;
  RE::ReleaseAllModels();
  return 0;
}
