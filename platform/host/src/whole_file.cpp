#include "whole_file.h"

#include <cstdio>
#include <sys/stat.h>

namespace host {

bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error) {
  const std::string temp = path + ".partial";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return error = "cannot create " + temp, false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return error = "cannot write " + path, false;
  }
  return true;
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
