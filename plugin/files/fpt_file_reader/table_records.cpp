#include "files/fpt_file_reader/table_records.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace fpt {
namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool StartsWithNoCase(const char* text, std::size_t size, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (size < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// [int32 n][n bytes]; a negative or oversized n takes what the payload holds.
std::string PayloadString(const Record& r) {
  if (r.size < 4) return {};
  const int32_t n = static_cast<int32_t>(ReadU32(r.payload));
  if (n <= 0) return {};
  const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(n), r.size - 4);
  std::string s(reinterpret_cast<const char*>(r.payload + 4), len);
  // Names are C strings to the host.
  const std::size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

}  // namespace

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool RecordWalker::Next(Record* out) {
  if (truncated_ || pos_ >= size_) return false;
  if (size_ - pos_ < 8) {
    truncated_ = true;
    return false;
  }
  const int32_t len = static_cast<int32_t>(ReadU32(data_ + pos_));
  if (len < 4 || static_cast<uint64_t>(len) > size_ - pos_ - 4) {
    truncated_ = true;
    return false;
  }
  out->tag = ReadU32(data_ + pos_ + 4);
  out->payload = data_ + pos_ + 8;
  out->size = static_cast<uint32_t>(len) - 4;
  pos_ += 4 + static_cast<std::size_t>(len);
  return true;
}

bool IsLzoPacked(const uint8_t* data, std::size_t size) {
  return data && size >= 4 && ReadU32(data) == kLzoTag;
}

bool LzoUnpack(const uint8_t* data, std::size_t size, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  if (!IsLzoPacked(data, size) || size < 8) {
    SetError(error, "packed data is cut short");
    return false;
  }
  const int32_t declared = static_cast<int32_t>(ReadU32(data + 4));
  if (declared < 0) {
    SetError(error, "packed data declares a negative size");
    return false;
  }
  return LzoDecompress(data + 8, size - 8, static_cast<std::size_t>(declared), out, error);
}

double SlopeFromWord(uint32_t word) {
  const int32_t whole = static_cast<int32_t>(word);
  if (whole >= 1 && whole <= 10) return whole;
  return static_cast<double>(std::bit_cast<float>(word));
}

void ParseTableData(const uint8_t* data, std::size_t size, TableData* out) {
  *out = TableData{};
  if (!data) return;
  RecordWalker walk(data, size);
  Record r;
  uint32_t base = 0;
  int position = 0;
  bool seen_script = false;
  while (walk.Next(&r)) {
    const int at = position++;
    out->records = position;
    if (at == 0) base = r.tag;
    if (at < 5) {
      if (r.size < 4) {
        out->error = "Table Data record " + std::to_string(at + 1) + " is too short";
        continue;
      }
      const uint32_t word = ReadU32(r.payload);
      int32_t* fields[4] = {&out->width, &out->length, &out->height_a, &out->height_b};
      if (at < 4)
        *fields[at] = static_cast<int32_t>(word);
      else
        out->slope = SlopeFromWord(word);
      out->has_dims[at] = true;
      continue;
    }
    if (r.tag == kLzoTag) {
      if (seen_script) {
        ++out->skipped_scripts;
        continue;
      }
      seen_script = true;
      std::vector<uint8_t> text;
      std::string why;
      // The stored tag doubles as the "zLZO" mark of a packed payload.
      if (!LzoUnpack(r.payload - 4, r.size + 4, &text, &why)) {
        out->error = "table script: " + why;
        continue;
      }
      out->script.assign(text.begin(), text.end());
      // The script is a C string to everyone who reads it.
      const std::size_t nul = out->script.find('\0');
      if (nul != std::string::npos) out->script.resize(nul);
      out->has_script = true;
      continue;
    }
    const uint32_t relative = r.tag - base;
    if ((relative == kBackboxWidthTag || relative == kBackboxHeightTag) && r.size >= 4) {
      const int32_t v = static_cast<int32_t>(ReadU32(r.payload));
      if (relative == kBackboxWidthTag) {
        out->backbox_width = v;
        out->has_backbox_width = true;
      } else {
        out->backbox_height = v;
        out->has_backbox_height = true;
      }
    }
  }
  out->truncated = walk.Truncated();
}

std::string ExtractScriptXml(const char* script, std::size_t size) {
  static const char kOpen[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  static const char kClose[] = "</document>";
  std::string xml;
  if (!script) return xml;
  bool inside = false;
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t end = pos;
    while (end < size && script[end] != '\n' && script[end] != '\r') ++end;
    std::size_t next = end;
    if (next < size) {
      const char first = script[next++];
      if (next < size && (script[next] == '\n' || script[next] == '\r') && script[next] != first) ++next;
    }
    if (script[pos] == '\'') {
      const char* t = script + pos + 1;
      const std::size_t tlen = next - pos - 1;  // the text with its line break
      bool appended = false;
      if (inside) {
        xml.append(t, tlen);
        appended = true;
        if (StartsWithNoCase(t, tlen, kClose)) inside = false;
      }
      if (StartsWithNoCase(t, tlen, kOpen)) {
        if (!appended) xml.append(t, tlen);
        inside = true;
      }
    }
    pos = next;
  }
  return xml;
}

std::string FormatTableId(const uint8_t* mac, std::size_t size, int32_t file_size) {
  if (!mac || size < 16) return std::string(32, '0');
  char id[33];
  const uint32_t s = static_cast<uint32_t>(file_size);
  std::snprintf(id, sizeof id, "%08X%08X%08X%08X", ReadU32(mac) ^ s, ReadU32(mac + 4) ^ s,
                ReadU32(mac + 8) ^ s, ReadU32(mac + 12) ^ s);
  return id;
}

void ParseImageStream(const uint8_t* data, std::size_t size, const char* ext, ImageRecord* out) {
  *out = ImageRecord{};
  if (!data) return;
  RecordWalker walk(data, size);
  Record r;
  uint32_t base = 0;
  for (std::size_t at = 0; walk.Next(&r); ++at) {
    if (at == 0) base = r.tag;
    if (at == kImageNamePosition) {
      out->name = PayloadString(r);
    } else if (at == kImagePathPosition && ext) {
      const std::string path = PayloadString(r);
      if (path.size() >= 4) {
        std::string tail = path.substr(path.size() - 3);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail != ext) out->ext_matches = false;
      }
    } else if (at == kImageDataPosition) {
      if (r.tag - base == kImageDataTag) {
        out->has_data = true;
        out->packed = IsLzoPacked(r.payload, r.size);
        out->data = r.payload;
        out->size = r.size;
      }
      return;
    }
  }
}

std::string TableNameFromPath(const std::string& path) {
  std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  bool dots_only = true;
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || std::strchr("<>:\"/\\|?*", c)) c = '_';
    if (c != '.') dots_only = false;
  }
  if (!name.empty() && dots_only) name = "_";
  return name;
}

std::string BasePathFromPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t sep = path.find_last_of("\\/");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path;
  return path.substr(0, dot);
}

}  // namespace fpt
