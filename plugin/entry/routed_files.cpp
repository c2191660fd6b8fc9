// The host's file, resource and dialog calls, and the GL calls attached with
// them. All but the plain file reads and writes and the dialogs count their
// nesting depth and leave breadcrumb 1. Anything not changed here goes to the
// saved entry point.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "entry/dllmain.h"
#include "files/fpt_file_reader/table_info.h"
#include "hub/frame_hub.h"
#include "files/host_files.h"
#include "hub/hub_steps.h"
#include "hud/keys.h"
#include "core/interceptions.h"
#include "loader/view_glue.h"
#include "core/gl_state_cache.h"
#include "tracking/anim_seq.h"
#include "tracking/camera_control.h"
#include "tracking/view.h"
#include "render/router/renderer_steps.h"
#include "core/shader_loader.h"

decltype(&CreateFileW) Real_CreateFileW = CreateFileW;
decltype(&FindResourceA) Real_FindResourceA = FindResourceA;
decltype(&LoadResource) Real_LoadResource = LoadResource;
decltype(&LockResource) Real_LockResource = LockResource;
decltype(&SizeofResource) Real_SizeofResource = SizeofResource;
decltype(&glTranslated) Real_glTranslated = glTranslated;
decltype(&glTranslatef) Real_glTranslatef = glTranslatef;
decltype(&glScalef) Real_glScalef = glScalef;
decltype(&glLightfv) Real_glLightfv = glLightfv;
decltype(&glOrtho) Real_glOrtho = glOrtho;
decltype(&glGenTextures) Real_glGenTextures = glGenTextures;
decltype(&glDeleteTextures) Real_glDeleteTextures = glDeleteTextures;
decltype(&ShowWindow) Real_ShowWindow = ShowWindow;
decltype(&glTexImage2D) Real_glTexImage2D = glTexImage2D;
decltype(&glFrustum) Real_glFrustum = glFrustum;
decltype(&GetDlgItem) Real_GetDlgItem = GetDlgItem;
decltype(&SendMessageA) Real_SendMessageA = SendMessageA;
decltype(&ChooseColorA) Real_ChooseColorA = ChooseColorA;
decltype(&ReadFile) Real_ReadFile = ReadFile;
decltype(&CloseHandle) Real_CloseHandle = CloseHandle;
decltype(&GetFileSize) Real_GetFileSize = GetFileSize;
decltype(&CreateFileA) Real_CreateFileA = CreateFileA;
decltype(&StgOpenStorage) Real_StgOpenStorage = StgOpenStorage;
decltype(&DeleteFileA) Real_DeleteFileA = DeleteFileA;
decltype(&WriteFile) Real_WriteFile = WriteFile;
decltype(&GetOpenFileNameA) Real_GetOpenFileNameA = GetOpenFileNameA;

#define TAG(FUNC) JIX_TAG("JIX", FUNC)

// ---- files and storage ----

namespace {

// Set while a table file the host opens is being examined: the reader's own
// opens pass straight through.
bool g_examiningTable = false;
bool g_examiningWideTable = false;

bool IsPseudoHandle(HANDLE h) { return h == kCommandFileHandle || h == kMemoryTableHandle || h == kMemoryTempHandle; }

// The host opened a table: remember it, hide the editor in play mode and read it.
void ExamineTable(const char* name) {
  g_examiningTable = true;
  std::snprintf(OpenedTablePath, sizeof OpenedTablePath, "%s", name);
  if (IsPlayMode()) EnumWindows(HideEditorWindows, 0);
  TableInfo::ReadInfo(OpenedTablePath);
  g_examiningTable = false;
}

}  // namespace

HANDLE WINAPI Routed_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  InterceptionScope scope(TAG("Routed_CreateFileA"));
  if (IsMemoryTableName(name)) return kMemoryTableHandle;
  if (name && !g_examiningTable && !TableInfo::OpeningTable) {
    if (IsMemoryTempName(name) && (access == GENERIC_WRITE || access == GENERIC_READ)) {
      OpenMemoryTempFile(access == GENERIC_WRITE);
      return kMemoryTempHandle;
    }
    if (std::strncmp(name, "!JIX", 4) == 0) {
      RE::ParseModelCommand(name + 4);
      return kCommandFileHandle;
    }
    if (IsTableFileName(name)) ExamineTable(name);
  }
  return Real_CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

