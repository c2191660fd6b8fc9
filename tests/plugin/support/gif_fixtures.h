// GIF files for the decoder and animation tests: a description of frames,
// written by our own small LZW writer (so that crafted streams are
// possible) or by the distribution's GIF library, and read back in stored
// order by that library as the oracle.
#pragma once
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace giftest {

using Bytes = std::vector<uint8_t>;

struct FrameSpec {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  std::vector<uint32_t> localMap;  // r | g << 8 | b << 16; empty: none
  int disposal = -1;               // -1: no graphic control extension
  int transparent = -1;
  int delay = 10;
  int codeSize = 0;                // 0: from the map's size (at least 2)
  std::vector<uint8_t> indices;    // in stored row order
};

struct GifSpec {
  int screenWidth = 1, screenHeight = 1;
  std::vector<uint32_t> globalMap;
  int background = 0;
  bool gif89 = true;
  std::vector<FrameSpec> frames;
  bool trailer = true;
};

// Bits for a map of this many entries (at least 1).
inline int MapBits(size_t count) {
  int bits = 1;
  while ((size_t(1) << bits) < count) ++bits;
  return bits;
}

inline std::vector<uint32_t> RandomMap(std::mt19937& rng, int count) {
  std::vector<uint32_t> map(static_cast<size_t>(count));
  for (auto& c : map) c = rng() & 0xFFFFFF;
  return map;
}

// Indices below `limit` with runs, so that strings grow in the table.
inline std::vector<uint8_t> RandomIndices(std::mt19937& rng, size_t count, int limit) {
  std::vector<uint8_t> out(count);
  size_t i = 0;
  while (i < count) {
    const uint8_t v = uint8_t(rng() % uint32_t(limit));
    size_t run = 1 + rng() % (rng() % 4 == 0 ? 60 : 3);
    for (; run > 0 && i < count; --run) out[i++] = v;
  }
  return out;
}

struct LzwOptions {
  bool clearWhenFull = true;   // false: keep coding with a full table
  bool leadingClear = true;
  int clearEvery = 0;          // > 0: a clear code after this many codes
  int blockSize = 255;
};

// LZW coding of one image's indices into data sub-blocks (without the code
// size byte).
inline Bytes LzwEncode(const std::vector<uint8_t>& indices, int codeSize, const LzwOptions& o = {}) {
  const int clear = 1 << codeSize, end = clear + 1;
  int bits = codeSize + 1, next = end + 1;
  std::unordered_map<uint32_t, int> table;
  Bytes packed;
  uint32_t acc = 0;
  int have = 0;
  auto emit = [&](int code) {
    acc |= uint32_t(code) << have;
    have += bits;
    while (have >= 8) {
      packed.push_back(uint8_t(acc));
      acc >>= 8;
      have -= 8;
    }
  };
  auto reset = [&] {
    table.clear();
    bits = codeSize + 1;
    next = end + 1;
  };
  if (o.leadingClear) emit(clear);
  int codes = 0;
  int prefix = -1;
  for (uint8_t pixel : indices) {
    if (prefix < 0) {
      prefix = pixel;
      continue;
    }
    const uint32_t key = uint32_t(prefix) << 8 | pixel;
    auto it = table.find(key);
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    emit(prefix);
    ++codes;
    if (next < 4096) {
      table[key] = next++;
      if (next > (1 << bits) && bits < 12) ++bits;
    } else if (o.clearWhenFull) {
      emit(clear);
      reset();
    }
    if (o.clearEvery > 0 && codes % o.clearEvery == 0) {
      emit(clear);
      reset();
    }
    prefix = pixel;
  }
  if (prefix >= 0) {
    emit(prefix);
    ++codes;
    // The reader defines one more entry on this code and may widen.
    if (table.size() > 0 && next < 4096 && next == (1 << bits) && bits < 12) ++bits;
  }
  emit(end);
  if (have > 0) packed.push_back(uint8_t(acc));
  Bytes out;
  for (size_t i = 0; i < packed.size(); i += size_t(o.blockSize)) {
    const size_t n = std::min(packed.size() - i, size_t(o.blockSize));
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + long(i), packed.begin() + long(i + n));
  }
  out.push_back(0);
  return out;
}

