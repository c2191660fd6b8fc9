/*
 * Reads and writes little-endian streams of length-prefixed, tagged records, and takes table data
 * and image streams apart on top of that. WalkRecords splits the bytes into Record entries that
 * point into the caller's buffer, so that buffer must outlive them. ParseTableData and
 * ParseImageStream then pick records by position, and by tag counted from the first record's tag.
 * The Append functions write the layout WalkRecords reads. The Lzo functions put a mark and an
 * unpacked size before packed data, and script records reuse that header with the record's tag in
 * place of the mark.
 */
#include "host_records.h"

#include "packing/lzo.h"

#include <bit>
#include <cstring>

namespace hostformat {
namespace {

static_assert(std::endian::native == std::endian::little, "the table format is little-endian");

// Goes through memcpy because records follow each other without padding, so p may be unaligned.
// The caller must have checked that four bytes are there.
uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out->insert(out->end(), b, b + 4);
}

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

// A record is a 4-byte length, a 4-byte tag and a payload, and the length counts the tag but not
// itself. A length of 12 at offset 0 means an 8-byte payload at 8 and the next record at 16. An
// empty stream succeeds with no records; on failure the records before the bad one stay in out.
bool WalkRecords(const uint8_t* data, size_t size, std::vector<Record>* out,
                 std::string* error) {
  out->clear();
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < 8)
      return Fail(error, "record at " + std::to_string(pos) + ": " +
                             std::to_string(size - pos) + " bytes left, a record needs 8");
    const int32_t len = static_cast<int32_t>(GetU32(data + pos));
    // The length is signed, so values from 0x80000000 up fail here too. The check also keeps the
    // len - 4 below from wrapping.
    if (len < 4)
      return Fail(error, "record at " + std::to_string(pos) + ": length " + std::to_string(len) +
                             " is shorter than its tag");
    // At least 8 bytes are left at this point, so size - pos - 4 cannot wrap.
    if (static_cast<size_t>(len) > size - pos - 4)
      return Fail(error, "record at " + std::to_string(pos) + ": length " + std::to_string(len) +
                             " runs past the end of the stream");
    Record r;
    r.offset = pos;
    r.tag = GetU32(data + pos + 4);
    r.payload = data + pos + 8;
    r.size = static_cast<uint32_t>(len) - 4;
    out->push_back(r);
    pos += 4 + static_cast<size_t>(len);
  }
  return true;
}

// The stored length is size + 4 in 32 bits, so a payload may have at most 2^31 - 5 bytes for
// WalkRecords to accept it. The payload must not lie inside *out, which may reallocate while the
// header is written; it may be null when size is 0.
void AppendRecord(std::vector<uint8_t>* out, uint32_t tag, const void* payload, size_t size) {
  PutU32(out, static_cast<uint32_t>(size + 4));
  PutU32(out, tag);
  const auto* p = static_cast<const uint8_t*>(payload);
  if (size) out->insert(out->end(), p, p + size);
}

void AppendInt32Record(std::vector<uint8_t>* out, uint32_t tag, int32_t value) {
  AppendRecord(out, tag, &value, 4);
}

// The text carries its own length inside the payload: "abc" gives a 7-byte payload and a record
// length of 11.
void AppendStringRecord(std::vector<uint8_t>* out, uint32_t tag, const std::string& text) {
  std::vector<uint8_t> payload;
  PutU32(&payload, static_cast<uint32_t>(text.size()));
  payload.insert(payload.end(), text.begin(), text.end());
  AppendRecord(out, tag, payload.data(), payload.size());
}

// Bytes after the first four are ignored, and value is left untouched on failure.
bool ReadInt32(const Record& r, int32_t* value) {
  if (r.size < 4) return false;
  *value = static_cast<int32_t>(GetU32(r.payload));
  return true;
}

bool ReadString(const Record& r, std::string* text) {
  if (r.size < 4) return false;
  const int32_t n = static_cast<int32_t>(GetU32(r.payload));
  // The text may be shorter than the payload, in which case the remaining bytes are ignored.
  // r.size is at least 4 here, so the subtraction cannot wrap.
  if (n < 0 || static_cast<uint32_t>(n) > r.size - 4) return false;
  text->assign(reinterpret_cast<const char*>(r.payload + 4), static_cast<size_t>(n));
  return true;
}

uint32_t SlopeWordFromDegrees(float degrees) { return std::bit_cast<uint32_t>(degrees); }

// The word holds either a small whole number or the bits of a float. As float bits, 1 to 10 would
// be values below 2e-44, so the two readings do not collide for any practical slope: 6 and
// 0x40C00000 both give 6.0.
double SlopeFromWord(uint32_t word) {
  const int32_t whole = static_cast<int32_t>(word);
  if (whole >= 1 && whole <= 10) return whole;
  return std::bit_cast<float>(word);
}

std::vector<uint8_t> LzoCompress(const uint8_t* data, size_t size) { return packing::LzoCompress(data, size); }

bool LzoDecompress(const uint8_t* data, size_t size, size_t unpacked_size,
                   std::vector<uint8_t>* out, std::string* error) {
  // The shared bounds first: nothing is allocated for a size the data cannot give.
  if (!packing::LzoDecompress(data, size, unpacked_size, out, error)) return false;
  // The size must match exactly. The output is emptied on a mismatch so that a caller does not go
  // on with partial data.
  if (out->size() != unpacked_size) {
    const size_t produced = out->size();
    out->clear();
    return Fail(error, "LZO: data unpacks to " + std::to_string(produced) + " bytes, header says " +
                           std::to_string(unpacked_size));
  }
  return true;
}