HANDLE WINAPI Routed_CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (!name || TableInfo::OpeningTable || g_examiningWideTable || g_examiningTable)
    return Real_CreateFileW(name, access, share, security, disposition, flags, templateFile);
  // Each wide character's low byte, bounded like a Windows path.
  std::string narrow = WStringToString(std::wstring(name, wcsnlen(name, 32767)));
  if (narrow.compare(0, 4, "!JIX") == 0) {
    RE::ParseModelCommand(narrow.c_str() + 4);
    return kCommandFileHandle;
  }
  if (IsTableFileName(narrow.c_str()) && (share & FILE_SHARE_READ)) {
    g_examiningWideTable = true;
    ExamineTable(narrow.c_str());
    g_examiningWideTable = false;
  }
  return Real_CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI Routed_ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  if (file == kMemoryTempHandle) {
    const std::size_t n = buffer ? ReadMemoryTempFile(buffer, size) : 0;
    if (read) *read = DWORD(n);
    return TRUE;
  }
  // The command file reads as empty; the table copy is read as a storage
  // only, so a plain read of it finds nothing either.
  if (file == kCommandFileHandle) return TRUE;
  if (file == kMemoryTableHandle) {
    if (read) *read = 0;
    return TRUE;
  }
  return Real_ReadFile(file, buffer, size, read, overlapped);
}

BOOL WINAPI Routed_WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (file == kMemoryTableHandle) {
    // The host writes the whole copy in one call.
    if (!SetMemoryTableFile(data, size)) {
      if (written) *written = 0;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  } else if (file == kMemoryTempHandle) {
    if (!WriteMemoryTempFile(data, size)) {
      if (written) *written = 0;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  } else if (file != kCommandFileHandle) {
    return Real_WriteFile(file, data, size, written, overlapped);
  }
  if (written) *written = size;
  return TRUE;
}

DWORD WINAPI Routed_GetFileSize(HANDLE file, LPDWORD high) {
  if (file == kCommandFileHandle) {
    if (high) *high = 0;
    return 0;
  }
  if (file == kMemoryTempHandle) return DWORD(MemoryTempFileSize());
  if (file == kMemoryTableHandle) {
    if (high) *high = 0;
    return DWORD(MemoryTableLength());
  }
  return Real_GetFileSize(file, high);
}

BOOL WINAPI Routed_CloseHandle(HANDLE object) {
  if (IsPseudoHandle(object)) return TRUE;
  return Real_CloseHandle(object);
}

BOOL WINAPI Routed_DeleteFileA(LPCSTR name) {
  InterceptionScope scope(TAG("Routed_DeleteFileA"));
  if (IsMemoryTableName(name) || IsMemoryTempName(name)) return TRUE;
  return Real_DeleteFileA(name);
}

HRESULT Routed_StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                              IStorage** storage) {
  InterceptionScope scope(TAG("Routed_StgOpenStorage"));
  const bool memory = name && IsMemoryTableName(WCharToString(name).c_str());
  const HRESULT hr = memory ? OpenMemoryTableStorage(priority, exclude, reserved, storage)
                            : Real_StgOpenStorage(name, priority, mode, exclude, reserved, storage);
  if (SUCCEEDED(hr) && storage && *storage) *storage = WrapStorage(*storage, memory);
  return hr;
}

// ---- resources ----

ResourceLookupState ResourceLookup;
int BallBitmapTextures[3] = {-1, -1, -1};
int HostBitmapTexture333 = -1;
int HostBitmapTexture378 = -1;
int LastSingleTexture = -1;
int PendingBallTextureSlot = -1;
int PendingHostBitmap = 0;

// JIX's own texts that replace three of the host's shaders (they share a
// module with the renderer's, which LoadPluginResource reads).
JIX_EMBEDDED_RESOURCES(JixTextResources, "TEXT")

namespace {

bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

bool IsType(LPCSTR type, const char* name) { return type && !IS_INTRESOURCE(type) && SameNoCase(type, name); }

// The module that holds JIX's "TEXT" resources.
HMODULE TextResourceModule() {
  static HMODULE module = [] {
    HMODULE m = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&JixTextResources), &m);
    return m;
  }();
  return module;
}

