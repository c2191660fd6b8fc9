// The check behind every file that holds numbers a page edits: a table of
// rows, one per field of a record, each with the range its page clamps to.
// A value read from a file outside its row (or not a number) takes the
// default record's value with one line in JIX_debug.log, so the damage is
// neither used nor written back.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "core/kept_file.h"

namespace settings {

struct Limits {
  double low, high;
};

// Within `l` (a value that is not a number is not).
inline bool Within(double v, const Limits& l) { return v >= l.low && v <= l.high; }

struct FieldRange {
  const char* name;
  std::size_t offset;  // of the first element in its record
  char kind;           // 'd' double, 'f' float, 'i' int32, 'b' byte
  int count;           // elements one after the other
  double low, high;
};

// The row of `field` of `Record`: `count` elements of `kind` from `low` to `high`.
#define JIX_FIELD_RANGE(Record, field, kind, count, low, high) \
  settings::FieldRange { #field, offsetof(Record, field), kind, count, low, high }

// Every value of `record` outside its row takes the value of `defaults` (or
// the row's low end when that is outside too), one log line each naming
// `source`. Returns how many were replaced.
int CheckRecord(std::span<const FieldRange> table, void* record, const void* defaults, const char* source);

// A record that is not what JIX wrote (random bytes, another file): more
// than half of the elements of `table` lie outside their rows or, for
// floating-point kinds, are not zero yet smaller than 1e-30 in size, which
// no page writes and random bytes often hold. Such a file is refused whole.
bool MostlyImplausible(std::span<const FieldRange> table, const void* record);

// Reading a file beside the library.
using FileRead = KeptRead;
// Up to `limit` + 1 bytes of the file at `path` (the extra byte tells a file
// longer than its record). A folder, or a read that fails, is kUnreadable
// (ReadKeptFile).
FileRead ReadFileBytes(const char* path, std::size_t limit, std::vector<unsigned char>* bytes);
// What is wrong with a record file as read (`size` bytes where `expected`
// belong): unreadable, empty, longer or cut short; null when nothing is.
const char* SizeFault(FileRead read, std::size_t size, std::size_t expected);
// The one log line of a damaged file: "<source>: <what>: <taken>".
void LogFileDamage(const char* source, const char* what, const char* taken);

// Makes the page clamps (ClampLiveValue) know a live record that a floor
// above keeps: its values that have a row in `table` are clamped too.
void AddLiveRecord(void* record, std::size_t size, std::span<const FieldRange> table);

// The pieces the settings records' own checks share.
// The row of byte `offset` of a record and its element; null when none.
const FieldRange* FindRange(std::span<const FieldRange> table, std::size_t offset, int* element);
// One element: replaced by the default (or the low end) when out of range,
// with its log line; true when it was.
bool CheckElement(unsigned char* record, const unsigned char* defaults, const FieldRange& f, int element,
                  const char* source);
// Clamps the value at `at` into `f` (not a number: the low end).
void ClampElement(unsigned char* at, const FieldRange& f);
// ClampElement for an address inside a record added by AddLiveRecord; false
// when it lies in none or has no row.
bool ClampAddedLiveValue(void* address);

}  // namespace settings
