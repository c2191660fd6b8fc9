// GIF decoding speed: our decoder against the distribution's GIF library on
// the same generated files, in pixels per second of the thread's CPU, in
// pairs of runs in alternating order. Aim: not slower (the median of the
// pairs' ratios at least 1, beaten by more than its spread), every set.
// Run from a release build: build/rel/bin/bench_gif_decoder.
#include <algorithm>
#include <cstdio>
#include <random>

#include "bench_aim.h"
#include "gif_fixtures.h"
#include "render/textures/gif_decoder.h"

using namespace giftest;

namespace {

// Pixels decoded (every row of every image), or 0 on failure.
size_t DecodeOurs(const Bytes& bytes, std::vector<uint8_t>& line) {
  // The decoder reads through this same reader, so its cursor is shared: after Open it stands at
  // the first block, and each decoder call below leaves it at the next one.
  GifReader reader{bytes.data(), bytes.size(), 0};
  GifDecoder* d = GifDecoder::Open(&reader, nullptr);
  if (!d) return 0;
  size_t pixels = 0;
  while (reader.cursor < reader.size) {
    const uint8_t block = bytes[reader.cursor++];
    if (block == 0x21) {
      // An extension's label byte is stepped over, then its chain of sub-blocks, so only image
      // data is decoded.
      ++reader.cursor;
      if (!GifSkipSubBlocks(&reader)) break;
    } else if (block == 0x2C) {
      if (!GifDecoder::ReadImageDescriptor(d)) break;
      // The caller's buffer only grows, so repeated passes over the same files allocate no more
      // rows.
      if (line.size() < size_t(d->width)) line.resize(size_t(d->width));
      for (int y = 0; y < d->height; ++y) {
        if (!GifDecoder::ReadLine(d, line.data(), d->width)) {
          // A failed row throws away the pixels counted so far, and the 0 makes main reject the
          // set.
          GifDecoder::Close(d, nullptr);
          return 0;
        }
      }
      pixels += size_t(d->width) * size_t(d->height);
    } else {
      // The trailer, or any other byte that starts neither an extension nor an image, ends the
      // walk.
      break;
    }
  }
  GifDecoder::Close(d, nullptr);
  return pixels;
}

// Walks the same records through the library, one row at a time into the same kind of reused
// buffer, and counts pixels the same way, so the two results and speeds can be compared.
size_t DecodeLibrary(const Bytes& bytes, std::vector<uint8_t>& line) {
  MemIn in{&bytes};
  int error = 0;
  GifFileType* g = DGifOpen(&in, ReadMem, &error);
  if (!g) return 0;
  size_t pixels = 0;
  bool ok = true;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      // The library hands out an extension one sub-block at a time and sets ext to null after the
      // last.
      if (DGifGetExtension(g, &code, &ext) != GIF_OK) break;
      while (ext) DGifGetExtensionNext(g, &ext);
      continue;
    }
    if (DGifGetImageDesc(g) != GIF_OK) break;
    const int w = g->Image.Width, h = g->Image.Height;
    if (line.size() < size_t(w)) line.resize(size_t(w));
    for (int y = 0; ok && y < h; ++y) ok = DGifGetLine(g, line.data(), w) == GIF_OK;
    if (!ok) break;
    pixels += size_t(w) * size_t(h);
  }
  DGifCloseFile(g, &error);
  return ok ? pixels : 0;
}

// Pixels per second of the thread's CPU decoding `files` `repeats` times.
template <typename Fn>
double PixelsPerSecond(const std::vector<Bytes>& files, Fn decode, int repeats) {
  // One row buffer serves all files and repeats, while opening and closing the decoder is timed
  // with each file.
  std::vector<uint8_t> line;
  size_t pixels = 0;
  const double t0 = bench::ThreadCpuUs();
  for (int r = 0; r < repeats; ++r)
    for (const Bytes& f : files) pixels += decode(f, line);
  return double(pixels) / ((bench::ThreadCpuUs() - t0) * 1e-6);
}

}  // namespace

