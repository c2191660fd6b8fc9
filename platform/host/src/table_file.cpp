/*
 * Loads a table by way of a temporary copy: the file is read whole, its directory is checked, the
 * bytes are written out again and the copy is opened as a compound file. From it come the table
 * data, an optional MAC, the image streams and the elements; only a failure in the table data or
 * in opening the storage fails the load. Image bytes are gathered while the storage is open and
 * decoded after it is released, so reading and decoding must stay in that order. Identical images
 * share one decoded picture through an index into the gathered list.
 */
#include "table_file.h"

#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "element_limit.h"
#include "log.h"
#include "win/compound_shape.h"
#include "windows.h"

namespace host {
namespace {

constexpr const char* kStorageName = "Future Pinball";

// Each byte becomes one wide character of the same value. The loop goes through unsigned char
// because byte E9 must become 00E9; a signed char would be extended to a negative value first.
std::wstring Widen(const std::string& s) {
  std::wstring w;
  for (unsigned char c : s) w.push_back(wchar_t(c));
  return w;
}

// The reverse of Widen for values below 256; anything higher becomes '?', so a name holding such a
// character no longer matches its stream when it is opened again. Null gives an empty string.
std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; w && *w; ++w) s.push_back(*w < 256 ? char(*w) : '?');
  return s;
}

template <typename T>
struct ComRelease {
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
// Takes over the single reference an Open or Enum call handed back, so the raw pointer must not be
// released as well.
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

// Reads a whole file through the Windows calls; the handle is closed on every path.
bool ReadWholeFile(const std::string& path, DWORD access, DWORD share, std::vector<uint8_t>& out,
                   std::string& error) {
  HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Refused for what it is (a FIFO, a device) or for who may read it.
    const DWORD why = GetLastError();
    // The comma expression sets the error text and yields false, so the failure is reported and
    // returned in one statement.
    return error = "cannot open " + path + (why == ERROR_ACCESS_DENIED ? ": not a readable file" : ""), false;
  }
  DWORD high = 0;
  const DWORD size = GetFileSize(h, &high);
  // A non-zero high half means 4 GB or more, which the low half alone would hide.
  if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxTableFileBytes) {
    CloseHandle(h);
    return error = "file too large or size unknown: " + path, false;
  }
  out.resize(size);
  std::size_t got = 0;
  // Read until the file gives nothing more: the size may be a pseudo-handle's.
  for (;;) {
    // Growing a full buffer lets the loop ask once more for the end. A file of 100000 bytes fills
    // the first buffer, the buffer grows to 165536, the next read gives 0, and the final resize
    // cuts it back to 100000. An empty file ends the same way with no bytes and counts as a
    // success.
    if (got == out.size()) out.resize(out.size() + 65536);
    if (out.size() > kMaxTableFileBytes) {
      CloseHandle(h);
      return error = "file grows past the limit: " + path, false;
    }
    DWORD n = 0;
    const DWORD want = DWORD(out.size() - got);
    if (!ReadFile(h, out.data() + got, want, &n, nullptr)) {
      CloseHandle(h);
      return error = "read failed: " + path, false;
    }
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  CloseHandle(h);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
  // CREATE_ALWAYS empties a file left under the same name, and share mode 0 keeps others from
  // opening it until the handle is closed.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error = "cannot create " + path, false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, data.data(), DWORD(data.size()), &written, nullptr);
  CloseHandle(h);
  // The data goes out in a single call, so a short write is a failure and is not continued.
  if (!ok || written != data.size()) return error = "write failed: " + path, false;
  return true;
}

bool ReadStream(IStorage* storage, const std::string& name, std::vector<uint8_t>& out, std::string& error) {
  IStream* raw = nullptr;
  const std::wstring wname = Widen(name);
  // Elements inside a storage can only be opened share-exclusive, so a stream has to be released
  // before it is opened again; the ComPtr does that on every return.
  const HRESULT hr = storage->OpenStream(wname.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &raw);
  if (FAILED(hr) || !raw) return error = "no stream \"" + name + "\"", false;
  ComPtr<IStream> stream(raw);
  out.clear();
  uint8_t chunk[65536];
  for (;;) {
    ULONG n = 0;
    const HRESULT r = stream->Read(chunk, sizeof chunk, &n);
    if (FAILED(r)) return error = "read of stream \"" + name + "\" failed", false;
    if (n == 0) break;
    if (out.size() + n > kMaxStreamSize) return error = "stream \"" + name + "\" too large", false;
    out.insert(out.end(), chunk, chunk + n);
    // A short read marks the end: 70000 bytes arrive as 65536 and then 4464. A stream of exactly
    // 65536 bytes needs a second read, which gives 0.
    if (n < sizeof chunk) break;
  }
  return true;
}

