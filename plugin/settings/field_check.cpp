/*
 * Checks the fields of raw byte records against tables of ranges that give each field's kind,
 * offset, count and bounds. Values are read as doubles, compared, and written back in their own
 * kind. CheckRecord swaps a bad element for its default and logs it, while records registered with
 * AddLiveRecord are clamped to the nearer bound by address, without a log line. MostlyImplausible
 * and SizeFault judge a record or file as a whole.
 */
#include "settings/field_check.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/kept_file.h"
#include "win/kernel.h"

namespace settings {

namespace {

std::size_t ElementSize(char kind) { return kind == 'd' ? sizeof(double) : kind == 'b' ? 1 : 4; }

// A double holds every int32 and float exactly, so one comparison serves all kinds; memcpy avoids
// alignment and aliasing trouble in the byte record.
double Read(const unsigned char* at, char kind) {
  switch (kind) {
    case 'd': {
      double v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
    case 'f': {
      float v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
    case 'b':
      return *at;
    default: {
      int32_t v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
  }
}

void Write(unsigned char* at, char kind, double v) {
  switch (kind) {
    case 'd':
      std::memcpy(at, &v, sizeof v);
      break;
    case 'f': {
      const float f = static_cast<float>(v);
      std::memcpy(at, &f, sizeof f);
      break;
    }
    case 'b':
      *at = static_cast<unsigned char>(v);
      break;
    default: {
      const int32_t i = static_cast<int32_t>(v);
      std::memcpy(at, &i, sizeof i);
      break;
    }
  }
}

// NaN fails both comparisons and so counts as out of range. A stored 0.1f reads back as about
// 0.1000000015, which a high bound of 0.1 kept as a double would reject.
bool InRange(const FieldRange& f, double v) {
  // A float's bounds are the float nearest them, as the page stores them.
  if (f.kind == 'f') return v >= double(float(f.low)) && v <= double(float(f.high));
  return v >= f.low && v <= f.high;
}

// The range and element index of byte `offset` of a record; null when none.
}  // namespace

const FieldRange* FindRange(std::span<const FieldRange> table, std::size_t offset, int* element) {
  for (const FieldRange& f : table) {
    const std::size_t size = ElementSize(f.kind);
    if (offset < f.offset || offset >= f.offset + size * std::size_t(f.count)) continue;
    // An offset inside an element is no match: for floats starting at 16, offset 24 gives element
    // 2, but 22 leaves remainder 2 and yields null.
    if ((offset - f.offset) % size != 0) return nullptr;
    *element = int((offset - f.offset) / size);
    return &f;
  }
  return nullptr;
}

namespace {

void LogReplaced(const char* source, const FieldRange& f, int element, double bad, double good) {
  char line[300];
  if (f.count > 1)
    std::snprintf(line, sizeof line, "%s: %s[%d] = %.17g is outside %g to %g: %g used\n", source, f.name, element,
                  bad, f.low, f.high, good);
  else
    std::snprintf(line, sizeof line, "%s: %s = %.17g is outside %g to %g: %g used\n", source, f.name, bad, f.low,
                  f.high, good);
  WriteDebugLog(line);
}

}  // namespace

// One offset serves both blocks, so `defaults` must share the record's layout. True means the
// element was replaced.
bool CheckElement(unsigned char* record, const unsigned char* defaults, const FieldRange& f, int element,
                  const char* source) {
  const std::size_t at = f.offset + ElementSize(f.kind) * std::size_t(element);
  const double v = Read(record + at, f.kind);
  if (InRange(f, v)) return false;
  // A default outside the range too (a damaged default file) gives way to the low end.
  double d = Read(defaults + at, f.kind);
  if (!InRange(f, d)) d = f.low;
  Write(record + at, f.kind, d);
  LogReplaced(source, f, element, v, d);
  return true;
}

int CheckRecord(std::span<const FieldRange> table, void* record, const void* defaults, const char* source) {
  auto* bytes = static_cast<unsigned char*>(record);
  const auto* fallback = static_cast<const unsigned char*>(defaults);
  int replaced = 0;
  for (const FieldRange& f : table)
    for (int e = 0; e < f.count; ++e) replaced += CheckElement(bytes, fallback, f, e, source) ? 1 : 0;
  return replaced;
}

bool MostlyImplausible(std::span<const FieldRange> table, const void* record) {
  const auto* bytes = static_cast<const unsigned char*>(record);
  int total = 0, implausible = 0;
  for (const FieldRange& f : table)
    for (int e = 0; e < f.count; ++e) {
      const double v = Read(bytes + f.offset + ElementSize(f.kind) * std::size_t(e), f.kind);
      // Nonzero magnitudes under 1e-30 count as implausible even inside the range; an exact zero
      // does not.
      const bool tiny = (f.kind == 'd' || f.kind == 'f') && v != 0.0 && std::fabs(v) < 1e-30;
      ++total;
      if (!InRange(f, v) || tiny) ++implausible;
    }
  // Needs a strict majority: 5 of 10 gives 10 > 10, false, while 6 gives 12 > 10, true; an empty
  // table gives false.
  return implausible * 2 > total;
}

FileRead ReadFileBytes(const char* path, std::size_t limit, std::vector<unsigned char>* bytes) {
  std::string text;
  const FileRead read = ReadKeptFile(path, limit, &text);
  bytes->assign(text.begin(), text.end());
  return read;
}

const char* SizeFault(FileRead read, std::size_t size, std::size_t expected) {
  if (read == FileRead::kUnreadable) return "cannot be read";
  // Null here means no fault to report, not that bytes were read; `read` tells those apart.
  if (read != FileRead::kRead) return nullptr;
  if (size == 0) return "is empty";
  if (size > expected) return "is longer than its record";
  if (size < expected) return "is cut short";
  return nullptr;
}

void LogFileDamage(const char* source, const char* what, const char* taken) {
  char line[400];
  std::snprintf(line, sizeof line, "%s: %s: %s\n", source, what, taken);
  WriteDebugLog(line);
}

void ClampElement(unsigned char* at, const FieldRange& f) {
  const double v = Read(at, f.kind);
  // The negated test sends NaN to the low bound; a plain `v < f.low` would send it to the high
  // one.
  if (!InRange(f, v)) Write(at, f.kind, !(v >= f.low) ? f.low : f.high);
}

namespace {

struct LiveRecord {
  unsigned char* record;
  std::size_t size;
  std::span<const FieldRange> table;
};

// The live records that the floors above keep.
std::vector<LiveRecord>& AddedRecords() {
  // Built on the first call, so registration works even during another file's static
  // initialization.
  static std::vector<LiveRecord> records;
  return records;
}

}  // namespace

// Only the pointer and the span are kept, so the record and its table must outlive later clamping
// calls.
void AddLiveRecord(void* record, std::size_t size, std::span<const FieldRange> table) {
  AddedRecords().push_back({static_cast<unsigned char*>(record), size, table});
}

bool ClampAddedLiveValue(void* address) {
  const auto* a = static_cast<const unsigned char*>(address);
  for (const LiveRecord& r : AddedRecords()) {
    if (a < r.record || a >= r.record + r.size) continue;
    const std::size_t offset = std::size_t(a - r.record);
    int element = 0;
    const FieldRange* f = FindRange(r.table, offset, &element);
    if (!f) return false;
    ClampElement(r.record + offset, *f);
    // True means a range covers the address, whether or not the value had to change.
    return true;
  }
  return false;
}


}  // namespace settings