// The physics XML the table gives, in its order: the script's comment
// blocks, the pack, the table's XML file. Null when it gives none. `reload`
// refreshes the file's text first.
const char* TablePhysicsXml(std::size_t* size, bool reload) {
  const ResourceLookupState& r = ResourceLookup;
  if (!TableInfo::ScriptXml.empty()) {
    *size = TableInfo::ScriptXml.size();
    return TableInfo::ScriptXml.c_str();
  }
  if (r.lastFound == r.physicsXml && r.packData) {
    *size = r.packSize;
    return reinterpret_cast<const char*>(r.packData);
  }
  if (!TableInfo::XmlText.empty()) {
    if (reload) TableInfo::ReloadXml(2);
    *size = TableInfo::XmlText.size();
    return TableInfo::XmlText.c_str();
  }
  return nullptr;
}

// The host is told this size for its XML resource; the text handed out is
// readable at least that far.
std::vector<char> g_strippedXml;

}  // namespace

const char* PaddedXmlCopy(const char* text, std::size_t reportedSize) {
  const std::size_t length = text ? std::strlen(text) : 0;
  g_strippedXml.assign(std::max(length, reportedSize) + 1, 0);
  if (length) std::memcpy(g_strippedXml.data(), text, length);
  return g_strippedXml.data();
}

std::string PackMemberName(LPCSTR type, LPCSTR id) {
  char typeText[16], idText[16];
  const char* t = type;
  const char* i = id;
  if (!type) t = "";
  else if (IS_INTRESOURCE(type)) {
    std::snprintf(typeText, sizeof typeText, "#%u", unsigned(reinterpret_cast<ULONG_PTR>(type)));
    t = typeText;
  }
  if (!id) i = "";
  else if (IS_INTRESOURCE(id)) {
    std::snprintf(idText, sizeof idText, "%u", unsigned(reinterpret_cast<ULONG_PTR>(id)));
    i = idText;
  }
  return std::string(t) + "/" + i + "." + t;
}

const char* ShaderFixText(ShaderFix fix, DWORD* size) {
  static const char* const kNames[] = {"vsFp_Fix", "fsFp_Fix2", "fsFp_Fix3"};
  const HMODULE module = TextResourceModule();
  if (size) *size = 0;
  // JIX's own lookup: straight to the saved entries, so it leaves the host's
  // lookup state alone.
  const HRSRC found = module ? Real_FindResourceA(module, kNames[int(fix)], "TEXT") : nullptr;
  return static_cast<const char*>(LoadPluginResource(size, found));
}

void ResetHostFileState() {
  ResourceLookup = ResourceLookupState{};
  for (int& t : BallBitmapTextures) t = -1;
  HostBitmapTexture333 = HostBitmapTexture378 = LastSingleTexture = -1;
  PendingBallTextureSlot = -1;
  PendingHostBitmap = 0;
  TextureAlphaClassList.clear();
  OpenedTablePath[0] = 0;
  g_strippedXml.clear();
  ResetDialogState();
}

HRSRC WINAPI Routed_FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  InterceptionScope scope(TAG("Routed_FindResourceA"));
  ResourceLookupState& r = ResourceLookup;
  const int id = name && IS_INTRESOURCE(name) ? int(reinterpret_cast<ULONG_PTR>(name)) : -1;
  r.lastId = id;
  PendingBallTextureSlot = id == 269 ? 0 : id == 334 ? 1 : id == 452 ? 2 : -1;
  PendingHostBitmap = id == 333 || id == 378 ? id : 0;

  const HRSRC found = Real_FindResourceA(module, name, type);
  if (!module && name && type) {
    // Integer types are named "#n", never read as text.
    const std::string member = PackMemberName(type, name);
    r.packData = TableInfo::FindPackResource(member.c_str());
    r.packSize = r.packData ? DWORD(TableInfo::PackMemberSize) : 0;
    r.lastFound = found;
    if (IsType(type, "SHADERS")) {
      if (id == 514 || id == 522 || id == 526) r.vertexFix = found;
      else if (id == 513) r.fragmentFix2 = found;
      else if (id == 515) r.fragmentFix3 = found;
    } else if (IsType(type, "XML")) {
      r.physicsXml = found;
    }
  }
  return found;
}

