// The record streams of a table file and their LZO packing, decoded from
// bytes only (no files, no global state), so every piece can be checked and
// fuzzed alone. Every size, count and offset is checked against the buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packing/lzo.h"

namespace fpt {

constexpr uint32_t kLzoTag = 0x4F5A4C7A;             // "zLZO" as a little-endian word
constexpr uint32_t kBackboxWidthTag = 0xFAF21012;   // relative tags of Table Data
constexpr uint32_t kBackboxHeightTag = 0xFF011012;
constexpr uint32_t kImageDataTag = 0x03FC1810;      // relative tag of an image's data
constexpr std::size_t kImageNamePosition = 1;
constexpr std::size_t kImagePathPosition = 3;
constexpr std::size_t kImageDataPosition = 10;
// The LZO size policy is the one every reader of table data shares
// (packing/input_limits.h): the limit, and no more than the packed bytes can give.
using packing::kLzoMaxRatio;
using packing::kLzoRatioSlack;
using packing::kMaxUnpackedSize;
using packing::LzoMaxUnpacked;

uint32_t ReadU32(const uint8_t* p);

struct Record {
  uint32_t tag = 0;
  const uint8_t* payload = nullptr;  // into the walked buffer
  uint32_t size = 0;                 // payload bytes (len - 4)
};

// [int32 len][uint32 tag][len - 4 bytes]; a record takes 4 + len bytes. The
// walk ends at the end of the buffer, or at a record that is shorter than its
// tag or runs past the end (then Truncated() is true).
class RecordWalker {
 public:
  RecordWalker(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Next(Record* out);
  bool Truncated() const { return truncated_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool truncated_ = false;
};

// Bounded LZO1X decoding and LZO1X-1 compression (tests and tools).
using packing::LzoCompress;
using packing::LzoDecompress;

// "zLZO" [int32 unpacked size] [LZO1X data].
bool IsLzoPacked(const uint8_t* data, std::size_t size);
bool LzoUnpack(const uint8_t* data, std::size_t size, std::vector<uint8_t>* out, std::string* error);

// Record 5: an int32 from 1 to 10 is whole degrees, anything else the bits of
// a float.
double SlopeFromWord(uint32_t word);

// What the table reader takes from "Table Data". Fields a stream does not
// carry are flagged absent.
struct TableData {
  int records = 0;          // whole records walked
  bool has_dims[5] = {};    // width, length, height A, height B, slope
  int32_t width = 0, length = 0, height_a = 0, height_b = 0;
  double slope = 0;
  bool has_backbox_width = false, has_backbox_height = false;
  int32_t backbox_width = 0, backbox_height = 0;
  bool has_script = false;  // a script record that unpacked
  std::string script;
  // "zLZO" records after the first: a table has one script, so they are
  // skipped unread (never unpacked).
  int skipped_scripts = 0;
  bool truncated = false;   // the last record ran past the end
  std::string error;        // why a record was refused (bad script, short payload)
};
// Only the first "zLZO" record is unpacked, as the script.
void ParseTableData(const uint8_t* data, std::size_t size, TableData* out);

// The physics XML blocks of a script's apostrophe comment lines: each block
// from the line "<?xml version="1.0" encoding="utf-8"?>" to the line
// "</document>" inclusive, without the apostrophes, line breaks kept.
std::string ExtractScriptXml(const char* script, std::size_t size);

// The id from the Table MAC stream: each of its four words XOR the file size,
// "%08X" four times. 32 '0's when the stream holds fewer than 16 bytes.
std::string FormatTableId(const uint8_t* mac, std::size_t size, int32_t file_size);

// One "Image " stream: its name (position 1), whether its import path
// (position 3) ends in `ext`, and where its data lies (position 10, relative
// tag kImageDataTag).
struct ImageRecord {
  std::string name;
  bool ext_matches = true;           // a path under four characters matches anything
  bool has_data = false;
  bool packed = false;               // data begins "zLZO"
  const uint8_t* data = nullptr;     // the payload, into the walked buffer
  std::size_t size = 0;
};
void ParseImageStream(const uint8_t* data, std::size_t size, const char* ext, ImageRecord* out);

// "TableName" from a path: after the last '\' (or the last '/' when there is
// no '\'), up to the last '.' of that name; characters that cannot be in a
// Windows file name become '_', and a name of dots only becomes "_" so the
// per-table files stay in their folders.
std::string TableNameFromPath(const std::string& path);
// The path up to its last '.' when that '.' lies in the file name; else the path.
std::string BasePathFromPath(const std::string& path);

}  // namespace fpt
