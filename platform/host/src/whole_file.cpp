#include "whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace host {

TemporaryFile CreateTemporaryBeside(const std::string& path, std::string& error) {
  // The process and a count make the name; O_EXCL makes it this write's
  // alone whatever is there already (a file a crashed run left).
  static std::atomic<unsigned> count{0};
  TemporaryFile temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp.name = path + "." + std::to_string(::getpid()) + "-" + std::to_string(count++) + ".partial";
    temp.fd = ::open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.fd >= 0) return temp;
    if (errno != EEXIST) break;
  }
  error = "cannot create a temporary file beside " + path;
  temp.name.clear();
  return temp;
}

bool PutTemporaryInPlace(TemporaryFile& temp, const std::string& path, const std::string& text, std::string& error) {
  if (temp.fd < 0) return error = "no temporary file for " + path, false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(temp.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += std::size_t(n);
  }
  // On the disk before the name points at it: a crash leaves the old file or the new, whole.
  ok = ok && ::fsync(temp.fd) == 0;
  ok = ::close(temp.fd) == 0 && ok;
  temp.fd = -1;
  if (!ok || std::rename(temp.name.c_str(), path.c_str()) != 0) {
    std::remove(temp.name.c_str());
    return error = "cannot write " + path, false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error) {
  TemporaryFile temp = CreateTemporaryBeside(path, error);
  if (temp.fd < 0) return false;
  return PutTemporaryInPlace(temp, path, text, error);
}

bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return error = "cannot open " + path, false;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > limit) {
    std::fclose(f);
    return error = path + " is not a file of at most " + std::to_string(limit) + " bytes", false;
  }
  std::string text(std::size_t(st.st_size), '\0');
  const bool read = std::fread(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  if (!read) return error = "cannot read " + path, false;
  out = std::move(text);
  return true;
}

}  // namespace host
