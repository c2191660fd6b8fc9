// Record streams and LZO packing, as the table file (.fpt) stores them.
//
// A record stream ("Table Data", "Image N") is a run of records
//   [int32 len][uint32 tag][len - 4 bytes payload]
// so a record takes 4 + len bytes and the next one follows at once. Tags after
// the first are read relative to the first record's tag (tag - base, mod 2^32).
//
// A packed stream or payload is "zLZO" [int32 unpacked size] [LZO1X data].
// The table script record is different: its TAG is "zLZO" and its payload is
// [int32 unpacked size] [LZO1X data].
//
// Everything here is bounded by the buffer it is given and never throws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packing/lzo.h"

namespace hostformat {

// The bytes "zLZO" read as a little-endian word.
constexpr uint32_t kLzoTag = 0x4F5A4C7A;
// Relative tags the table format fixes.
constexpr uint32_t kBackboxWidthTag = 0xFAF21012;   // Table Data, int32
constexpr uint32_t kBackboxHeightTag = 0xFF011012;  // Table Data, int32
constexpr uint32_t kImageDataTag = 0x03FC1810;      // image stream, position 10
// Positions inside an image stream.
constexpr size_t kImageNamePosition = 1;
constexpr size_t kImagePathPosition = 3;
constexpr size_t kImageDataPosition = 10;
// Nothing we pack or unpack is larger; a bigger size in a header is corrupt.
// The same limit as every reader of table data (packing/input_limits.h).
using packing::kMaxUnpackedSize;

struct Record {
  uint32_t tag = 0;
  const uint8_t* payload = nullptr;  // points into the walked buffer
  uint32_t size = 0;                 // payload bytes (len - 4)
  size_t offset = 0;                 // where the record's len field lies
};

// Walks a record stream. Fills `out` with every whole record; returns false
// with a message when the stream does not end on a record boundary (a record
// shorter than its tag or running past the end stops the walk).
bool WalkRecords(const uint8_t* data, size_t size, std::vector<Record>* out,
                 std::string* error);

// Appends one record.
void AppendRecord(std::vector<uint8_t>* out, uint32_t tag, const void* payload, size_t size);
void AppendInt32Record(std::vector<uint8_t>* out, uint32_t tag, int32_t value);
// Payload [int32 n][n bytes]: names and paths.
void AppendStringRecord(std::vector<uint8_t>* out, uint32_t tag, const std::string& text);

// Payload readers; false when the payload is too short or inconsistent.
bool ReadInt32(const Record& r, int32_t* value);
bool ReadString(const Record& r, std::string* text);

// Slope word of record 5: 1..10 is that whole number of degrees, any other
// value the bit pattern of a float.
uint32_t SlopeWordFromDegrees(float degrees);
double SlopeFromWord(uint32_t word);

// Raw LZO1X-1 compression and bounded decompression. LzoDecompress follows
// the shared size policy (packing/lzo.h: a declared size the packed bytes
// cannot give is refused before anything is allocated) and succeeds only when
// the data decodes to exactly `unpacked_size` bytes.
std::vector<uint8_t> LzoCompress(const uint8_t* data, size_t size);
bool LzoDecompress(const uint8_t* data, size_t size, size_t unpacked_size,
                   std::vector<uint8_t>* out, std::string* error);

// "zLZO" [int32 size] [data].
std::vector<uint8_t> LzoPack(const uint8_t* data, size_t size);
bool IsLzoPacked(const uint8_t* data, size_t size);
bool LzoUnpack(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* error);

// The script record's payload: [int32 size] [data].
std::vector<uint8_t> PackScriptPayload(const std::string& script);
bool UnpackScriptPayload(const Record& r, std::string* script, std::string* error);

// What the host takes from "Table Data": records 1 to 5 by position, the
// backbox records by relative tag, the script by its stored tag. Other
// records are skipped. False with a message when the stream is cut short,
// has fewer than five records or holds a script that does not unpack.
struct TableData {
  int32_t width = 0, length = 0, height_a = 0, height_b = 0;
  uint32_t slope_word = 0;
  double slope_deg = 0;
  bool has_backbox_width = false, has_backbox_height = false;
  int32_t backbox_width = 0, backbox_height = 0;
  bool has_script = false;
  std::string script;
};
bool ParseTableData(const uint8_t* data, size_t size, TableData* out, std::string* error);

// An "Image N" stream: the name (position 1), the import path (position 3)
// and the data (position 10, relative tag kImageDataTag), unpacked when it
// was packed.
struct ImageStream {
  std::string name;
  std::string import_path;
  std::vector<uint8_t> data;
  bool packed = false;
};
bool ParseImageStream(const uint8_t* data, size_t size, ImageStream* out, std::string* error);

}  // namespace hostformat
