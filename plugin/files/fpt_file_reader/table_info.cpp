/*
 * Loads a pinball table's metadata, script XML, physics XML and resource pack into namespace-wide
 * variables, and hands out pack members and table images on request. ReadInfo must run first: it
 * opens the compound file, parses its streams, works out the XML and pack paths, and drops what
 * was kept from the former pack. FindPackResource then unpacks members from the pack held in
 * memory, while EnumImages opens the file at TablePath again and passes each matching image to a
 * callback. Problems are recorded through Note and reading goes on where it can. The variables
 * have no locking, so callers must not run these functions concurrently.
 */
#include "files/fpt_file_reader/table_info.h"

#include <sys/stat.h>
#include <unzip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unordered_map>

#include "files/file_path.h"
#include "files/fpt_file_reader/compound_file.h"
#include "files/fpt_file_reader/table_records.h"
#include "files/input_limits.h"
#include "win/kernel.h"

namespace TableInfo {

std::string TablePath = "= EMPTY =";
int32_t FileSize = 0;
bool OpeningTable = false;
char TableId[33] = {};
int32_t Width = 0, Length = 0;
int32_t HeightA = 0, HeightB = 0;
double Slope = 0;
int32_t BackboxWidth = 0, BackboxHeight = 0;
std::string ScriptXml;
std::string TableBasePath;
char TableName[kNameSize] = {};
std::string XmlPath;
std::string OwnXmlPath;
std::string ZipPath;
std::string XmlText;
// 0 means ReloadXml has nothing to reread (no XML, or a pack is in use), 1 means XmlText was only
// just read, 2 means the next ordinary ReloadXml reads XmlPath from disk.
int XmlState = 0;
// The archive's bytes plus one added zero, so the archive's length is size() - 1 and an empty
// vector means there is no pack.
std::vector<uint8_t> PackData;
// Owns the unpacked members, each followed by two zero bytes. Pointers from FindPackResource lead
// into these buffers and hold until ForgetPackMembers, since push_back on a deque leaves existing
// elements in place.
std::deque<std::vector<uint8_t>> PackMembers;
int PackMemberSize = 0;
int PackError = 0;
bool CastArSwitch = false;
int ForcedTrackerId = 0;
// Holds only the latest message; each new one replaces the last.
std::string LastError;

namespace {

constexpr const char* kTableStorage = "/Future Pinball";
// Files JIX reads whole beside a table (the physics XML and the pack), and
// the pack's members: files/input_limits.h says why each bound is.
using input_limits::kMaxPackFile;
using input_limits::kMaxPackMember;
using input_limits::kMaxPackUnpacked;
using input_limits::kMaxXmlFile;
// Positive, so it cannot be confused with unzip's own error codes, which are negative.
constexpr int kPackCannotOpen = 0x10000;

// Members found since the table was read, by lower-cased name: each is
// unpacked once and every later lookup gets the same buffer. Names that share
// one block of the pack (by its place there) share one copy; a member that
// was refused stays refused without being unpacked again.
std::unordered_map<std::string, std::size_t> g_member_index;
std::unordered_map<uint64_t, std::size_t> g_block_index;
struct Refusal {
  int rc = 0;
  std::string why;
};
std::unordered_map<std::string, Refusal> g_refused;
std::unordered_map<uint64_t, Refusal> g_refused_blocks;
// Sum of the members' unpacked sizes without their two trailing zeros; a block shared by several
// names counts once.
uint64_t g_unpacked_bytes = 0;

// The maps hold indexes into PackMembers and positions within the current PackData, so all of them
// must be emptied together; a leftover entry would point at another pack's data.
void ForgetPackMembers() {
  PackMembers.clear();
  g_member_index.clear();
  g_block_index.clear();
  g_refused.clear();
  g_refused_blocks.clear();
  g_unpacked_bytes = 0;
}

// Why something was refused: kept in LastError and handed to JIX's log, so a
// damaged table leaves a message where the player's reports look.
void Note(const std::string& text) {
  LastError = text;
  const Services& s = GetServices();
  if (s.log_problem) s.log_problem(("table reader: " + text + "\n").c_str());
}

// Null becomes an empty string. The cast to unsigned char matters because tolower is undefined for
// negative char values.
std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The file's size in bytes; -1 when it cannot be opened.
bool ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* out) {
  // Returns true only when the whole file was read; on failure `out` is left empty. An empty file
  // succeeds with an empty `out`.
  out->clear();
  // The table's own files JIX writes whole, read as such a file is.
  std::string note;
  std::FILE* f = win::fopen_kept(path.c_str(), &note);
  const Services& s = GetServices();
  if (!note.empty() && s.log_problem) s.log_problem((note + "\n").c_str());
  if (!f) return false;
  uint8_t chunk[65536];
  std::size_t n;
  bool ok = true;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    // Tested before appending, so `out` never grows past the limit. With a limit of 100000, a
    // first chunk of 65536 fits and a second of 34464 just fits, but one byte more refuses the
    // file.
    if (out->size() + n > limit) {
      ok = false;
      break;
    }
    out->insert(out->end(), chunk, chunk + n);
  }
  // fread gives 0 both at the end and on an error; only ferror tells a complete file from a broken
  // read.
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  if (!ok) out->clear();
  return ok;
}

