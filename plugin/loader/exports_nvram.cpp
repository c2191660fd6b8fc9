// The exported NVRAM family: plug-ins read and write the host's NVRAM
// variables by name, and the 64-bit scores while the table script uses them.
// Every function answers -1 for a name the host does not hold (nothing is
// written then), 0 when the value was read or written, and the host's failure
// (negative) otherwise.
#include <cstring>
#include <utility>

#include "JIX.h"
#include "elements/nv_ram.h"
#include "elements/score_store.h"
#include "core/export_guard.h"
#include "script/bridge/script_engine.h"

namespace {

// "nvScore" followed by exactly a number 1-4 (or 1-10 for high scores).
int ScoreNumber(const char* name, const char* prefix, int max) {
  // Returns 0 for "not such a name", so callers can use the result directly as a condition. With
  // max 4, "nvScore3" gives 3, while "nvScore", "nvScore0" and "nvScore10" give 0 and are handled
  // as ordinary variables.
  const std::size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0) return 0;
  const char* d = name + n;
  int v = 0;
  for (int k = 0; d[k]; ++k) {
    // A third character is refused even if it is a digit, so v stays below 100 and cannot
    // overflow.
    if (d[k] < '0' || d[k] > '9' || k >= 2) return 0;
    v = v * 10 + (d[k] - '0');
  }
  // The test of the first digit turns away padded forms: "nvScore01" would otherwise count as 1.
  return v >= 1 && v <= max && d[0] != '0' ? v : 0;
}

// Every success code becomes 0, also those other than S_OK; a failing HRESULT is negative as an
// int and passes through unchanged.
int Result(HRESULT hr) { return SUCCEEDED(hr) ? 0 : int(hr); }