// The names of the image streams ("Image ..."), in the storage's order.
std::vector<std::string> ImageStreamNames(IStorage* storage) {
  std::vector<std::string> names;
  IEnumSTATSTG* raw = nullptr;
  if (FAILED(storage->EnumElements(0, nullptr, 0, &raw)) || !raw) return names;
  ComPtr<IEnumSTATSTG> list(raw);
  STATSTG st;
  ULONG fetched = 0;
  while (list->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    const std::string name = Narrow(st.pwcsName);
    // The enumerator allocates each name and leaves it to the caller, so it is freed for every
    // entry, including those the filter below drops.
    if (st.pwcsName) CoTaskMemFree(st.pwcsName);
    if (st.type == STGTY_STREAM && name.rfind("Image ", 0) == 0) names.push_back(name);
  }
  return names;
}

// Takes the last three characters without looking for a dot, and lowers only A to Z: "Wall.JPG"
// gives "jpg". A path under four characters has no room for a name and an extension and counts as
// "bmp".
std::string LowerExtension(const std::string& import_path) {
  if (import_path.size() < 4) return "bmp";
  std::string ext = import_path.substr(import_path.size() - 3);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

// The host's image importer works on files: the data goes out to a temporary
// file and is read back before it is decoded, one file at a time.
bool DecodeThroughTempFile(const std::vector<uint8_t>& data, const std::string& extension, Image& out,
                           std::string& error) {
  const std::string temp = TempFolder() + "FPTMP$$$." + extension;
  if (!WriteWholeFile(temp, data, error)) return false;
  std::vector<uint8_t> back;
  const bool read = ReadWholeFile(temp, GENERIC_READ, 0, back, error);
  // Deleted before the result is looked at, so a failed read leaves no file behind and the next
  // image can use the same name.
  DeleteFileA(temp.c_str());
  if (!read) return false;
  return DecodeImage(extension, back.data(), back.size(), out, error);
}

// An image stream as read, and the first stream whose bytes (and type) it
// shares: entries that name one chain of sectors, or copies, are held and
// decoded once.
struct HeldImage {
  hostformat::ImageStream stream;  // its data empty when an earlier holds it
  std::string extension;
  // Index in the held list of the entry that keeps the bytes; an entry that keeps its own has its
  // own index here. It never leads to another sharer, so one step is enough.
  std::size_t first;
};

// Both vectors are indexed by the entry that holds the bytes, so a picture or a failure found for
// one name serves every later name sharing it. Empties the held list when done.
void Decode(std::vector<HeldImage>& held, uint64_t budget, TableContents& out) {
  std::vector<std::shared_ptr<const Image>> decoded(held.size());
  std::vector<std::string> failed(held.size());
  uint64_t used = 0;
  std::size_t shared = 0, left_out = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const HeldImage& h = held[i];
    const std::string& name = h.stream.name;
    std::shared_ptr<const Image>& picture = decoded[h.first];
    if (!failed[h.first].empty()) {
      Log("image \"%s\" not loaded: %s", name.c_str(), failed[h.first].c_str());
      continue;
    }
    const std::vector<uint8_t>& bytes = held[h.first].stream.data;
    // A picture already decoded is charged again at its full size: three names on one 1024 x 1024
    // picture use 12 MB of the budget for one decode. The factors are widened first because a
    // product such as 40000 x 40000 x 4 does not fit 32 bits.
    const uint64_t cost = picture ? uint64_t(picture->width) * uint64_t(picture->height) * 4
                                  : GlBytesOf(h.extension, bytes.data(), bytes.size());
    if (cost > budget - used) {
      Log("image \"%s\" left out: the table's pictures would pass %llu MB decoded", name.c_str(),
          static_cast<unsigned long long>(budget >> 20));
      ++left_out;
      // Leaving one out does not end the loop, as a smaller image further on may still fit.
      continue;
    }
    if (picture) {
      ++shared;
    } else {
      auto image = std::make_shared<Image>();
      std::string why;
      if (!DecodeThroughTempFile(bytes, h.extension, *image, why)) {
        Log("image \"%s\" not loaded: %s", name.c_str(), why.c_str());
        // Kept so that later names with these bytes are logged with the same reason and not
        // decoded again.
        failed[h.first] = why;
        continue;
      }
      picture = std::move(image);
      ++out.pictures_decoded;
    }
    used += uint64_t(picture->width) * uint64_t(picture->height) * 4;
    TableImage img;
    img.name = name;
    img.extension = h.extension;
    img.image = picture;
    out.images.push_back(std::move(img));
  }
  // The bytes go once their pictures are decoded.
  held.clear();
  // The used amount is rounded up to whole megabytes, so 5000000 bytes show as 5; the budget is
  // rounded down.
  Log("pictures: %zu decoded, %zu more names share them, %zu left out past the bound; %llu MB of %llu MB",
      out.pictures_decoded, shared, left_out, static_cast<unsigned long long>((used + (1 << 20) - 1) >> 20),
      static_cast<unsigned long long>(budget >> 20));
}

