// The open table: everything JIX derives from the host's table file (.fpt),
// read each time the host opens one. One table at a time; every ReadInfo
// replaces the previous table's state. Host thread only, no lock.
//
// Everything read from the table and the pack is bounded: a bad table leaves
// its fields at safe values and a message in LastError, never a crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "files/input_limits.h"

namespace cfb {
class Storage;
}

namespace TableInfo {

// ---- State of the open table ------------------------------------------------

constexpr std::size_t kNameSize = 260;
constexpr int kCastArTrackerId = 4098;

extern std::string TablePath;       // as given to ReadInfo; "= EMPTY =" before the first
extern int32_t FileSize;            // bytes; 0 when the file cannot be opened
extern bool OpeningTable;           // set while JIX opens the table itself: pass opens through
extern char TableId[33];            // 32 upper-case hex digits, NUL-terminated
extern int32_t Width, Length;       // Table Data records 1 and 2
extern int32_t HeightA, HeightB;    // records 3 and 4
extern double Slope;                // record 5, degrees
extern int32_t BackboxWidth, BackboxHeight;
extern std::string ScriptXml;       // XML blocks lifted from the script's comment lines
extern std::string TableBasePath;   // the path without its extension
extern char TableName[kNameSize];   // file name without folder and extension; safe as a file name
extern std::string XmlPath;         // the physics XML in force (may name the pack)
extern std::string OwnXmlPath;      // TableBasePath + ".xml"
extern std::string ZipPath;         // the resource-override pack in force
extern std::string XmlText;         // text of the XML file
extern int XmlState;                // 0 never re-read, 1 use as read once, 2 re-read each time
extern std::vector<uint8_t> PackData;                 // whole pack + one NUL; empty: no pack
extern std::deque<std::vector<uint8_t>> PackMembers;  // members found since the table was read
extern int PackMemberSize;          // unpacked size of the member last found
extern int PackError;               // last pack result: 0 ok, 0x10000 cannot open, else minizip's
extern bool CastArSwitch;           // "/castar" on the command line
extern int ForcedTrackerId;         // 4098 with "/castar", else 0
extern std::string LastError;       // why the last read or lookup refused something; empty if none

// ---- Seams to the rest of JIX ----------------------------------------------
// JIX's entry fills these; tests set their own. Null members are skipped
// (the command line is then the process's own and the config folder the
// current one).
struct Services {
  // Sets the fine breadcrumb and returns the one it replaced (restored when
  // the read ends, so the caller's own point shows again).
  const char* (*set_breadcrumb)(const char* tag) = nullptr;
  void (*report_table_path)(const char* path) = nullptr;   // crash report
  void (*report_xml_path)(const char* path) = nullptr;     // crash report: XmlPath whenever it changes
  // Where a damaged table or pack is reported (JIX's debug log): one line
  // per refusal, the same text as LastError.
  void (*log_problem)(const char* line) = nullptr;
  const char* (*command_line)() = nullptr;                  // the host's command line
  // Path of a file beside JIX: ("default", "xml") -> "<folder>\default.xml".
  std::string (*config_path)(const char* name, const char* ext) = nullptr;
  // Each consumer of a table's script text (camera sequences, materials).
  std::vector<void (*)(const char* script)> script_consumers;
  // The model-package loader ScanModelImages hands every "tga" image to;
  // same contract as ImageConsumer.
  bool (*model_package_loader)(const std::string& name, void* data, int size, bool owned) = nullptr;
};
Services& GetServices();

// ---- Reading ----------------------------------------------------------------

// Reads the table at `path` (Windows or Linux form) and derives everything above.
void ReadInfo(const char* path);

// The whole stream at `name` ("/Future Pinball/Table Data"), unpacked when it
// begins "zLZO". Empty with *size = 0 for a missing stream or one that does
// not unpack (LastError says why).
std::vector<uint8_t> ReadStream(const std::string& name, cfb::Storage& file, unsigned* size = nullptr);

// The host's command line cut into tokens at white space; a token that
// begins with a double quote runs to the next one (quotes removed). The one
// reader of the command line's switches: a switch is a whole token, never
// part of a path.
std::vector<std::string> CommandLineTokens(const char* command_line);
// Applies "/forcephysic <file>" and "/castar" from the host's command line
// (the table's reading). With takePaths false only the switches' flags are
// read, the physics paths in force left as the table's reading settled them.
void ParseCommandLine();
void ParseCommandLine(const char* command_line, bool takePaths = true);
// The switches' flags alone (the configuration files' reading at each start).
void ReadCommandLineSwitches();

// 1: XmlState := 1. 3: XmlPath := OwnXmlPath, XmlState := 2. Other modes (the
// resource interception passes 2 before serving XmlText): state 1 becomes 2
// and the text is used as read; state 2 re-reads XmlPath when it exists.
void ReloadXml(int mode);

// A member of the pack by name, any letter case ("%s/%d.%s" of the resource
// type, id and type). The bytes plus two NULs, valid until the next ReadInfo;
// null when there is no pack, no such member or it is empty or damaged, or
// declares a size its packed bytes cannot give. Each member is unpacked
// once: later lookups return the same buffer. PackMemberSize holds its size.
const uint8_t* FindPackResource(const char* member);

// ---- Images -----------------------------------------------------------------

// true to take the image of that name.
using ImageFilter = bool (*)(const std::string& name);
// owned: `data` was unpacked for this call (allocated with std::malloc); return
// true to have the walker free it, false to keep it (then free it with
// std::free). Not owned: `data` points into the stream, valid during the call
// only, and the result is ignored.
using ImageConsumer = bool (*)(const std::string& name, void* data, int size, bool owned);

// Walks the table's "Image " streams whose import path ends in `ext` (three
// lower-case letters; any case in the file). A null filter takes every image.
// Returns how many images were handed to the consumer. What one walk unpacks,
// all images together, stays within kMaxImagesUnpacked (or `budget`): the walk
// stops, with a message, at the image that would pass it.
using input_limits::kMaxImagesUnpacked;
int EnumImages(ImageConsumer consumer, ImageFilter filter, const char* ext,
               uint64_t budget = kMaxImagesUnpacked);
// Every "tga" image to Services::model_package_loader.
int ScanModelImages();

// ---- Helpers ----------------------------------------------------------------

// True for an existing path (Windows or Linux form) that is not a folder.
bool FileExists(const char* path);

// Restores the state before the first read (tests).
void Reset();

}  // namespace TableInfo
