#include "model_folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ReJIX::Tools {

namespace {

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  std::free(real);
  return out;
}

// Where an open file is, links and ".." resolved: what the kernel opened,
// not what the name said (a name's links may change meanwhile).
std::string RealPathOf(int fd) {
  char link[64], to[PATH_MAX + 1];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, to, PATH_MAX);
  return n > 0 ? std::string(to, size_t(n)) : std::string();
}

class FileStream : public Assimp::IOStream {
 public:
  explicit FileStream(std::FILE* f) : f_(f) {}
  ~FileStream() override { std::fclose(f_); }
  size_t Read(void* buf, size_t size, size_t count) override {
    return buf && size && count ? std::fread(buf, size, count, f_) : 0;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    const int whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
    if (offset > size_t(LONG_MAX)) return aiReturn_FAILURE;
    return std::fseek(f_, origin == aiOrigin_END ? -long(offset) : long(offset), whence) == 0 ? aiReturn_SUCCESS
                                                                                              : aiReturn_FAILURE;
  }
  size_t Tell() const override {
    const long at = std::ftell(f_);
    return at < 0 ? 0 : size_t(at);
  }
  size_t FileSize() const override {
    struct stat st{};
    return fstat(fileno(f_), &st) == 0 ? size_t(st.st_size) : 0;
  }
  void Flush() override {}

 private:
  std::FILE* f_;
};

}  // namespace

FolderFiles::FolderFiles(const std::string& modelPath) {
  const size_t slash = modelPath.find_last_of('/');
  folder_ = RealPath(slash == std::string::npos ? "." : slash == 0 ? "/" : modelPath.substr(0, slash));
  model_ = RealPath(modelPath);
}

int FolderFiles::OpenInside(const char* file) const {
  if (!file || !*file || folder_.empty()) return -1;
  const int fd = OpenToRead(file);
  if (fd < 0) return -1;
  const std::string real = RealPathOf(fd);
  const bool inside = !real.empty() && (real == model_ || folder_ == "/" ||
                                        (real.size() > folder_.size() + 1 && real[folder_.size()] == '/' &&
                                         real.compare(0, folder_.size(), folder_) == 0));
  if (inside) return fd;
  close(fd);
  ++refusals_;
  if (names_.size() < kNamesKept && std::find(names_.begin(), names_.end(), file) == names_.end())
    names_.emplace_back(file);
  return -1;
}

bool FolderFiles::Exists(const char* file) const {
  const int fd = OpenInside(file);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Assimp::IOStream* FolderFiles::Open(const char* file, const char* mode) {
  // Reading a model writes nothing.
  if (!mode || std::strpbrk(mode, "wa+")) return nullptr;
  const int fd = OpenInside(file);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return nullptr;
  }
  return new FileStream(f);
}

void FolderFiles::Close(Assimp::IOStream* file) { delete file; }

}  // namespace ReJIX::Tools