std::string ConfigPath(const char* name, const char* ext) {
  const Services& s = GetServices();
  if (s.config_path) return s.config_path(name, ext);
  return std::string(name) + "." + ext;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  // Also keeps s.size() - n below from wrapping around when the tail is longer than the text.
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}

// ---- The pack, read as a zip archive held in memory ----

struct MemoryArchive {
  // Borrowed bytes, which must outlive the unzFile opened over them. `pos` stays within 0 to
  // `size`, as both MemRead and MemSeek see to.
  const uint8_t* data;
  uint64_t size;
  uint64_t pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  // The archive object itself serves as the stream handle, which is why MemClose has nothing to
  // release. The name passed to unzOpen2_64 is ignored.
  return opaque;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* m = static_cast<MemoryArchive*>(stream);
  if (m->pos >= m->size) return 0;
  // A read across the end is cut short: at position 90 of 100, a request for 64 bytes copies 10
  // and the next returns 0.
  const uint64_t n = std::min<uint64_t>(size, m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, static_cast<std::size_t>(n));
  m->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemoryArchive*>(stream)->pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* m = static_cast<MemoryArchive*>(stream);
  uint64_t from = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: from = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: from = m->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: from = m->size; break;
    default: return -1;
  }
  // Checking the offset alone first keeps the sum from wrapping, as `from` is also at most `size`.
  // The offset is unsigned, so a negative one arrives as a huge value and is refused. Landing
  // exactly on the end is allowed.
  if (offset > m->size || from + offset > m->size) return -1;
  m->pos = from + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// Opens the pack; null (with PackError set) when it is not a zip archive.
unzFile OpenPack(MemoryArchive* archive) {
  zlib_filefunc64_def io{};
  io.zopen64_file = MemOpen;
  io.zread_file = MemRead;
  io.zwrite_file = MemWrite;
  io.ztell64_file = MemTell;
  io.zseek64_file = MemSeek;
  io.zclose_file = MemClose;
  io.zerror_file = MemError;
  io.opaque = archive;
  unzFile zip = unzOpen2_64("pack", &io);
  PackError = zip ? 0 : kPackCannotOpen;
  return zip;
}

}  // namespace

// Created on first use and shared by all callers. Callbacks may be unset, so the code here tests
// them before calling.
Services& GetServices() {
  static Services services;
  return services;
}