// Fails softly: a missing or rejected stream is logged and leaves the table without elements, and
// the load goes on.
void LoadElements(IStorage* fp, TableContents& out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadStream(fp, hostformat::kElementsStreamName, bytes, error)) {
    Log("table has no element stream (%s)", error.c_str());
    return;
  }
  std::vector<hostformat::Element> all;
  if (!hostformat::ParseElements(bytes.data(), bytes.size(), &all, &error)) {
    Log("element stream rejected: %s", error.c_str());
    return;
  }
  out.elements_in_file = all.size();
  for (hostformat::Element& e : all) {
    // Asks about the count this element would bring the list to, and stops at the first one
    // refused; the total in the file was noted before.
    if (ElementCountOverLimit(uint32_t(out.elements.size() + 1))) break;
    out.elements.push_back(std::move(e));
  }
  Log("elements: %zu of %zu accepted (limit %u)", out.elements.size(), out.elements_in_file,
      ElementLimit());
}

bool ReadStorage(const std::string& copy, TableContents& out, std::string& error, uint64_t picture_bytes) {
  IStorage* raw_root = nullptr;
  const std::wstring wcopy = Widen(copy);
  if (FAILED(StgOpenStorage(wcopy.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &raw_root)) ||
      !raw_root)
    return error = "the table copy is not a compound file", false;
  ComPtr<IStorage> root(raw_root);
  IStorage* raw_fp = nullptr;
  const std::wstring wfp = Widen(kStorageName);
  if (FAILED(root->OpenStorage(wfp.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &raw_fp)) ||
      !raw_fp)
    return error = "no storage \"Future Pinball\"", false;
  ComPtr<IStorage> fp(raw_fp);

  std::vector<uint8_t> bytes;
  if (!ReadStream(fp.get(), "Table Data", bytes, error)) return false;
  if (!hostformat::ParseTableData(bytes.data(), bytes.size(), &out.data, &error)) return false;
  // The MAC is optional: a missing or short one leaves has_mac false. The failed read may still
  // leave text in error, so callers must go by the return value.
  if (ReadStream(fp.get(), "Table MAC", bytes, error) && bytes.size() >= 16) {
    std::memcpy(out.mac.data(), bytes.data(), 16);
    out.has_mac = true;
  }

  // Streams are read first, images decoded after: the temporary files of the
  // decoder must not interleave with the storage reads of a library.
  std::vector<HeldImage> held;
  std::unordered_multimap<std::size_t, std::size_t> by_hash;
  for (const std::string& name : ImageStreamNames(fp.get())) {
    std::string why;
    HeldImage h;
    if (!ReadStream(fp.get(), name, bytes, why) ||
        !hostformat::ParseImageStream(bytes.data(), bytes.size(), &h.stream, &why)) {
      Log("image stream \"%s\" skipped: %s", name.c_str(), why.c_str());
      continue;
    }
    h.extension = LowerExtension(h.stream.import_path);
    const std::vector<uint8_t>& data = h.stream.data;
    const std::size_t hash =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    h.first = held.size();
    for (auto [at, end] = by_hash.equal_range(hash); at != end; ++at) {
      const HeldImage& earlier = held[at->second];
      // The hash only narrows the search; the bytes themselves decide. The extension must match
      // too, because it is passed to the decoder along with the bytes.
      if (earlier.extension == h.extension && earlier.stream.data == data) {
        h.first = at->second;
        break;
      }
    }
    // Only entries that keep their bytes enter the map, which is why a match always points at a
    // holder. A duplicate drops its copy at once to save memory.
    if (h.first == held.size())
      by_hash.emplace(hash, h.first);
    else
      h.stream.data = std::vector<uint8_t>();
    held.push_back(std::move(h));
  }
  LoadElements(fp.get(), out);
  // Inner storage first, then the root, both before Decode starts writing its temporary files.
  fp.reset();
  root.reset();

  Decode(held, picture_bytes, out);
  return true;
}

}  // namespace

std::string TempFolder() {
  char buf[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof buf, buf);
  // The call returns 0 on failure and the size it needs when the buffer is too small; both give an
  // empty string, which makes the temporary names relative to the current directory.
  std::string dir = (n > 0 && n < sizeof buf) ? std::string(buf, n) : std::string();
  if (!dir.empty() && dir.back() != '\\') dir.push_back('\\');
  return dir;
}

bool LoadTable(const std::string& windows_path, TableContents& out, std::string& error, uint64_t picture_bytes) {
  // Cleared first so that nothing of an earlier table survives; after a failure it may hold a
  // partly read one.
  out = TableContents{};
  std::vector<uint8_t> table;
  if (!ReadWholeFile(windows_path, GENERIC_READ, FILE_SHARE_READ, table, error)) return false;
  // The storage calls refuse such a directory too, without a word: here the
  // log says why.
  if (const std::string fault = win::CompoundDirectoryFault(table.data(), table.size()); !fault.empty())
    return error = "the table's directory is refused: " + fault, false;

  const std::string copy = TempFolder() + "FPTMP$$$.fpm";
  if (!WriteWholeFile(copy, table, error)) return false;
  table.clear();
  // clear() alone keeps the capacity; this asks for the memory back before the streams and
  // pictures need theirs.
  table.shrink_to_fit();
  const bool ok = ReadStorage(copy, out, error, picture_bytes);
  // Runs on success and failure alike, once ReadStorage has released the storage and the copy is
  // no longer open.
  DeleteFileA(copy.c_str());
  return ok;
}

}  // namespace host