inline void Put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

inline void PutMap(Bytes& b, const std::vector<uint32_t>& map) {
  for (uint32_t c : map) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c >> 16));
  }
}

// Map sizes in a spec must be powers of two from 2 to 256.
inline Bytes WriteGif(const GifSpec& s, const LzwOptions& o = {}) {
  const char* sig = s.gif89 ? "GIF89a" : "GIF87a";
  // Built from the signature, not inserted into an empty vector: GCC 12 warns
  // falsely (stringop-overflow) on that insert in optimised builds.
  Bytes b(sig, sig + 6);
  Put16(b, s.screenWidth);
  Put16(b, s.screenHeight);
  uint8_t packed = 0x70;
  if (!s.globalMap.empty()) packed |= uint8_t(0x80 | (MapBits(s.globalMap.size()) - 1));
  b.push_back(packed);
  b.push_back(uint8_t(s.background));
  b.push_back(0);
  PutMap(b, s.globalMap);
  for (const FrameSpec& f : s.frames) {
    if (f.disposal >= 0 || f.transparent >= 0) {
      const int disposal = f.disposal < 0 ? 0 : f.disposal;
      b.insert(b.end(), {0x21, 0xF9, 4, uint8_t(disposal << 2 | (f.transparent >= 0 ? 1 : 0)),
                         uint8_t(f.delay), uint8_t(f.delay >> 8), uint8_t(f.transparent < 0 ? 0 : f.transparent),
                         0});
    }
    b.push_back(0x2C);
    Put16(b, f.left);
    Put16(b, f.top);
    Put16(b, f.width);
    Put16(b, f.height);
    uint8_t ip = f.interlaced ? 0x40 : 0;
    if (!f.localMap.empty()) ip |= uint8_t(0x80 | (MapBits(f.localMap.size()) - 1));
    b.push_back(ip);
    PutMap(b, f.localMap);
    const size_t mapSize = !f.localMap.empty() ? f.localMap.size() : s.globalMap.size();
    const int codeSize = f.codeSize > 0 ? f.codeSize : std::max(2, MapBits(mapSize));
    b.push_back(uint8_t(codeSize));
    const Bytes data = LzwEncode(f.indices, codeSize, o);
    b.insert(b.end(), data.begin(), data.end());
  }
  if (s.trailer) b.push_back(0x3B);
  return b;
}

// --- The distribution's library -------------------------------------------

struct MemIn {
  const Bytes* bytes;
  size_t at = 0;
};

inline int ReadMem(GifFileType* g, GifByteType* out, int n) {
  auto* in = static_cast<MemIn*>(g->UserData);
  const size_t take = std::min(size_t(n), in->bytes->size() - in->at);
  std::memcpy(out, in->bytes->data() + in->at, take);
  in->at += take;
  return int(take);
}

inline int WriteMem(GifFileType* g, const GifByteType* data, int n) {
  static_cast<Bytes*>(g->UserData)->insert(static_cast<Bytes*>(g->UserData)->end(), data, data + n);
  return n;
}

inline ColorMapObject* LibMap(const std::vector<uint32_t>& map) {
  if (map.empty()) return nullptr;
  std::vector<GifColorType> colours(map.size());
  for (size_t i = 0; i < map.size(); ++i) {
    colours[i] = {GifByteType(map[i]), GifByteType(map[i] >> 8), GifByteType(map[i] >> 16)};
  }
  return GifMakeMapObject(int(map.size()), colours.data());
}