// A directory counts as missing, as does a null or empty path.
bool FileExists(const char* path) {
  if (!path || !*path) return false;
  const std::string linux_path = win::ToLinuxPath(path);
  struct stat st {};
  return ::stat(linux_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

// The whole stream at `name`, served from the file's buffer, or unpacked
// into `unpacked` when it begins "zLZO". Empty for a missing stream or one
// that does not unpack (noted).
// `opened`, when given, receives the stream, for the caller to let go
// (CloseStream) once done with the bytes.
std::span<const uint8_t> StreamBytes(const std::string& name, cfb::Storage& file, std::vector<uint8_t>* unpacked,
                                     cfb::Stream** opened = nullptr) {
  // The returned span points either into the stream's own data or into `unpacked`, so the storage,
  // the open stream and that vector must all outlive it.
  cfb::Stream* stream = file.IO().OpenStream(name);
  if (opened) *opened = stream;
  if (!stream) return {};
  const std::span<const uint8_t> bytes = stream->Data();
  // A short stream is only noted; the bytes that are there are still returned for parsing.
  if (bytes.size() < stream->Size())
    Note("stream \"" + name + "\" is cut short: " + std::to_string(bytes.size()) + " of " +
         std::to_string(stream->Size()) + " bytes (damaged table file)");
  if (!fpt::IsLzoPacked(bytes.data(), bytes.size())) return bytes;
  std::string why;
  if (!fpt::LzoUnpack(bytes.data(), bytes.size(), unpacked, &why)) {
    Note("stream \"" + name + "\": " + why);
    return {};
  }
  return *unpacked;
}

}  // namespace

std::vector<uint8_t> ReadStream(const std::string& name, cfb::Storage& file, unsigned* size) {
  std::vector<uint8_t> unpacked;
  const std::span<const uint8_t> bytes = StreamBytes(name, file, &unpacked);
  if (size) *size = static_cast<unsigned>(bytes.size());
  // Equal pointers mean the bytes already sit in the local vector, which can be returned without a
  // second copy. A missing stream also comes through here, as both pointers are then null.
  if (bytes.data() == unpacked.data()) return unpacked;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::string> CommandLineTokens(const char* command_line) {
  std::vector<std::string> tokens;
  const std::string line = std::string(command_line ? command_line : "") + " ";
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::size_t end;
    // Quotes count only at the start of a token: "a b" in quotes gives one token, a b, whereas x"a
    // b" splits into x"a and b". An empty pair of quotes gives an empty token.
    if (line[i] == '"') {
      end = line.find('"', i + 1);
      if (end == std::string::npos) end = line.size();
      tokens.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    end = i;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    tokens.push_back(line.substr(i, end - i));
    i = end;
  }
  return tokens;
}

void ParseCommandLine(const char* command_line, bool takePaths) {
  // Both are cleared first, so they reflect this command line alone and not an earlier parse.
  CastArSwitch = false;
  ForcedTrackerId = 0;
  const std::vector<std::string> tokens = CommandLineTokens(command_line);
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    std::string lower = tokens[t];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "/forcephysic" && t + 1 < tokens.size()) {
      // The argument is consumed even when paths are not wanted; otherwise a file argument could
      // be taken for a switch on the next turn. A last /forcephysic with nothing after it is
      // ignored.
      const std::string& file = tokens[++t];
      if (!takePaths) continue;
      if (EndsWithNoCase(file, ".xml"))
        XmlPath = file;
      else if (EndsWithNoCase(file, ".zip"))
        ZipPath = file;
    } else if (lower == "/castar") {
      CastArSwitch = true;
      ForcedTrackerId = kCastArTrackerId;
    }
  }
}

namespace {
// The crash report names the physics XML in force.
void ReportXmlPath() {
  const Services& s = GetServices();
  if (s.report_xml_path) s.report_xml_path(XmlPath.c_str());
}
}  // namespace

void ParseCommandLine() {
  const Services& s = GetServices();
  ParseCommandLine(s.command_line ? s.command_line() : GetCommandLineA());
}

// Refreshes the switches without touching XmlPath or ZipPath, which may already have been settled
// by ReadInfo.
void ReadCommandLineSwitches() {
  const Services& s = GetServices();
  ParseCommandLine(s.command_line ? s.command_line() : GetCommandLineA(), false);
}