int main() {
  // The fixed seed makes every run build the same files; the sets share the generator, so
  // reordering them changes their contents.
  std::mt19937 rng(99);
  struct Set {
    const char* name;
    std::vector<Bytes> files;
  };
  std::vector<Set> sets;
  auto animation = [&](int w, int h, int colours, int frames, int runScale) {
    GifSpec s;
    s.screenWidth = w;
    s.screenHeight = h;
    s.globalMap = RandomMap(rng, colours);
    for (int i = 0; i < frames; ++i) {
      FrameSpec f;
      f.width = w;
      f.height = h;
      f.disposal = i % 4;
      f.interlaced = i % 3 == 1;
      // With runScale 4 and 256 colours, pixel x 10, y 9 of frame 1 gets (10 + 3) / 4 + (9 / 4) *
      // 7 = 17, and about one pixel in eight draws an extra 0 to 2. The remainder keeps each index
      // inside the colour map.
      f.indices.resize(size_t(w) * size_t(h));
      // Smooth bands with noise: closer to drawn animations than pure noise.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          f.indices[size_t(y) * size_t(w) + size_t(x)] =
              uint8_t(((x + i * 3) / runScale + (y / runScale) * 7 + (rng() % 8 == 0 ? rng() % 3 : 0)) % colours);
      s.frames.push_back(std::move(f));
    }
    return WriteGifWithLibrary(s);
  };
  sets.push_back({"table texture 256x256, 256 colours, 8 frames", {animation(256, 256, 256, 8, 4)}});
  sets.push_back({"banner 2000x64, 16 colours, 6 frames", {animation(2000, 64, 16, 6, 9)}});
  sets.push_back({"noise 512x512, 256 colours, 2 frames", {animation(512, 512, 256, 2, 1)}});
  sets.push_back({"flat 1024x1024, 4 colours, 2 frames", {animation(1024, 1024, 4, 2, 64)}});

  std::printf("GIF decoding, pixels per second (ours / distribution's library; aim >= 1.00)\n");
  bench::Verdict all = bench::Verdict::kMet;
  for (const Set& s : sets) {
    std::vector<uint8_t> line;
    // Two failures would agree at 0, hence the separate test for 0.
    if (DecodeOurs(s.files[0], line) != DecodeLibrary(s.files[0], line) || DecodeOurs(s.files[0], line) == 0) {
      std::printf("  %-48s decoders disagree on the pixel count\n", s.name);
      all = bench::Verdict::kMissed;
      continue;
    }
    // Runs of about a fifth of a second each.
    const double once = PixelsPerSecond(s.files, DecodeOurs, 1);
    // Each set holds one file, so this is the work of one pass. At 200 Mpx/s, 2,097,152 pixels
    // give 0.2 * 200e6 / 2097152, or 19 repeats; a slow decoder still gets one.
    const double pixels = double(DecodeOurs(s.files[0], line));
    const int repeats = bench::Count(std::max(1, int(0.2 * once / pixels)), 1);
    std::vector<double> ours, lib;
    // The library is the first callable and lib the first output: the two orders must match, or
    // the ratio turns over.
    bench::Alternate(
        bench::Count(9, 1), [&] { return PixelsPerSecond(s.files, DecodeLibrary, repeats); },
        [&] { return PixelsPerSecond(s.files, DecodeOurs, repeats); }, &lib, &ours);
    const bench::Figure ratio = bench::PairRatios(lib, ours);
    const bench::Verdict v = bench::Judge(ratio, 1.0, false);
    std::printf("  %-48s ours %8.1f Mpx/s  library %8.1f Mpx/s  ratio %.2f +- %.2f %s\n", s.name,
                bench::MedianAndSpread(ours).value / 1e6, bench::MedianAndSpread(lib).value / 1e6, ratio.value,
                ratio.spread, bench::VerdictName(v));
    all = bench::Worst(all, v);
  }
  bench::Tell("our decoder at least as fast as the distribution's library on every set", all);
  // The exit code is 0 even when an aim is missed; the verdict is only printed.
  return 0;
}