std::vector<uint8_t> LzoPack(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  PutU32(&out, kLzoTag);
  PutU32(&out, static_cast<uint32_t>(size));
  const std::vector<uint8_t> packed = LzoCompress(data, size);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

bool IsLzoPacked(const uint8_t* data, size_t size) {
  return size >= 4 && GetU32(data) == kLzoTag;
}

bool LzoUnpack(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* error) {
  if (!IsLzoPacked(data, size)) return Fail(error, "LZO: no \"zLZO\" mark");
  // The mark test only guarantees four bytes; the size field needs four more.
  if (size < 8) return Fail(error, "LZO: packed data shorter than its header");
  const int32_t unpacked = static_cast<int32_t>(GetU32(data + 4));
  if (unpacked < 0) return Fail(error, "LZO: negative unpacked size");
  return LzoDecompress(data + 8, size - 8, static_cast<size_t>(unpacked), out, error);
}

std::vector<uint8_t> PackScriptPayload(const std::string& script) {
  std::vector<uint8_t> out = LzoPack(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  out.erase(out.begin(), out.begin() + 4);  // the record's tag carries the mark
  return out;
}

// Does what LzoUnpack does after the mark, since the payload begins directly with the size. The
// script is assigned only once unpacking has succeeded.
bool UnpackScriptPayload(const Record& r, std::string* script, std::string* error) {
  if (r.size < 4) return Fail(error, "script record: payload shorter than its size field");
  const int32_t unpacked = static_cast<int32_t>(GetU32(r.payload));
  if (unpacked < 0) return Fail(error, "script record: negative unpacked size");
  std::vector<uint8_t> text;
  if (!LzoDecompress(r.payload + 4, r.size - 4, static_cast<size_t>(unpacked), &text, error))
    return false;
  script->assign(text.begin(), text.end());
  return true;
}

// The first five records are taken by position whatever their tags, the later ones by tag in any
// order. Unknown tags are skipped. On failure out may already be partly filled.
bool ParseTableData(const uint8_t* data, size_t size, TableData* out, std::string* error) {
  *out = TableData{};
  std::vector<Record> records;
  std::string walk_error;
  if (!WalkRecords(data, size, &records, &walk_error))
    return Fail(error, "Table Data: " + walk_error);
  if (records.size() < 5)
    return Fail(error, "Table Data: " + std::to_string(records.size()) + " records, at least 5 expected");
  int32_t* dims[4] = {&out->width, &out->length, &out->height_a, &out->height_b};
  for (size_t i = 0; i < 4; ++i)
    if (!ReadInt32(records[i], dims[i]))
      return Fail(error, "Table Data: record " + std::to_string(i + 1) + " holds no int32");
  int32_t slope;
  if (!ReadInt32(records[4], &slope)) return Fail(error, "Table Data: record 5 holds no slope word");
  out->slope_word = static_cast<uint32_t>(slope);
  out->slope_deg = SlopeFromWord(out->slope_word);
  // Later tags are compared relative to this one: with a base of 1000, tag 1007 counts as 7. A tag
  // below the base wraps to a large unsigned number.
  const uint32_t base = records[0].tag;
  for (size_t i = 5; i < records.size(); ++i) {
    const Record& r = records[i];
    // The script's tag is absolute, so it is tested before the base is subtracted.
    if (r.tag == kLzoTag) {
      std::string script_error;
      if (!UnpackScriptPayload(r, &out->script, &script_error))
        return Fail(error, "Table Data: " + script_error);
      out->has_script = true;
      continue;
    }
    const uint32_t relative = r.tag - base;
    // These two records are optional: one too short for an int32 leaves its flag false and does
    // not fail the parse.
    if (relative == kBackboxWidthTag)
      out->has_backbox_width = ReadInt32(r, &out->backbox_width);
    else if (relative == kBackboxHeightTag)
      out->has_backbox_height = ReadInt32(r, &out->backbox_height);
  }
  return true;
}

bool ParseImageStream(const uint8_t* data, size_t size, ImageStream* out, std::string* error) {
  *out = ImageStream{};
  std::vector<Record> records;
  std::string walk_error;
  if (!WalkRecords(data, size, &records, &walk_error)) return Fail(error, "image: " + walk_error);
  if (records.size() <= kImageDataPosition)
    return Fail(error, "image: " + std::to_string(records.size()) + " records, the data is record " +
                           std::to_string(kImageDataPosition + 1));
  if (!ReadString(records[kImageNamePosition], &out->name))
    return Fail(error, "image: the name record is malformed");
  if (!ReadString(records[kImagePathPosition], &out->import_path))
    return Fail(error, "image: the import path record is malformed");
  const Record& d = records[kImageDataPosition];
  if (d.tag - records[0].tag != kImageDataTag)
    return Fail(error, "image: record 11 does not carry the data tag");
  // The payload's first four bytes alone decide this. Anything else, an empty payload included, is
  // copied as it is and packed stays false.
  if (IsLzoPacked(d.payload, d.size)) {
    std::string lzo_error;
    if (!LzoUnpack(d.payload, d.size, &out->data, &lzo_error))
      return Fail(error, "image " + out->name + ": " + lzo_error);
    out->packed = true;
  } else {
    out->data.assign(d.payload, d.payload + d.size);
  }
  return true;
}

}  // namespace hostformat