HGLOBAL WINAPI Routed_LoadResource(HMODULE module, HRSRC resource) {
  InterceptionScope scope(TAG("Routed_LoadResource"));
  const HGLOBAL memory = Real_LoadResource(module, resource);
  ResourceLookupState& r = ResourceLookup;
  if (!module && resource) {
    if (resource == r.lastFound) r.lastFoundMemory = memory;
    if (resource == r.physicsXml) r.physicsXmlMemory = memory;
    if (resource == r.vertexFix) r.vertexFixMemory = memory;
    if (resource == r.fragmentFix2) r.fragmentFix2Memory = memory;
    if (resource == r.fragmentFix3) r.fragmentFix3Memory = memory;
  }
  return memory;
}

LPVOID WINAPI Routed_LockResource(HGLOBAL data) {
  InterceptionScope scope(TAG("Routed_LockResource"));
  const ResourceLookupState& r = ResourceLookup;
  if (!data) return Real_LockResource(data);
  const bool xml = data == r.physicsXmlMemory;
  const char* text = nullptr;
  std::size_t size = 0;
  if (xml) {
    // The table's XML ahead of the pack item only when it is the script's.
    text = TablePhysicsXml(&size, true);
  } else if (data == r.lastFoundMemory && r.packData) {
    return const_cast<uint8_t*>(r.packData);
  } else if (data == r.vertexFixMemory || data == r.fragmentFix2Memory || data == r.fragmentFix3Memory) {
    const ShaderFix fix = data == r.vertexFixMemory      ? ShaderFix::kVertex
                          : data == r.fragmentFix2Memory ? ShaderFix::kFragment2
                                                         : ShaderFix::kFragment3;
    if (const char* own = ShaderFixText(fix, nullptr)) return const_cast<char*>(own);
  }
  if (!text) {
    text = static_cast<const char*>(Real_LockResource(data));
    if (!text) return nullptr;
    if (xml) size = Real_SizeofResource(nullptr, r.physicsXml);
  }
  if (!xml) return const_cast<char*>(text);

  const char* stripped = StripPhysicsXmlNames(text);
  if (stripped && stripped != text) text = PaddedXmlCopy(stripped, size);
  LoadPhysicsXml(text, 1);
  return const_cast<char*>(text);
}

DWORD WINAPI Routed_SizeofResource(HMODULE module, HRSRC resource) {
  InterceptionScope scope(TAG("Routed_SizeofResource"));
  const ResourceLookupState& r = ResourceLookup;
  if (!module && resource) {
    std::size_t size = 0;
    if (resource == r.physicsXml && TablePhysicsXml(&size, false)) return DWORD(size);
    if (resource == r.lastFound && r.packData) return r.packSize;
    DWORD own = 0;
    if (resource == r.vertexFix && ShaderFixText(ShaderFix::kVertex, &own)) return own;
    if (resource == r.fragmentFix2 && ShaderFixText(ShaderFix::kFragment2, &own)) return own;
    if (resource == r.fragmentFix3 && ShaderFixText(ShaderFix::kFragment3, &own)) return own;
  }
  return Real_SizeofResource(module, resource);
}

// ---- dialogs and windows ----

namespace {

HWND g_colourControl = nullptr;  // the editor's control 368
COLORREF g_lastColour = 0;
bool g_firstShowSeen = false;

// The editor's image filter, and the same list with GIF images added.
constexpr char kImageFilter[] =
    "All Image Files\0*.bmp;*.jpg;*.tga;\0"
    "Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0"
    "Jpeg (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
    "TrueVision Targa (*.tga)\0*.tga\0";
constexpr char kImageFilterWithGif[] =
    "All Image Files\0*.bmp;*.jpg;*.tga;*.gif;\0"
    "Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0"
    "Jpeg (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
    "TrueVision Targa (*.tga)\0*.tga\0"
    "GIFs (*.gif)\0*.gif\0";

// The filter matches byte for byte, up to and with its closing pair of zeros.
// Byte by byte: the first difference stops the walk, at the latest at the
// end of the caller's own list (the expected list has no empty text before
// its end).
bool IsEditorImageFilter(const char* filter) {
  if (!filter) return false;
  for (std::size_t i = 0; i < sizeof kImageFilter; ++i)
    if (filter[i] != kImageFilter[i]) return false;
  return true;
}

}  // namespace