// Mode 1 marks the text as fresh, mode 3 goes back to the table's own XML, and other modes ask for
// a reread. After ReadInfo loads an XML without a pack, the state is 1: the first ReloadXml(0)
// only moves it to 2, and the second reads the file.
void ReloadXml(int mode) {
  if (mode == 1) {
    XmlState = 1;
    return;
  }
  if (mode == 3) {
    XmlPath = OwnXmlPath;
    XmlState = 2;
    ReportXmlPath();
    return;
  }
  if (XmlState == 0) return;
  if (XmlState == 1) {
    XmlState = 2;
    return;
  }
  // If the file is gone, unreadable or too large, XmlText keeps its former contents.
  std::vector<uint8_t> bytes;
  if (FileExists(XmlPath.c_str()) && ReadWholeFile(XmlPath, kMaxXmlFile, &bytes))
    XmlText.assign(bytes.begin(), bytes.end());
}

void ReadInfo(const char* path) {
  const Services& services = GetServices();
  // Puts the previous breadcrumb back when ReadInfo returns, whichever way it leaves.
  struct Crumb {
    const Services& s;
    const char* before = nullptr;
    ~Crumb() {
      if (s.set_breadcrumb) s.set_breadcrumb(before);
    }
  } crumb{services};
  if (services.set_breadcrumb)
    crumb.before = services.set_breadcrumb("TAG: FILE=fpt_file_reader\\table_info, LINE=258, FUNC=TableInfo::ReadInfo");
  if (!path) path = "";
  if (services.report_table_path && *path) services.report_table_path(path);
  TablePath = path;
  LastError.clear();

  cfb::Storage storage(path);
  OpeningTable = true;
  const cfb::Result loaded = storage.IO().Load();
  OpeningTable = false;
  // The reader holds the whole file: its size is the one read.
  FileSize = static_cast<int32_t>(std::min<uint64_t>(storage.IO().FileSize(), INT32_MAX));
  if (loaded == cfb::kOk && !storage.IO().Damage().empty())
    Note("damaged table file (" + storage.IO().Damage() + "): " + path);
  // A failed load does not end the function: the paths, XML and pack below are still worked out
  // from the path. An empty path is not reported.
  if (loaded != cfb::kOk && *path)
    Note(std::string("not a readable table file (") +
         (loaded == cfb::kCannotOpen    ? "cannot open"
          : loaded == cfb::kNotCompound ? "not a compound file"
          : loaded == cfb::kTooLarge    ? "larger than 2 GiB"
                                        : "bad header") +
         "): " + path);

  // Table id.
  {
    std::vector<uint8_t> unpacked;
    const std::span<const uint8_t> mac = StreamBytes("/Future Pinball/Table MAC", storage, &unpacked);
    // FileSize goes into the id, so it must be set before this call.
    const std::string id = fpt::FormatTableId(mac.data(), mac.size(), FileSize);
    // Room for 32 characters and the terminator; anything longer is cut.
    std::snprintf(TableId, sizeof TableId, "%s", id.c_str());
  }

  // Dimensions, backbox and script. A table without a script has no script XML.
  ScriptXml.clear();
  if (loaded == cfb::kOk && !storage.IO().Dir().Find("/Future Pinball/Table Data"))
    Note(std::string("no \"Table Data\" stream (damaged table file): ") + path);
  {
    std::vector<uint8_t> unpacked;
    const std::span<const uint8_t> data = StreamBytes("/Future Pinball/Table Data", storage, &unpacked);
    fpt::TableData t;
    fpt::ParseTableData(data.data(), data.size(), &t);
    // Each value is stored only when the stream carried it, so a missing record leaves the
    // variable as it was before this call. Index 4 of has_dims belongs to the slope.
    int32_t* dims[4] = {&Width, &Length, &HeightA, &HeightB};
    for (int i = 0; i < 4; ++i)
      if (t.has_dims[i]) *dims[i] = (i == 0 ? t.width : i == 1 ? t.length : i == 2 ? t.height_a : t.height_b);
    if (t.has_dims[4]) Slope = t.slope;
    if (t.has_backbox_width) BackboxWidth = t.backbox_width;
    if (t.has_backbox_height) BackboxHeight = t.backbox_height;
    if (!t.error.empty())
      Note(t.error);
    else if (t.truncated)
      Note("Table Data ends inside a record");
    if (t.has_script) {
      // Consumers receive the full script text, before the XML is extracted from it.
      for (auto consumer : services.script_consumers)
        if (consumer) consumer(t.script.c_str());
      ScriptXml = fpt::ExtractScriptXml(t.script.data(), t.script.size());
    }
  }

  // Names and paths.
  const std::string p = path;
  TableBasePath = fpt::BasePathFromPath(p);
  // OwnXmlPath keeps the table's own name for ReloadXml(3), while XmlPath may be replaced by the
  // command line or the fallback below.
  XmlPath = OwnXmlPath = TableBasePath + ".xml";
  ZipPath = TableBasePath + ".zip";
  // Has to run after the default paths are set, or they would overwrite /forcephysic, and before
  // the existence checks, so that a forced file that is missing also falls back to the default
  // one.
  ParseCommandLine();
  std::snprintf(TableName, sizeof TableName, "%s", fpt::TableNameFromPath(p).c_str());

  // The physics XML and the resource pack, each falling back to JIX's own.
  XmlText.clear();
  if (!FileExists(XmlPath.c_str())) XmlPath = ConfigPath("default", "xml");
  if (!FileExists(ZipPath.c_str())) ZipPath = ConfigPath("default", "zip");
  std::vector<uint8_t> bytes;
  if (!FileExists(XmlPath.c_str())) {
    XmlState = 0;
    XmlPath.clear();
  } else {
    if (ReadWholeFile(XmlPath, kMaxXmlFile, &bytes))
      XmlText.assign(bytes.begin(), bytes.end());
    else
      Note("physics XML cannot be read or is too large: " + XmlPath);
    // The text is already in memory, so the next ordinary ReloadXml call need not read it again.
    ReloadXml(1);
  }

  PackData.clear();
  PackData.shrink_to_fit();
  // Members and refusals remembered from the former pack would otherwise answer lookups in the new
  // one.
  ForgetPackMembers();
  PackMemberSize = 0;
  if (FileExists(ZipPath.c_str())) {
    if (ReadWholeFile(ZipPath, kMaxPackFile, &PackData)) {
      // Also makes PackData non-empty for a zero-length file, which then fails in OpenPack instead
      // of counting as no pack.
      PackData.push_back(0);
      // With a pack loaded, the path reported is the pack's, and state 0 turns ordinary ReloadXml
      // calls into no-ops. XmlText read above stays.
      XmlPath = ZipPath;
      XmlState = 0;
    } else {
      Note("resource pack cannot be read or is too large: " + ZipPath);
    }
  }
  ReportXmlPath();
}

