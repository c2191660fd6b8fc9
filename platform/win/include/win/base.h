// Basic Windows types with the widths the Windows ABI gives them:
// `long` and DWORD are 32 bits here, whatever the Linux ABI says.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cwchar>

#ifndef WINAPI
#define WINAPI
#ifndef APIENTRY  // <GL/gl.h> may have defined it, to the same nothing
#define APIENTRY
#endif
#define CALLBACK
#define STDMETHODCALLTYPE
// This whole group depends on WINAPI being undefined: code that defines WINAPI first must also
// supply CALLBACK, STDMETHODCALLTYPE and STDAPI.
#define STDAPI extern "C" HRESULT
#endif

// Keeps the symbol visible when a library is built with hidden visibility, and unmangled so it can
// be looked up by its plain name; such functions cannot be overloaded.
#define WIN_EXPORT extern "C" __attribute__((visibility("default")))

// An integer, not bool: any nonzero value counts as true, so a result of 2 is true yet differs
// from TRUE.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef float FLOAT;
typedef char CHAR;
// wchar_t is normally 4 bytes on Linux, so size buffers with sizeof(WCHAR) and convert 16-bit text
// from files instead of casting it.
typedef wchar_t WCHAR;
typedef wchar_t OLECHAR;
typedef unsigned char UCHAR;
// From here to LPARAM the integers are as wide as a pointer; passing an address through LONG or
// DWORD would cut it on a 64-bit build.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t SIZE_T;
typedef intptr_t SSIZE_T;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG HRESULT;
typedef WORD ATOM;

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef int* LPINT;
typedef WORD* LPWORD;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
// Gives each handle its own pointer type, so passing an HDC where an HWND is expected fails to
// compile.
#define WIN_DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__* name
WIN_DECLARE_HANDLE(HWND);
WIN_DECLARE_HANDLE(HINSTANCE);
WIN_DECLARE_HANDLE(HDC);
WIN_DECLARE_HANDLE(HGLRC);
WIN_DECLARE_HANDLE(HMENU);
WIN_DECLARE_HANDLE(HKEY);
WIN_DECLARE_HANDLE(HRSRC);
WIN_DECLARE_HANDLE(HICON);
WIN_DECLARE_HANDLE(HBRUSH);
WIN_DECLARE_HANDLE(HCURSOR);
WIN_DECLARE_HANDLE(HFONT);
WIN_DECLARE_HANDLE(HBITMAP);
WIN_DECLARE_HANDLE(HGDIOBJ_);
typedef HINSTANCE HMODULE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
// Being void*, it accepts an HFONT, HBRUSH or HBITMAP without a cast; going back to the specific
// type needs one in C++.
typedef void* HGDIOBJ;
typedef DWORD COLORREF;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define MAX_PATH 260
// All bits set, not null, so a null check does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define MAKEWORD(a, b) ((WORD)(((BYTE)((a) & 0xff)) | ((WORD)((BYTE)((b) & 0xff))) << 8))
// The high half is widened to DWORD before the shift, which keeps 0xFFFF << 16 out of signed
// overflow. MAKELONG(1, 0xFFFF) is 0xFFFF0001, or -65535 as a LONG.
#define MAKELONG(a, b) ((LONG)(((WORD)((a) & 0xffff)) | ((DWORD)((WORD)((b) & 0xffff))) << 16))
// The result is unsigned: LOWORD(-5) is 65531, so cast it to SHORT where a signed coordinate is
// packed.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// Red takes the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211, the reverse of the usual RRGGBB
// notation.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

typedef struct tagRECT { LONG left, top, right, bottom; } RECT, *LPRECT;
typedef struct tagPOINT { LONG x, y; } POINT, *LPPOINT;
typedef struct tagSIZE { LONG cx, cy; } SIZE, *LPSIZE;

typedef union _LARGE_INTEGER {
  // Low half first, which matches QuadPart on a little-endian machine: 0x100000002 reads as
  // HighPart 1 and LowPart 2.
  struct { DWORD LowPart; LONG HighPart; } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
  struct { DWORD LowPart; DWORD HighPart; } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
// Aligned only to 4 bytes, so combine the halves through ULARGE_INTEGER instead of casting the
// address to a 64-bit pointer.
typedef struct _FILETIME { DWORD dwLowDateTime, dwHighDateTime; } FILETIME, *LPFILETIME;

// Error codes (GetLastError and Detours results).
#define NO_ERROR 0L
#define ERROR_SUCCESS 0L
// These codes are positive, so SUCCEEDED would accept them as they stand; convert with
// HRESULT_FROM_WIN32 before returning one as an HRESULT.
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_BLOCK 9L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_INVALID_OPERATION 4317L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// HRESULTs.
#define S_OK ((HRESULT)0)
// A success code although nonzero: SUCCEEDED(S_FALSE) holds, while a comparison with S_OK does
// not.
#define S_FALSE ((HRESULT)1)
// Where long is 64 bits the bare literal is positive; the cast to 32 bits sets the sign that
// FAILED tests and lets it equal a returned HRESULT.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_HANDLE ((HRESULT)0x80070006L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// Zero and values already negative pass through. Otherwise the low 16 bits get facility 7 and the
// failure bit: 5 becomes 0x80070005, which is E_ACCESSDENIED. The argument is evaluated more than
// once, so pass a stored value.
#define HRESULT_FROM_WIN32(x) ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (7 << 16) | 0x80000000)))

// GUIDs and the root COM interface: structured storage and automation both build on them.
typedef struct _GUID {
  // The first three fields are integers, so on a little-endian machine their bytes in memory run
  // opposite to the text form; Data4 keeps text order.
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
// IID and CLSID are the same type as GUID, so overloads cannot tell them apart and a swapped pair
// of arguments still compiles.
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;
inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))
#define IsEqualCLSID(a, b) ((a) == (b))

struct IUnknown {
  // These three methods fill the first vtable slots of every interface derived from this one, so
  // their order must not change. A successful query hands out a reference that the caller must
  // Release.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
  // No virtual destructor: the vtable keeps the COM layout, objects free themselves in Release.
};
typedef IUnknown* LPUNKNOWN;
extern "C" const IID IID_IUnknown;
extern "C" const IID IID_NULL;
