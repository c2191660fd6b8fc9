// The files a model on disk may read besides itself (not exported).
#pragma once

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace ReJIX::Tools {

// Opens a file to read as the library reads files (a save stopped midway
// finished first, regular files only, the path shim's look-up when the
// plain path cannot be opened); -1 when there is none.
int OpenToRead(const char* path);

// Files as an import from disk reads them: the model file, and files in
// its folder or below it, reached through any links. A model names its
// buffers, images and material libraries by any path, and what is read
// travels in the package made of it: a file elsewhere (anything the author
// can read) is not opened, and its name is kept to be told.
class FolderFiles : public Assimp::IOSystem {
 public:
  explicit FolderFiles(const std::string& modelPath);
  bool Exists(const char* file) const override;
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
  void Close(Assimp::IOStream* file) override;

  // How many times a file that is there but outside was asked for, and
  // the first names it was asked by, each once.
  size_t Refusals() const { return refusals_; }
  const std::vector<std::string>& RefusedNames() const { return names_; }
  static constexpr size_t kNamesKept = 16;

 private:
  // A descriptor of the file when it may be read, else -1.
  int OpenInside(const char* file) const;

  std::string folder_;  // the real path of the model's folder
  std::string model_;   // the real path of the model file
  mutable size_t refusals_ = 0;
  mutable std::vector<std::string> names_;
};

}  // namespace ReJIX::Tools