// Forgets the editor dialogs' state (tests).
void ResetDialogState() {
  g_colourControl = nullptr;
  g_lastColour = 0;
  g_firstShowSeen = false;
}

HWND WINAPI Routed_GetDlgItem(HWND dialog, int id) {
  InterceptionScope scope(TAG("Routed_GetDlgItem"));
  const HWND control = Real_GetDlgItem(dialog, id);
  if (id == 368) g_colourControl = control;
  return control;
}

BOOL WINAPI Routed_ChooseColorA(LPCHOOSECOLORA info) {
  const BOOL chosen = Real_ChooseColorA(info);
  if (chosen && info) g_lastColour = info->rgbResult;
  return chosen;
}

LRESULT WINAPI Routed_SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = Real_SendMessageA(window, message, wParam, lParam);
  if (window && window == g_colourControl) {
    // The editor reads the control's colour back as the result of WM_GETTEXT.
    if (message == WM_GETTEXT) return LRESULT(g_lastColour);
    if (message == 0x467) g_lastColour = COLORREF(lParam);
  }
  return result;
}

BOOL WINAPI Routed_GetOpenFileNameA(LPOPENFILENAMEA info) {
  if (!info || !IsEditorImageFilter(info->lpstrFilter)) return Real_GetOpenFileNameA(info);
  const LPCSTR own = info->lpstrFilter;
  info->lpstrFilter = kImageFilterWithGif;
  const BOOL result = Real_GetOpenFileNameA(info);
  info->lpstrFilter = own;
  return result;
}

BOOL WINAPI Routed_ShowWindow(HWND window, int command) {
  InterceptionScope scope(TAG("Routed_ShowWindow"));
  if (command == SW_SHOW && !g_firstShowSeen) {
    g_firstShowSeen = true;
    if (IsPlayMode()) command = SW_HIDE;
  }
  return Real_ShowWindow(window, command);
}

// ---- OpenGL calls attached with these ----

std::vector<int> TextureAlphaClassList;

void GrowTextureAlphaClassList(unsigned id) {
  if (id < TextureAlphaClassList.size()) return;
  std::size_t size = TextureAlphaClassList.size();
  while (size <= id) size += 16;
  TextureAlphaClassList.resize(size, 0);
}

namespace {

// Largest and smallest alpha of `count` pixels of four components.
template <typename T>
void AlphaRange(const T* pixels, std::size_t count, unsigned* largest, unsigned* smallest) {
  unsigned hi = 0, lo = ~0u;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned a = pixels[i * 4 + 3];
    hi = std::max(hi, a);
    lo = std::min(lo, a);
  }
  *largest = hi;
  *smallest = count ? lo : hi;
}

}  // namespace

int TextureAlphaClass(int current, int width, int height, unsigned format, unsigned type, const void* pixels) {
  if (width == 128 && height == 32 && format != GL_RGB) return 1;  // the host's display pictures
  if (format == GL_RGB) return 0;
  if (format != GL_RGBA) return current;
  if (!pixels || (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT) || width <= 0 || height <= 0) return 1;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  unsigned largest = 0, smallest = 0;
  unsigned opaque = 0;
  if (type == GL_UNSIGNED_SHORT) {
    AlphaRange(static_cast<const uint16_t*>(pixels), count, &largest, &smallest);
    opaque = 65535;
  } else {
    AlphaRange(static_cast<const uint8_t*>(pixels), count, &largest, &smallest);
    opaque = 255;
  }
  if (largest == 0 && current == 0) return 2;
  if (type == GL_UNSIGNED_BYTE) return 1;
  if (smallest < opaque) return 1;
  // Opaque 16-bit pixels keep the class, except that a texture holding them
  // is no longer all clear: ids come back with each context, and a stale 2
  // would hide the texture from the router.
  return current == 2 ? 1 : current;
}

void APIENTRY Routed_glGenTextures(GLsizei n, GLuint* textures) {
  InterceptionScope scope(TAG("Routed_glGenTextures"));
  Real_glGenTextures(n, textures);
  if (n != 1 || !textures) {
    LastSingleTexture = -1;
    return;
  }
  RE::RecordTextureName(textures);
  LastSingleTexture = int(*textures);
  if (PendingBallTextureSlot >= 0 && PendingBallTextureSlot < 3) {
    BallBitmapTextures[PendingBallTextureSlot] = int(*textures);
    PendingBallTextureSlot = -1;
  }
  if (PendingHostBitmap == 333) HostBitmapTexture333 = int(*textures);
  if (PendingHostBitmap == 378) HostBitmapTexture378 = int(*textures);
  PendingHostBitmap = 0;
}