// Shared by both text getters: a null index reads the plain variable, otherwise the element it
// points to. Null arguments answer -1 as well, the same as an unknown name.
int GetText(char* out, const char* name, const int* index) {
  if (!out || !name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  if (id == -1) return -1;
  std::string text;
  const HRESULT hr = index ? g_nvRAM->GetStrAt(&text, id, *index) : g_nvRAM->GetStr(&text, id);
  if (FAILED(hr)) return Result(hr);
  // The caller passes no buffer size, so the limit is fixed: at most 31 characters and the
  // terminator, which means out must have room for 32 bytes. A text of 40 characters is cut to its
  // first 31, and the result is still 0.
  const std::size_t n = text.size() < 31 ? text.size() : 31;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return 0;
}

// The counterpart of GetText, with the same meaning of a null index. The text is copied into a
// string of its own first, and that copy is moved into the host call.
int SetText(const char* value, const char* name, const int* index) {
  if (!value || !name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  if (id == -1) return -1;
  std::string text(value);
  return Result(index ? g_nvRAM->SetStrAt(std::move(text), id, *index) : g_nvRAM->SetStr(std::move(text), id));
}

// Whatever is thrown below (memory for a string, the host's object) stops
// here: the caller gets E_OUTOFMEMORY and the fault goes to JIX_debug.log.
template <typename F>
int Guarded(const char* function, F&& body) {
  // The fallback is cast to int because the guard has to return the same type as the body.
  // E_OUTOFMEMORY is negative, so callers see it as a failure like any other.
  return plugins::ExportGuard(function, int(E_OUTOFMEMORY), std::forward<F>(body));
}

int NvGetInt(int* out, const char* name) {
  if (!out || !name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  return id == -1 ? -1 : Result(g_nvRAM->GetInt(out, id));
}

int NvGetIntAtIdx(int* out, const char* name, int index) {
  if (!out || !name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  return id == -1 ? -1 : Result(g_nvRAM->GetIntAt(out, id, index));
}

int NvGetStr(char* out, const char* name) { return GetText(out, name, nullptr); }
int NvGetStrAtIdx(char* out, const char* name, int index) { return GetText(out, name, &index); }

int NvSetInt(int value, const char* name) {
  if (!name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  return id == -1 ? -1 : Result(g_nvRAM->SetInt(value, id));
}

int NvSetIntAtIdx(int value, const char* name, int index) {
  if (!name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  return id == -1 ? -1 : Result(g_nvRAM->SetIntAt(value, id, index));
}

int NvSetStr(const char* value, const char* name) { return SetText(value, name, nullptr); }
int NvSetStrAtIdx(const char* value, const char* name, int index) {
  return SetText(value, name, &index);
}

// Scores come from g_ScoreStore while ScorePatchActive is set, and every other name falls through
// to the host's 32-bit value. The host lookup comes first in both cases, so a score name the host
// does not hold answers -1 even with the store active.
int NvGetInt64(long long* out, const char* name) {
  if (!out || !name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  if (id == -1) return -1;
  if (ScorePatchActive) {
    if (const int d = ScoreNumber(name, "nvScore", 4)) return *out = g_ScoreStore.GetScore(d), 0;
    if (const int d = ScoreNumber(name, "nvHighScore", 10)) return *out = g_ScoreStore.GetHighScore(d), 0;
    if (std::strcmp(name, "nvSpecialHighScore") == 0) return *out = g_ScoreStore.GetSpecialHighScore(), 0;
  }
  // The host reads into an int of its own, which is then widened with its sign. On failure *out
  // keeps what the caller had in it.
  int v = 0;
  const HRESULT hr = g_nvRAM->GetInt(&v, id);
  if (SUCCEEDED(hr)) *out = v;
  return Result(hr);
}

// Here the number is a separate argument, so the score names must match exactly: "nvScore" with an
// index reaches the store, "nvScore2" goes to the host. The index is passed on as given.
int NvGetInt64AtIdx(long long* out, const char* name, int index) {
  if (!out || !name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  if (id == -1) return -1;
  if (ScorePatchActive) {
    if (std::strcmp(name, "nvScore") == 0) return *out = g_ScoreStore.GetScore(index), 0;
    if (std::strcmp(name, "nvHighScore") == 0) return *out = g_ScoreStore.GetHighScore(index), 0;
  }
  int v = 0;
  const HRESULT hr = g_nvRAM->GetIntAt(&v, id, index);
  if (SUCCEEDED(hr)) *out = v;
  return Result(hr);
}

// Mirrors NvGetInt64: the same names go to the same places, so a score written here is read back
// from the store at full width while ScorePatchActive stays set.
int NvSetInt64(long long value, const char* name) {
  if (!name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  if (id == -1) return -1;
  if (ScorePatchActive) {
    if (const int d = ScoreNumber(name, "nvScore", 4)) return g_ScoreStore.SetScore(d, value), 0;
    if (const int d = ScoreNumber(name, "nvHighScore", 10)) return g_ScoreStore.SetHighScore(d, true, value), 0;
    if (std::strcmp(name, "nvSpecialHighScore") == 0) return g_ScoreStore.SetSpecialHighScore(value), 0;
  }
  // The host's variable holds 32 bits, so just the low half is kept: 4294967301 (2^32 + 5) is
  // stored as 5, and 3000000000 reads back as -1294967296.
  return Result(g_nvRAM->SetInt(int(uint32_t(uint64_t(value))), id));
}

int NvSetInt64AtIdx(long long value, const char* name, int index) {
  if (!name) return -1;
  const DISPID id = g_nvRAM->FindIndex(name);
  if (id == -1) return -1;
  // The same exact-name rule as in NvGetInt64AtIdx; the two must accept the same names, or a
  // plug-in would write to one place and read from the other.
  if (ScorePatchActive) {
    if (std::strcmp(name, "nvScore") == 0) return g_ScoreStore.SetScore(index, value), 0;
    if (std::strcmp(name, "nvHighScore") == 0) return g_ScoreStore.SetHighScore(index, true, value), 0;
  }
  return Result(g_nvRAM->SetIntAt(int(uint32_t(uint64_t(value))), id, index));
}

}  // namespace

extern "C" {

JIX_API int JIX_nvGetInt(int* out, const char* name) {
  return Guarded("JIX_nvGetInt", [&] { return NvGetInt(out, name); });
}

JIX_API int JIX_nvGetIntAtIdx(int* out, const char* name, int index) {
  return Guarded("JIX_nvGetIntAtIdx", [&] { return NvGetIntAtIdx(out, name, index); });
}

JIX_API int JIX_nvGetStr(char* out, const char* name) {
  return Guarded("JIX_nvGetStr", [&] { return NvGetStr(out, name); });
}

JIX_API int JIX_nvGetStrAtIdx(char* out, const char* name, int index) {
  return Guarded("JIX_nvGetStrAtIdx", [&] { return NvGetStrAtIdx(out, name, index); });
}

JIX_API int JIX_nvSetInt(int value, const char* name) {
  return Guarded("JIX_nvSetInt", [&] { return NvSetInt(value, name); });
}

JIX_API int JIX_nvSetIntAtIdx(int value, const char* name, int index) {
  return Guarded("JIX_nvSetIntAtIdx", [&] { return NvSetIntAtIdx(value, name, index); });
}

JIX_API int JIX_nvSetStr(const char* value, const char* name) {
  return Guarded("JIX_nvSetStr", [&] { return NvSetStr(value, name); });
}

JIX_API int JIX_nvSetStrAtIdx(const char* value, const char* name, int index) {
  return Guarded("JIX_nvSetStrAtIdx", [&] { return NvSetStrAtIdx(value, name, index); });
}

JIX_API int JIX_nvGetInt64(long long* out, const char* name) {
  return Guarded("JIX_nvGetInt64", [&] { return NvGetInt64(out, name); });
}

JIX_API int JIX_nvGetInt64AtIdx(long long* out, const char* name, int index) {
  return Guarded("JIX_nvGetInt64AtIdx", [&] { return NvGetInt64AtIdx(out, name, index); });
}

JIX_API int JIX_nvSetInt64(long long value, const char* name) {
  return Guarded("JIX_nvSetInt64", [&] { return NvSetInt64(value, name); });
}

JIX_API int JIX_nvSetInt64AtIdx(long long value, const char* name, int index) {
  return Guarded("JIX_nvSetInt64AtIdx", [&] { return NvSetInt64AtIdx(value, name, index); });
}

}  // extern "C"
