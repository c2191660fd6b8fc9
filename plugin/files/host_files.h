// The host's files and resources as JIX serves them: the temporary table copy
// and the temporary files kept in memory behind pseudo-handles, the "!JIX"
// command channel, the storage wrappers, resource overrides and the editor
// fixes. The interceptions themselves are in routed_files.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

// Handles no real file takes.
inline const HANDLE kCommandFileHandle = reinterpret_cast<HANDLE>(uintptr_t(0x7FFFFFFE));
inline const HANDLE kMemoryTableHandle = reinterpret_cast<HANDLE>(uintptr_t(0x7FFFFFFD));
inline const HANDLE kMemoryTempHandle = reinterpret_cast<HANDLE>(uintptr_t(0x7FFFFFFB));

// Smallest block kept for the table copy, and the largest one kept after
// its last storage is released.
inline constexpr std::size_t kMemoryTableMinCapacity = 1048576;
inline constexpr std::size_t kMemoryTableKeepCapacity = 16777216;

// ---- the in-memory table copy ("\FPTMP$$$.fpm") ----
// The whole copy becomes `data`; false when the memory cannot be had.
bool SetMemoryTableFile(const void* data, std::size_t length);
bool ReserveMemoryTableFile(std::size_t length);
void ReleaseMemoryTableFile();
// The byte array storages of the copy are opened over (null before the host
// wrote one), the block's capacity and the length last written.
ILockBytes* MemoryTableLockBytes();
std::size_t MemoryTableCapacity();
std::size_t MemoryTableLength();

// ---- the in-memory temporary file ("\FPTMP$$$.xxx") ----
// One buffer shared by every such name: emptied by a write-open, rewound by
// a read-open.
void OpenMemoryTempFile(bool forWriting);
// Copies up to `size` bytes from the position on and advances; the count.
std::size_t ReadMemoryTempFile(void* buffer, std::size_t size);
// Appends at the end; false when the buffer cannot grow.
bool WriteMemoryTempFile(const void* data, std::size_t size);
std::size_t MemoryTempFileSize();
std::size_t MemoryTempFilePosition();

// ---- storage wrappers ----
// Opens the table copy as a storage (transacted, exclusive) over its bytes.
HRESULT OpenMemoryTableStorage(IStorage* priority, SNB exclude, DWORD reserved, IStorage** out);
// Wraps a storage the host opened; `memory` marks the table copy, whose
// memory is released with the wrapper. The wrapper takes over the reference.
IStorage* WrapStorage(IStorage* inner, bool memory);
// Wrappers alive now.
std::size_t LiveStorageWrappers();
std::size_t LiveStreamWrappers();

// ---- file names ----
// Ends with "\FPTMP$$$.fpm", any case, and is longer than 12 characters.
bool IsMemoryTableName(const char* name);
// The last 13 characters begin with "\FPTMP$$$." (any case).
bool IsMemoryTempName(const char* name);
// Ends with ".fpt" or ".FPT" (only those two spellings).
bool IsTableFileName(const char* name);

// The table path the host opened last (at most 260 characters).
extern char OpenedTablePath[MAX_PATH + 1];

// ---- command line and editor windows ----
// The host's command line, lower-cased with a blank appended, holds "/play".
bool IsPlayMode();
// A blank, the lower-cased command line and a blank joined hold `option`
// (given lower-case with its blanks, such as " /opengldbg ").
bool CommandLineHas(const char* option);
// EnumWindows callback: hides every top-level window whose class begins
// "future" (any case) and is not "FuturePinballOpenGL". Always continues.
BOOL CALLBACK HideEditorWindows(HWND window, LPARAM);

// ---- string conversions ----
std::string WStringToString(const std::wstring& text);  // each wide character's low byte
std::wstring StringToWString(const std::string& text);  // each byte widened
std::string WCharToString(const wchar_t* text);         // "NULLPTR" for null

// ---- resources ----
// What the last lookups in the host's executable found.
struct ResourceLookupState {
  int lastId = -1;                  // the id last asked for (integer ids)
  HRSRC lastFound = nullptr;        // the last handle found
  const uint8_t* packData = nullptr;  // the pack's item for it, or null
  DWORD packSize = 0;
  HRSRC vertexFix = nullptr;        // SHADERS 514, 522, 526
  HRSRC fragmentFix2 = nullptr;     // SHADERS 513
  HRSRC fragmentFix3 = nullptr;     // SHADERS 515
  HRSRC physicsXml = nullptr;       // the XML resource
  HGLOBAL lastFoundMemory = nullptr;
  HGLOBAL vertexFixMemory = nullptr;
  HGLOBAL fragmentFix2Memory = nullptr;
  HGLOBAL fragmentFix3Memory = nullptr;
  HGLOBAL physicsXmlMemory = nullptr;
};
extern ResourceLookupState ResourceLookup;

// The pack member a host resource is looked up under: "TYPE/id.TYPE" for a
// text type, "#n/id.#n" for an integer one.
std::string PackMemberName(LPCSTR type, LPCSTR id);

// The name-stripped physics XML as handed to the host: a copy in one buffer
// that the next call refills, zero-padded so that it stays readable for the
// size the host was told before the names were stripped.
const char* PaddedXmlCopy(const char* text, std::size_t reportedSize);

// The GLSL fixes JIX carries as "TEXT" resources.
enum class ShaderFix { kVertex, kFragment2, kFragment3 };
// JIX's own text of a fix and its size; null when it is missing.
const char* ShaderFixText(ShaderFix fix, DWORD* size);

// Resets every piece of state above (tests, and the next load).
void ResetHostFileState();
void ResetDialogState();

// ---- textures the host creates from its bitmap resources ----
// The renderer reads these: the ball bitmaps' textures (-1 until made), the
// logo bitmaps' textures, the last texture made alone, and the alpha class of
// every texture (0 opaque, 1 some alpha, 2 fully transparent).
extern int BallBitmapTextures[3];
extern int HostBitmapTexture333;
extern int HostBitmapTexture378;
extern int LastSingleTexture;
extern int PendingBallTextureSlot;  // set by a ball bitmap lookup, -1 none
extern int PendingHostBitmap;       // 333 or 378, 0 none
extern std::vector<int> TextureAlphaClassList;
// Grows the list, 16 entries at a time, until it holds index `id`.
void GrowTextureAlphaClassList(unsigned id);
// The alpha class an upload gives a texture whose class is `current`.
// `pixels` is read only for GL_RGBA uploads, width x height pixels.
int TextureAlphaClass(int current, int width, int height, unsigned format, unsigned type, const void* pixels);
