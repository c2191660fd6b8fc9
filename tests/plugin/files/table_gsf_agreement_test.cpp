// JIX's compound reader and libgsf read the same bytes from every stream of
// the builder's tables.
#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "files/fpt_file_reader/compound_file.h"
#include "tablebuilder/table_builder.h"

namespace {

using Streams = std::map<std::string, std::vector<uint8_t>>;

void GsfWalk(GsfInfile* dir, const std::string& prefix, Streams* out, std::vector<std::string>* storages) {
  const int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    GsfInput* child = gsf_infile_child_by_index(dir, i);
    const std::string path = prefix + "/" + gsf_infile_name_by_index(dir, i);
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      storages->push_back(path);
      GsfWalk(GSF_INFILE(child), path, out, storages);
    } else {
      const gsf_off_t size = gsf_input_size(child);
      std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
      if (size > 0) gsf_input_read(child, size, bytes.data());
      (*out)[path] = std::move(bytes);
    }
    g_object_unref(child);
  }
}

Streams ReadWithGsf(const std::vector<uint8_t>& file, std::vector<std::string>* storages) {
  Streams out;
  GsfInput* mem = gsf_input_memory_new(file.data(), static_cast<gsf_off_t>(file.size()), FALSE);
  GError* err = nullptr;
  GsfInfile* root = gsf_infile_msole_new(mem, &err);
  EXPECT_NE(root, nullptr) << (err ? err->message : "");
  if (root) {
    GsfWalk(root, "", &out, storages);
    g_object_unref(root);
  }
  if (err) g_error_free(err);
  g_object_unref(mem);
  return out;
}

std::vector<uint8_t> Pattern(std::size_t n, int seed) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 131 + seed * 17 + (i >> 11));
  return v;
}

tablebuilder::TableSpec BigTable(uint32_t sector_size) {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.compound.sector_size = sector_size;
  // Sizes around the mini stream cutoff and the sector sizes, packed and raw.
  const std::size_t sizes[] = {0, 1, 63, 64, 4000, 4095, 4096, 4097, 40000, 300000};
  int k = 2;
  for (std::size_t s : sizes) {
    tablebuilder::TableImage image;
    image.stream_name = "Image " + std::to_string(k);
    image.name = "img" + std::to_string(k);
    image.import_path = "c:\\x\\i.tga";
    image.data = Pattern(s, k);
    image.packed = (k % 2) == 0;
    spec.images.push_back(image);
    ++k;
  }
  for (std::size_t s : {4090u, 4096u, 70000u})
    spec.extra_entries.push_back({"Future Pinball/Deep/Stream " + std::to_string(s), Pattern(s, int(s))});
  spec.extra_entries.push_back({"Top Level", Pattern(5000, 3)});
  return spec;
}

TEST(CompoundAgreement, EveryStreamOfTheBuildersTablesMatchesLibgsf) {
  struct Case {
    const char* what;
    tablebuilder::TableSpec spec;
  } cases[] = {
      {"demo table", tablebuilder::DemoTable()},
      {"big table, 512-byte sectors", BigTable(512)},
      {"big table, 4096-byte sectors", BigTable(4096)},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(tablebuilder::BuildTable(c.spec, &file, &error)) << error;
    std::vector<std::string> storages;
    const Streams expected = ReadWithGsf(file, &storages);
    ASSERT_GE(expected.size(), 3u) << c.what;

    cfb::Storage storage("memory");
    ASSERT_EQ(storage.IO().LoadBytes(file), cfb::kOk) << c.what;
    for (const auto& [path, bytes] : expected) {
      cfb::Stream* s = storage.IO().OpenStream(path);
      ASSERT_NE(s, nullptr) << c.what << " " << path;
      EXPECT_EQ(s->Size(), bytes.size()) << c.what << " " << path;
      EXPECT_TRUE(s->ReadAll() == bytes) << c.what << " " << path;
      // A read across block borders gives the same bytes.
      if (bytes.size() > 100) {
        std::vector<uint8_t> part(bytes.size() - 77);
        ASSERT_EQ(s->Read(77, part.data(), part.size()), part.size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + 77)) << c.what << " " << path;
      }
    }
    // Our listing names every child libgsf sees, storages included.
    std::map<std::string, int> children;
    for (const auto& [path, bytes] : expected) children[path.substr(0, path.rfind('/'))]++;
    for (const auto& st : storages) children[st.substr(0, st.rfind('/'))]++;
    std::size_t listed = 0;
    for (const auto& [parent, count] : children) {
      const auto names = storage.Entries(parent.empty() ? "/" : parent);
      EXPECT_EQ(int(names.size()), count) << c.what << " " << parent;
      listed += names.size();
    }
    EXPECT_EQ(listed, expected.size() + storages.size()) << c.what;
  }
}

}  // namespace