// The same file through the library's own encoder (its code size follows
// the map's size; `codeSize` of the frames is not used).
inline Bytes WriteGifWithLibrary(const GifSpec& s) {
  Bytes out;
  int error = 0;
  GifFileType* g = EGifOpen(&out, WriteMem, &error);
  if (!g) throw std::runtime_error("EGifOpen failed");
  EGifSetGifVersion(g, s.gif89);
  ColorMapObject* global = LibMap(s.globalMap);
  bool ok = EGifPutScreenDesc(g, s.screenWidth, s.screenHeight, 8, s.background, global) == GIF_OK;
  GifFreeMapObject(global);
  for (const FrameSpec& f : s.frames) {
    if (!ok) break;
    if (f.disposal >= 0 || f.transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = f.disposal < 0 ? 0 : f.disposal;
      gcb.DelayTime = f.delay;
      gcb.TransparentColor = f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    }
    ColorMapObject* local = LibMap(f.localMap);
    ok = ok && EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_OK;
    GifFreeMapObject(local);
    std::vector<GifPixelType> row(size_t(f.width));
    for (int y = 0; ok && y < f.height; ++y) {
      std::memcpy(row.data(), f.indices.data() + size_t(y) * size_t(f.width), size_t(f.width));
      ok = EGifPutLine(g, row.data(), f.width) == GIF_OK;
    }
  }
  EGifCloseFile(g, &error);
  if (!ok) throw std::runtime_error("the library refused to write the file");
  return out;
}

struct DecodedFrame {
  int left, top, width, height;
  bool interlaced;
  std::vector<uint32_t> localMap;
  std::vector<uint8_t> indices;  // stored row order
};

struct Decoded {
  int screenWidth = 0, screenHeight = 0, background = 0;
  std::vector<uint32_t> globalMap;
  std::vector<DecodedFrame> frames;
};

inline std::vector<uint32_t> FromLibMap(const ColorMapObject* m) {
  std::vector<uint32_t> out;
  if (!m) return out;
  for (int i = 0; i < m->ColorCount; ++i) {
    out.push_back(uint32_t(m->Colors[i].Red) | uint32_t(m->Colors[i].Green) << 8 |
                  uint32_t(m->Colors[i].Blue) << 16);
  }
  return out;
}

// Every image in stored row order, as the distribution's library reads it;
// false when it refuses the file.
inline bool DecodeWithLibrary(const Bytes& bytes, Decoded& out) {
  MemIn in{&bytes};
  int error = 0;
  GifFileType* g = DGifOpen(&in, ReadMem, &error);
  if (!g) return false;
  out.screenWidth = g->SWidth;
  out.screenHeight = g->SHeight;
  out.background = g->SBackGroundColor;
  out.globalMap = FromLibMap(g->SColorMap);
  bool ok = true;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) != GIF_OK) {
      ok = false;
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(g, &code, &ext) != GIF_OK) {
        ok = false;
        break;
      }
      while (ext && ok) ok = DGifGetExtensionNext(g, &ext) == GIF_OK;
      if (!ok) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(g) != GIF_OK) {
      ok = false;
      break;
    }
    DecodedFrame f;
    f.left = g->Image.Left;
    f.top = g->Image.Top;
    f.width = g->Image.Width;
    f.height = g->Image.Height;
    f.interlaced = g->Image.Interlace;
    f.localMap = FromLibMap(g->Image.ColorMap);
    f.indices.resize(size_t(f.width) * size_t(f.height));
    for (int y = 0; ok && y < f.height; ++y) {
      ok = DGifGetLine(g, f.indices.data() + size_t(y) * size_t(f.width), f.width) == GIF_OK;
    }
    if (!ok) break;
    out.frames.push_back(std::move(f));
  }
  DGifCloseFile(g, &error);
  return ok;
}

