/*
 * Turns shadow map layers into files and back: run-length TGA, grey PNG, and the archive that
 * pairs one PNG per light with a text describing the light set. Reading compares that text first,
 * then decodes the PNGs under the names LightMemberNames gives, so an archive must be written with
 * the same names, light order and text. An exported image is such an archive behind a tiny TGA of
 * fixed length, and that length is how the archive is found again. Layers hold their bottom row
 * first and PNGs their top row, so both PNG functions flip.
 */
#include "render/shadows/shadow_files.h"

#include <png.h>
#include <rejix/tools.h>

#include <cctype>
#include <cstring>
#include <set>

namespace shadows {
namespace {
// The cast matters: tolower takes no negative values, which bytes from 128 up would be where char
// is signed.
std::string LowerCopy(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// A size that does not fit the header's 16-bit fields gives false and an empty `out`. Null pixels
// give the 18-byte header alone and still true.
bool WriteTgaRle(const uint8_t* rgba, int height, std::vector<uint8_t>& out, int width) {
  out.clear();
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return false;
  const uint8_t header[18] = {0, 0, 10, 0, 0, 0, 0, 32, 0, 0, 0, 0, uint8_t(width & 0xFF), uint8_t(width >> 8),
                              uint8_t(height & 0xFF), uint8_t(height >> 8), 32, 8};
  out.insert(out.end(), header, header + 18);
  if (!rgba) return true;
  auto pixel = [&](int row, int x) { return rgba + (std::size_t(row) * std::size_t(width) + std::size_t(x)) * 4; };
  auto same = [&](int row, int a, int b) { return std::memcmp(pixel(row, a), pixel(row, b), 4) == 0; };
  auto put = [&](const uint8_t* p) {
    const uint8_t bgra[4] = {p[2], p[1], p[0], p[3]};
    out.insert(out.end(), bgra, bgra + 4);
  };
  for (int row = height - 1; row >= 0; --row) {
    int x = 0;
    while (x < width) {
      if (x + 1 < width && same(row, x, x + 1)) {
        int count = 2;
        while (x + count < width && count < 128 && same(row, x, x + count)) ++count;
        // The top bit marks a run and the low seven bits hold count - 1, so 128 pixels (0xFF) is
        // the longest packet. Packets end with their row.
        out.push_back(uint8_t(0x80 + count - 1));
        put(pixel(row, x));
        x += count;
        continue;
      }
      // Literal pixels are gathered until the next one starts a pair. A B C C becomes a literal
      // packet of two (0x01) and then a run of two (0x81).
      int count = 1;
      while (x + count < width && count < 128 && !(x + count + 1 < width && same(row, x + count, x + count + 1)))
        ++count;
      out.push_back(uint8_t(count - 1));
      for (int k = 0; k < count; ++k) put(pixel(row, x + k));
      x += count;
    }
  }
  return true;
}

// Must stay kTgaZipPrefixSize long: 18 header bytes, one packet byte and four colour bytes make
// 23.
std::vector<uint8_t> TgaZipPrefix() {
  static const uint8_t kMagenta[4] = {255, 0, 255, 255};
  std::vector<uint8_t> out;
  WriteTgaRle(kMagenta, 1, out, 1);
  return out;
}

std::string SafeFileName(const std::string& name) {
  std::string out;
  // The test against 128 drops letters that isalnum may accept in some locales, so names stay
  // plain ASCII.
  for (unsigned char c : name) out += (std::isalnum(c) && c < 128) || c == ' ' || c == '_' || c == '-' ? char(c) : '_';
  // Blanks at either end would vanish on some file systems and merge names.
  while (!out.empty() && out.back() == ' ') out.back() = '_';
  if (!out.empty() && out.front() == ' ') out.front() = '_';
  return out.empty() ? "light" : out;
}

std::vector<std::string> LightMemberNames(const std::vector<std::string>& lightNames) {
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const std::string& name : lightNames) {
    const std::string base = SafeFileName(name);
    std::string candidate = base + ".png";
    // Names are compared in lower case, so lights "Bulb" and "bulb" get "Bulb.png" and
    // "bulb~2.png". The insert both tests and reserves a name. SafeFileName turns '~' into '_', so
    // no light's own name can look like a numbered one.
    for (int n = 2; !taken.insert(LowerCopy(candidate)).second; ++n)
      candidate = base + "~" + std::to_string(n) + ".png";
    out.push_back(candidate);
  }
  return out;
}

namespace {
std::string WithoutIgnoredLine(const std::string& text) {
  std::string out = text;
  const std::size_t at = out.find(kIgnoredCacheLine);
  if (at != std::string::npos) out.erase(at, std::strlen(kIgnoredCacheLine));
  return out;
}
}  // namespace

bool CacheTextMatches(const std::string& stored, const std::string& current) {
  // The line is taken out of both texts, so it may be in either, both or neither.
  return WithoutIgnoredLine(stored) == WithoutIgnoredLine(current);
}

bool IsShadowImageName(const std::string& name, std::size_t size) {
  static const std::string kEnd = "-shadows";
  // A caller that does not know the size can pass 41 to have the name alone decide.
  if (size <= 40 || name.size() < kEnd.size()) return false;
  return LowerCopy(name.substr(name.size() - kEnd.size())) == kEnd;
}

bool LooksLikeShadowImage(const uint8_t* data, std::size_t size) {
  static const uint8_t kZip[4] = {0x50, 0x4B, 0x03, 0x04};
  // The size test comes first, as the comparison reads bytes 23 to 26.
  return data && size > 40 && std::memcmp(data + kTgaZipPrefixSize, kZip, 4) == 0;
}

bool EncodeGreyPng(const uint8_t* layer, int width, int height, std::vector<uint8_t>& png) {
  png.clear();
  if (!layer || width <= 0 || height <= 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_GRAY;
  // A negative stride writes the layer's last row first: the PNG's top row.
  const png_int_32 stride = -png_int_32(width);
  png_alloc_size_t size = 0;
  // With no buffer, libpng only reports the size needed; the second call writes, and `size` then
  // holds the bytes really used.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, layer, stride, nullptr) || size == 0) return false;
  png.resize(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, layer, stride, nullptr)) {
    png.clear();
    return false;
  }
  png.resize(size);
  return true;
}

bool DecodeGreyPng(const uint8_t* data, std::size_t size, int width, int height, uint8_t* layer) {
  if (!data || !layer || size == 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // The declared size is checked before anything is decoded.
  if (image.width != png_uint_32(width) || image.height != png_uint_32(height)) {
    png_image_free(&image);
    return false;
  }
  // Asks for one byte per pixel whatever the PNG holds, so a row fits the `width` bytes that
  // `layer` has for it.
  image.format = PNG_FORMAT_GRAY;
  const bool ok = png_image_finish_read(&image, nullptr, layer, -png_int_32(width), nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool ReadCacheArchive(Assimp::IOSystem* zip, const std::string& currentText, const std::vector<std::string>& members,
                      int width, int height, std::vector<uint8_t>& layers) {
  layers.clear();
  if (!zip || width <= 0 || height <= 0) return false;
  ReJIX::Tools::AlignedMemory stored;
  ReJIX::Tools::LoadFileToMemory(stored, "shadowmaps.txt", zip);
  const std::string storedText(reinterpret_cast<const char*>(stored.data()), stored.size());
  // Compared before any PNG is decoded: maps of another light set are refused even when their
  // names and sizes fit.
  if (!CacheTextMatches(storedText, currentText)) return false;
  const std::size_t layerBytes = std::size_t(width) * std::size_t(height);
  layers.resize(members.size() * layerBytes);
  // Map i starts at i * layerBytes: with 4 x 2 maps the third begins at byte 16. One bad member
  // discards them all, so no caller sees a half-filled set.
  for (std::size_t i = 0; i < members.size(); ++i) {
    ReJIX::Tools::AlignedMemory png;
    if (!ReJIX::Tools::LoadFileToMemory(png, members[i].c_str(), zip) ||
        !DecodeGreyPng(png.data(), png.size(), width, height, layers.data() + i * layerBytes)) {
      layers.clear();
      return false;
    }
  }
  return true;
}

}  // namespace shadows