// Returns a buffer owned by PackMembers, with its length in PackMemberSize, or null. An empty
// member also gives null, but with PackError 0 and no refusal recorded.
const uint8_t* FindPackResource(const char* member) {
  PackMemberSize = 0;
  if (PackData.empty() || !member) return nullptr;
  const std::string key = Lower(member);
  if (auto known = g_member_index.find(key); known != g_member_index.end() && known->second < PackMembers.size()) {
    const std::vector<uint8_t>& kept = PackMembers[known->second];
    PackMemberSize = static_cast<int>(kept.size() - 2);
    PackError = 0;
    return kept.data();
  }
  if (auto refused = g_refused.find(key); refused != g_refused.end()) {
    // Set directly and not through Note, so repeated lookups of a refused member do not fill the
    // log.
    if (!refused->second.why.empty()) LastError = refused->second.why;
    PackError = refused->second.rc;
    return nullptr;
  }
  // Leaves out the zero byte added after the archive.
  MemoryArchive archive{PackData.data(), PackData.size() - 1};
  unzFile zip = OpenPack(&archive);
  if (!zip) {
    Note("resource pack is not a zip archive: " + ZipPath);
    return nullptr;
  }
  const uint8_t* result = nullptr;
  std::string why;
  // Stands for no block reached yet, so a failure before the member is opened is remembered by
  // name only.
  uint64_t block = UINT64_MAX;
  unz_file_info64 info{};
  int rc = unzLocateFile(zip, member, 2 /* without case */);
  if (rc == UNZ_OK) rc = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (rc == UNZ_OK && info.uncompressed_size > 0) {
    // The sizes the archive declares are checked against the bytes there
    // before anything is allocated: stored data is as long as it is packed,
    // deflated data no longer than its packed bytes can give.
    const uint64_t packed = info.compressed_size;
    const uint64_t declared = info.uncompressed_size;
    // A stored member packed in 400 bytes cannot declare 500; for a compressed one the bound comes
    // from DeflateCanHold.
    const uint64_t most = info.compression_method == 0 ? packed : input_limits::DeflateCanHold(packed);
    if (packed > archive.size) {
      why = std::string("pack member declares ") + std::to_string(packed) + " packed bytes, more than the pack holds: " +
            member;
    } else if (declared > most) {
      why = std::string("pack member declares ") + std::to_string(declared) + " bytes, more than its " +
            std::to_string(packed) + " packed bytes can give: " + member;
    } else if (declared > kMaxPackMember) {
      why = std::string("pack member too large: ") + member;
    } else if ((rc = unzOpenCurrentFile(zip)) == UNZ_OK) {
      // The data's position is known only once the member is open. Two names leading to the same
      // position therefore meet here, and the second takes the first one's copy.
      block = unzGetCurrentFileZStreamPos64(zip);
      if (auto shared = g_block_index.find(block); shared != g_block_index.end()) {
        unzCloseCurrentFile(zip);
        unzClose(zip);
        // The next lookup of this name is answered at the top without opening the archive.
        g_member_index.emplace(key, shared->second);
        const std::vector<uint8_t>& kept = PackMembers[shared->second];
        PackMemberSize = static_cast<int>(kept.size() - 2);
        PackError = 0;
        return kept.data();
      }
      if (auto refused = g_refused_blocks.find(block); refused != g_refused_blocks.end()) {
        unzCloseCurrentFile(zip);
        unzClose(zip);
        g_refused.emplace(key, refused->second);
        if (!refused->second.why.empty()) LastError = refused->second.why;
        PackError = refused->second.rc;
        return nullptr;
      }
      const std::size_t size = static_cast<std::size_t>(declared);
      // Tested before the buffer is allocated. A refused member adds nothing to the total, so a
      // smaller one may still fit later.
      if (g_unpacked_bytes + declared > kMaxPackUnpacked) {
        why = std::string("pack members would hold more than ") + std::to_string(kMaxPackUnpacked >> 20) +
              " MB unpacked: " + member;
        unzCloseCurrentFile(zip);
      } else {
        std::vector<uint8_t> buffer(size + 2);
        std::size_t done = 0;
        int got = 1;
        // Reads in chunks until the declared size is reached. A return of 0 means the data ended
        // early, which leaves `done` below `size` and marks the member as damaged even without an
        // error code.
        while (done < size && got > 0) {
          const unsigned want = static_cast<unsigned>(std::min<std::size_t>(size - done, input_limits::kZipChunkBytes));
          got = unzReadCurrentFile(zip, buffer.data() + done, want);
          if (got > 0) done += static_cast<std::size_t>(got);
        }
        rc = got < 0 ? got : UNZ_OK;
        const int closed = unzCloseCurrentFile(zip);  // checks the CRC once all is read
        // A read error takes precedence; the close result, including a CRC mismatch, counts only
        // if the reading went well.
        if (rc == UNZ_OK) rc = closed;
        if (rc == UNZ_OK && done == size) {
          buffer[size] = buffer[size + 1] = 0;
          PackMembers.push_back(std::move(buffer));
          g_member_index.emplace(key, PackMembers.size() - 1);
          g_block_index.emplace(block, PackMembers.size() - 1);
          g_unpacked_bytes += size;
          PackMemberSize = static_cast<int>(size);
          result = PackMembers.back().data();
        } else {
          why = std::string("pack member is damaged: ") + member;
        }
      }
    }
  }
  PackError = rc;
  unzClose(zip);
  // Size refusals leave rc at UNZ_OK, so `why` is what marks them. A member that is simply absent
  // has an error code but no text: it is remembered without being logged.
  if (!result && (rc != UNZ_OK || !why.empty())) {
    if (!why.empty()) Note(why);
    g_refused.emplace(key, Refusal{rc, why});
    if (block != UINT64_MAX) g_refused_blocks.emplace(block, Refusal{rc, why});
  }
  return result;
}