// A set of animations covering the format's variants.
inline std::vector<std::pair<std::string, GifSpec>> GeneratedSet() {
  std::mt19937 rng(20261214);
  std::vector<std::pair<std::string, GifSpec>> set;
  // Code sizes 2 to 8 from global maps of 4 to 256 entries, every disposal
  // mode, transparency and interlace, frames inside the screen.
  for (int bits = 2; bits <= 8; ++bits) {
    GifSpec s;
    s.screenWidth = 37 + bits * 5;
    s.screenHeight = 23 + bits * 3;
    s.globalMap = RandomMap(rng, 1 << bits);
    s.background = int(rng() % (1u << bits));
    for (int disposal = 0; disposal <= 3; ++disposal) {
      FrameSpec f;
      f.width = s.screenWidth - disposal * 3;
      f.height = s.screenHeight - disposal * 2;
      f.left = disposal;
      f.top = disposal % 2;
      f.disposal = disposal;
      f.transparent = disposal % 2 ? int(rng() % (1u << bits)) : -1;
      f.interlaced = (disposal + bits) % 2 == 0;
      f.indices = RandomIndices(rng, size_t(f.width * f.height), 1 << bits);
      s.frames.push_back(f);
    }
    set.emplace_back("global map of " + std::to_string(1 << bits), s);
  }
  // Local maps of every size, with and without a global map.
  for (int withGlobal = 0; withGlobal < 2; ++withGlobal) {
    GifSpec s;
    s.screenWidth = 64;
    s.screenHeight = 40;
    if (withGlobal) s.globalMap = RandomMap(rng, 16);
    for (int bits = 1; bits <= 8; ++bits) {
      FrameSpec f;
      f.width = 10 + bits * 6;
      f.height = 5 + bits * 4;
      f.left = bits * 3;
      f.top = bits;
      f.localMap = RandomMap(rng, 1 << bits);
      f.transparent = bits % 3 == 0 ? 1 : -1;
      f.interlaced = bits % 2 == 1;
      f.disposal = bits % 4;
      f.indices = RandomIndices(rng, size_t(f.width * f.height), 1 << bits);
      s.frames.push_back(f);
    }
    set.emplace_back(withGlobal ? "local maps over a global one" : "local maps only", s);
  }
  // The smallest image, and frames 2,000 pixels wide (long strings, a full
  // table at 12 bits).
  {
    GifSpec s;
    s.globalMap = RandomMap(rng, 2);
    FrameSpec f;
    f.indices = {1};
    s.frames = {f, f};
    s.frames[1].indices = {0};
    set.emplace_back("1x1", s);
  }
  {
    GifSpec s;
    s.screenWidth = 2000;
    s.screenHeight = 24;
    s.globalMap = RandomMap(rng, 256);
    for (int i = 0; i < 3; ++i) {
      FrameSpec f;
      f.width = 2000;
      f.height = 24 - i * 7;
      f.top = i * 3;
      f.interlaced = i == 1;
      f.disposal = i;
      f.indices = RandomIndices(rng, size_t(f.width * f.height), i == 2 ? 3 : 256);
      s.frames.push_back(f);
    }
    set.emplace_back("2000 wide", s);
  }
  // Frames hanging over the screen's right and bottom edges.
  {
    GifSpec s;
    s.screenWidth = 30;
    s.screenHeight = 20;
    s.globalMap = RandomMap(rng, 32);
    s.background = 40;  // outside the map: opaque black
    for (int i = 0; i < 4; ++i) {
      FrameSpec f;
      f.left = 10 + i * 5;
      f.top = 8 + i * 3;
      f.width = 25 + i;
      f.height = 17 - i;
      f.disposal = 3 - i;
      f.transparent = i % 2 ? 7 : -1;
      f.interlaced = i == 1;
      f.indices = RandomIndices(rng, size_t(f.width * f.height), 32);
      s.frames.push_back(f);
    }
    set.emplace_back("over the edges", s);
  }
  // Frames without a control block of their own after ones that dispose
  // and hide an index: a control block covers the one image after it.
  {
    GifSpec s;
    s.screenWidth = 20;
    s.screenHeight = 12;
    s.globalMap = RandomMap(rng, 8);
    s.background = 3;
    const int disposals[] = {0, 2, -1, -1, 3, -1};
    for (int i = 0; i < 6; ++i) {
      FrameSpec f;
      f.left = i * 2;
      f.top = i % 3;
      f.width = 20 - i * 2;
      f.height = 12 - i % 3;
      f.disposal = disposals[i];
      f.transparent = disposals[i] >= 2 ? 5 : -1;
      f.indices = RandomIndices(rng, size_t(f.width * f.height), 8);
      s.frames.push_back(f);
    }
    set.emplace_back("control blocks cover one image", s);
  }
  return set;
}

}  // namespace giftest