void APIENTRY Routed_glDeleteTextures(GLsizei n, const GLuint* textures) {
  InterceptionScope scope(TAG("Routed_glDeleteTextures"));
  Real_glDeleteTextures(n, textures);
}

void APIENTRY Routed_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                  GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  InterceptionScope scope(TAG("Routed_glTexImage2D"));
  const GLuint bound = RE::LastBoundTexture();
  if (bound && RE::HasTextureName(bound)) {
    // Pixels behind a bound unpack buffer are an offset, not memory to read.
    GLint unpackBuffer = 0;
    if (format == GL_RGBA && pixels) glGetIntegerv(0x88EF /* GL_PIXEL_UNPACK_BUFFER_BINDING */, &unpackBuffer);
    GrowTextureAlphaClassList(bound);
    int& alpha = TextureAlphaClassList[bound];
    alpha = TextureAlphaClass(alpha, width, height, format, type, unpackBuffer ? nullptr : pixels);
  }
  Real_glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

void APIENTRY Routed_glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                               GLdouble farVal) {
  InterceptionScope scope(TAG("Routed_glFrustum"));
  SyncViewConfig();
  if (view::Cfg.forceArcadeMode != 0) return;  // JIX's arcade view owns the projection
  Real_glFrustum(left, right, bottom, top, nearVal, farVal);
}

void APIENTRY Routed_glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
  InterceptionScope scope(TAG("Routed_glLightfv"));
  ViewCallScope viewScope;
  if (view::OnLightPosition(light, pname, params)) Real_glLightfv(light, pname, params);
}

decltype(&GetKeyState) Real_GetKeyState = GetKeyState;

SHORT WINAPI Routed_GetKeyState(int vk) {
  InterceptionScope scope(TAG("Routed_GetKeyState"));
  const SHORT real = Real_GetKeyState(vk);
  // Only the host's own reads are answered for the open menu.
  return DetourDepth == 1 ? KeyStateForHost(vk, real) : real;
}

void APIENTRY Routed_glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  InterceptionScope scope(TAG("Routed_glTranslatef"));
  ViewCallScope viewScope;
  RE::OnHostTranslate(x, y, z);
  if (view::OnTranslatef(x, y, z)) Real_glTranslatef(x, y, z);
}

void APIENTRY Routed_glTranslated(GLdouble x, GLdouble y, GLdouble z) {
  InterceptionScope scope(TAG("Routed_glTranslated"));
  ViewCallScope viewScope;
  if (GlStateCache::InModelview()) GlStateCache::Translate(x, y, z);
  if (view::OnTranslated(x, y, z)) Real_glTranslated(x, y, z);
}

void APIENTRY Routed_glScalef(GLfloat x, GLfloat y, GLfloat z) {
  InterceptionScope scope(TAG("Routed_glScalef"));
  ViewCallScope viewScope;
  view::ResetScaleMarker();
  RE::OnHostScale();
  if (GlStateCache::InModelview()) GlStateCache::Scale(x, y, z);
  if (view::OnScalef(x, y, z)) Real_glScalef(x, y, z);
}

void APIENTRY Routed_glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                             GLdouble farVal) {
  InterceptionScope scope(TAG("Routed_glOrtho"));
  RE::AdvanceOrthoPassMarker();
  RE::ContextChanged();
  SyncViewConfig();
  view::OnHostOrtho(left, right, bottom, top);
  // With head tracking the view puts depth on both sides of the screen plane.
  if (view::Cfg.trackingMode >= 1 && farVal > 100.0 && nearVal == 1.0) nearVal = -farVal;
  Real_glOrtho(left, right, bottom, top, nearVal, farVal);
  // The host's flat overlay pass announces itself with a -1..1 depth range.
  const bool overlayBox = hub::CurrentWindowKind != hub::kSecondWindow && nearVal == -1.0 && farVal == 1.0;
  view::OverlayPassState = overlayBox && view::OverlayPassState == 4 ? 5 : 0;
}