int EnumImages(ImageConsumer consumer, ImageFilter filter, const char* ext, uint64_t budget) {
  if (!consumer) return 0;
  cfb::Storage storage(TablePath);
  OpeningTable = true;
  const cfb::Result loaded = storage.IO().Load();
  OpeningTable = false;
  if (loaded != cfb::kOk) return 0;
  int handed = 0;
  uint64_t unpacked_bytes = 0;
  for (const std::string& child : storage.Entries(kTableStorage)) {
    // Matches only at position 0, so a name with "Image " further in is passed over.
    if (child.rfind("Image ", 0) != 0) continue;
    std::vector<uint8_t> unpacked_stream;
    // Each stream's bytes go once its image is handed over: streams that
    // share their sectors (a hostile table) cost one of them at a time.
    struct Closer {
      // Runs at every continue and break as well as at the normal end of a turn. CloseStream
      // accepts the null left by a missing stream.
      cfb::StorageIO& io;
      cfb::Stream* stream = nullptr;
      ~Closer() { io.CloseStream(stream); }
    } closer{storage.IO()};
    const std::span<const uint8_t> stream =
        StreamBytes(std::string(kTableStorage) + "/" + child, storage, &unpacked_stream, &closer.stream);
    fpt::ImageRecord image;
    fpt::ParseImageStream(stream.data(), stream.size(), ext, &image);
    if (!image.ext_matches || !image.has_data) continue;
    if (filter && !filter(image.name)) continue;
    if (!image.packed) {
      // These bytes still belong to the stream and are gone after this turn, so the consumer must
      // copy what it wants to keep; its return value is not used here.
      consumer(image.name, const_cast<uint8_t*>(image.data), static_cast<int>(image.size), false);
      ++handed;
      continue;
    }
    std::vector<uint8_t> unpacked;
    std::string why;
    if (!fpt::LzoUnpack(image.data, image.size, &unpacked, &why)) {
      Note("image \"" + image.name + "\": " + why);
      continue;
    }
    // Each image is bounded alone; a thousand of them together are not.
    unpacked_bytes += unpacked.size();
    // Only images unpacked here count towards the budget, and the one that crosses it is not
    // handed over. With a budget of 100, images of 60 and 50 bytes reach 110, so the first is
    // delivered and the loop stops.
    if (unpacked_bytes > budget) {
      Note("the table's images unpack to more than " + std::to_string(budget) + " bytes; the rest are left out from \"" +
           image.name + "\"");
      break;
    }
    // malloc lets the consumer take ownership and release the block with free. At least one byte
    // is asked for because malloc(0) may return null, which would look like a failure.
    void* owned = std::malloc(std::max<std::size_t>(unpacked.size(), 1));
    if (!owned) continue;
    if (!unpacked.empty()) std::memcpy(owned, unpacked.data(), unpacked.size());
    ++handed;
    // True means the consumer is done and the block is freed here; false means it has kept the
    // block and must free it.
    if (consumer(image.name, owned, static_cast<int>(unpacked.size()), true)) std::free(owned);
  }
  return handed;
}

int ScanModelImages() {
  const Services& s = GetServices();
  if (!s.model_package_loader) return 0;
  return EnumImages(s.model_package_loader, nullptr, "tga");
}

// Restores the start-up values of the variables and drops the members, which ends every pointer
// from FindPackResource. The callbacks in Services stay registered.
void Reset() {
  TablePath = "= EMPTY =";
  FileSize = 0;
  OpeningTable = false;
  std::memset(TableId, 0, sizeof TableId);
  Width = Length = HeightA = HeightB = 0;
  Slope = 0;
  BackboxWidth = BackboxHeight = 0;
  ScriptXml.clear();
  TableBasePath.clear();
  std::memset(TableName, 0, sizeof TableName);
  XmlPath.clear();
  OwnXmlPath.clear();
  ZipPath.clear();
  XmlText.clear();
  XmlState = 0;
  PackData.clear();
  ForgetPackMembers();
  PackMemberSize = 0;
  PackError = 0;
  CastArSwitch = false;
  ForcedTrackerId = 0;
  LastError.clear();
}

}  // namespace TableInfo
