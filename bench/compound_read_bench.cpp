// JIX's compound reader against libgsf: open one large table file and copy
// every stream whole out of it, as libgsf does, in rounds alternating which
// reader goes first; prints both times and the ratio of each round (JIX /
// libgsf; the aim: at most 1, beaten by more than the rounds' spread), and
// beside them JIX serving each stream with Data() (read once into a buffer
// the reader keeps: the table reader's own path). Exits
// 1 only when the readers disagree on the bytes.
#include <gsf/gsf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "files/fpt_file_reader/compound_file.h"
#include "tablebuilder/table_builder.h"

namespace fs = std::filesystem;

namespace {

// Every stream whole, as the table reader takes them: with Data() (`copy`
// false) or copied out with ReadAll (true).
std::size_t ReadJix(const std::string& path, bool copy) {
  cfb::Storage storage(path);
  if (storage.IO().Load() != cfb::kOk) return 0;
  std::size_t total = 0;
  std::vector<std::string> dirs = {"/"};
  while (!dirs.empty()) {
    const std::string dir = dirs.back();
    dirs.pop_back();
    for (const std::string& name : storage.Entries(dir)) {
      const std::string child = (dir == "/" ? "" : dir) + "/" + name;
      if (cfb::Stream* s = storage.IO().OpenStream(child)) {
        if (copy) {
          total += s->ReadAll().size();
        } else {
          const std::span<const uint8_t> d = s->Data();
          // Touch the bytes as a consumer would (a sum over one byte a page).
          volatile uint8_t sink = 0;
          for (std::size_t i = 0; i < d.size(); i += 4096) sink = uint8_t(sink + d[i]);
          total += d.size();
        }
      } else {
        dirs.push_back(child);
      }
    }
  }
  return total;
}

std::size_t GsfWalk(GsfInfile* dir) {
  std::size_t total = 0;
  const int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    GsfInput* child = gsf_infile_child_by_index(dir, i);
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      total += GsfWalk(GSF_INFILE(child));
    } else {
      std::vector<uint8_t> bytes(static_cast<std::size_t>(gsf_input_size(child)));
      if (!bytes.empty() && gsf_input_read(child, bytes.size(), bytes.data())) total += bytes.size();
    }
    g_object_unref(child);
  }
  return total;
}

std::size_t ReadGsf(const std::string& path) {
  GError* err = nullptr;
  GsfInput* in = gsf_input_stdio_new(path.c_str(), &err);
  if (!in) return 0;
  GsfInfile* root = gsf_infile_msole_new(in, &err);
  std::size_t total = root ? GsfWalk(root) : 0;
  if (root) g_object_unref(root);
  g_object_unref(in);
  if (err) g_error_free(err);
  return total;
}

// Milliseconds of the thread's CPU for one call of f.
template <typename F>
double Ms(F&& f, std::size_t* bytes) {
  const double t0 = bench::ThreadCpuUs();
  *bytes = f();
  return (bench::ThreadCpuUs() - t0) / 1000;
}

// The first image stream number above those the table already holds (the
// builder numbers its own images too).
int FirstFreeImageNumber(const tablebuilder::TableSpec& spec) {
  int next = 1;
  for (const tablebuilder::TableImage& i : spec.images)
    if (i.stream_name.rfind("Image ", 0) == 0) next = std::max(next, std::atoi(i.stream_name.c_str() + 6) + 1);
  return next;
}

tablebuilder::TableImage Image(int number, int k, std::size_t size) {
  tablebuilder::TableImage image;
  image.stream_name = "Image " + std::to_string(number);
  image.name = "img" + std::to_string(k);
  image.import_path = "c:\\art\\i.tga";
  image.data.resize(size);
  for (std::size_t i = 0; i < size; ++i) image.data[i] = uint8_t(i * 2654435761u >> 13 ^ k);
  return image;
}

// Writes the table, reads it with both readers and prints the times and
// ratios. False when the readers disagree on the bytes.
bool Measure(const char* what, const tablebuilder::TableSpec& spec, int rounds) {
  const fs::path path = fs::temp_directory_path() / ("compound_bench_" + std::to_string(getpid()) + ".fpt");
  std::string error;
  if (!tablebuilder::WriteTable(path.string(), spec, &error)) {
    std::fprintf(stderr, "compound bench: %s\n", error.c_str());
    return false;
  }
  std::size_t served_bytes = 0, copied_bytes = 0, gsf_bytes = 0;
  ReadJix(path.string(), false);  // warm the file cache for all
  ReadGsf(path.string());
  std::vector<double> gsf, copied, served, ratio;
  for (int r = 0; r < rounds; ++r) {
    const auto jix = [&] { copied.push_back(Ms([&] { return ReadJix(path.string(), true); }, &copied_bytes)); };
    const auto lib = [&] { gsf.push_back(Ms([&] { return ReadGsf(path.string()); }, &gsf_bytes)); };
    if (r % 2 == 0) jix(), lib();
    else lib(), jix();
    ratio.push_back(copied.back() / gsf.back());
    served.push_back(Ms([&] { return ReadJix(path.string(), false); }, &served_bytes));
  }
  const double file_mb = double(fs::file_size(path)) / 1e6;
  fs::remove(path);
  const bool same = served_bytes == gsf_bytes && copied_bytes == gsf_bytes;
  const bench::Figure g = bench::MedianAndSpread(gsf), c = bench::MedianAndSpread(copied),
                      v = bench::MedianAndSpread(served), q = bench::MedianAndSpread(ratio);
  std::printf("%s: %.1f MB file, %zu bytes of streams per read, %d reads each (thread CPU, median +- spread)\n", what,
              file_mb, gsf_bytes, rounds);
  std::printf("  libgsf:             %8.2f ms +- %.2f per read\n", g.value, g.spread);
  std::printf("  JIX (ReadAll copy): %8.2f ms +- %.2f per read   ratio JIX/libgsf %.2f +- %.2f (aim: <= 1.00)\n",
              c.value, c.spread, q.value, q.spread);
  std::printf("  JIX (served):       %8.2f ms +- %.2f per read   (Data(): the table reader's own path)\n", v.value,
              v.spread);
  if (!same) std::printf("  WARNING: the readers returned different byte counts\n");
  char aim[96];
  std::snprintf(aim, sizeof aim, "JIX's copy at most libgsf's time, %s", what);
  bench::AimBelow(aim, q, 1.0);
  return same;
}

}  // namespace

int main() {
  // The smoke run still goes past the table builder's own image numbers.
  const int images = bench::Count(400, 110), largeImages = bench::Count(14, 4);
  const int rounds = bench::Count(20, 1);
  // A large table: many images of every size class, small and large streams.
  tablebuilder::TableSpec mixed = tablebuilder::DemoTable();
  const int mixedFirst = FirstFreeImageNumber(mixed);
  for (int k = 2; k < images; ++k) {
    const std::size_t size = (k % 4 == 0) ? 3000 : (k % 4 == 1) ? 20000 : (k % 4 == 2) ? 150000 : 600;
    mixed.images.push_back(Image(mixedFirst + k, k, size));
  }
  // Large streams only: a dozen images of 1.5 to 4 MB (the FAT needs DIFAT
  // sectors with 512-byte sectors).
  tablebuilder::TableSpec large = tablebuilder::DemoTable();
  const int largeFirst = FirstFreeImageNumber(large);
  for (int k = 2; k < largeImages; ++k) large.images.push_back(Image(largeFirst + k, k, 1500000 + std::size_t(k) * 200000));

  const bool ok = Measure("mixed streams", mixed, rounds) && Measure("large streams", large, rounds);
  return ok ? 0 : 1;
}
