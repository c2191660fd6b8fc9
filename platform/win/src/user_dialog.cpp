// The common file and colour dialogs. Nothing is shown: each call takes the
// next scripted answer, and what the caller passed is kept for inspection.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>

#include "detours.h"
#include "user_state.h"

namespace win::user {
namespace {

// A filter list is pairs of NUL-ended texts closed by an empty text; one that
// never closes is read this far and no further.
constexpr std::size_t kFilterLimit = 64 * 1024;
// The size of the structure before the members added later, which old callers leave out.
constexpr DWORD kOpenFileNameMinSize = offsetof(OPENFILENAMEA, pvReserved);

struct Dialogs {
  std::mutex lock;
  std::deque<std::optional<std::string>> file_answers;
  std::deque<std::optional<COLORREF>> colour_answers;
  OpenFileNameCall last_open;
  ChooseColorCall last_colour;
};

Dialogs& D() {
  static Dialogs* d = new Dialogs;  // outlives static teardown
  return *d;
}

thread_local DWORD last_error = 0;

std::string FilterBytes(LPCSTR filter) {
  std::size_t n = 0;
  while (n + 1 < kFilterLimit && !(filter[n] == '\0' && filter[n + 1] == '\0')) ++n;
  return std::string(filter, n + 2 <= kFilterLimit ? n + 2 : n + 1);
}

// Copies `text` into a caller's buffer of `capacity` bytes, cut to fit.
void CopyCut(const std::string& text, LPSTR out, DWORD capacity) {
  if (!out || capacity == 0) return;
  std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

void ResetDialogs() {
  Dialogs& d = D();
  std::lock_guard g(d.lock);
  d.file_answers.clear();
  d.colour_answers.clear();
  d.last_open = OpenFileNameCall{};
  d.last_colour = ChooseColorCall{};
}

}  // namespace win::user

using namespace win::user;

DETOUR_HOOKABLE(BOOL, GetOpenFileNameA, (LPOPENFILENAMEA ofn), (ofn)) {
  if (!ofn || ofn->lStructSize < kOpenFileNameMinSize) {
    last_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  std::optional<std::string> answer;
  {
    Dialogs& d = D();
    std::lock_guard g(d.lock);
    win::OpenFileNameCall& rec = d.last_open;
    ++rec.calls;
    rec.has_filter = ofn->lpstrFilter != nullptr;
    rec.filter = ofn->lpstrFilter ? FilterBytes(ofn->lpstrFilter) : std::string();
    rec.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
    rec.initial_dir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
    rec.flags = ofn->Flags;
    rec.owner = ofn->hwndOwner;
    if (!d.file_answers.empty()) {
      answer = std::move(d.file_answers.front());
      d.file_answers.pop_front();
    }
  }
  if (!answer) {
    last_error = 0;  // the user cancelled
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    last_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  const std::string& path = *answer;
  if (path.size() + 1 > ofn->nMaxFile) {
    // Windows puts the size it needs in the buffer's first two bytes.
    if (ofn->nMaxFile >= 2) {
      WORD need = static_cast<WORD>(std::min<std::size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &need, sizeof need);
    }
    last_error = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  const std::size_t ext = dot == std::string::npos || dot < name ? path.size() : dot + 1;
  ofn->nFileOffset = static_cast<WORD>(std::min<std::size_t>(name, 0xFFFF));
  ofn->nFileExtension = static_cast<WORD>(std::min<std::size_t>(ext, 0xFFFF));
  CopyCut(path.substr(name), ofn->lpstrFileTitle, ofn->nMaxFileTitle);
  last_error = 0;
  return TRUE;
}

DETOUR_HOOKABLE(BOOL, ChooseColorA, (LPCHOOSECOLORA cc), (cc)) {
  if (!cc || cc->lStructSize < sizeof(CHOOSECOLORA)) {
    last_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  std::optional<COLORREF> answer;
  {
    Dialogs& d = D();
    std::lock_guard g(d.lock);
    win::ChooseColorCall& rec = d.last_colour;
    ++rec.calls;
    rec.initial = cc->rgbResult;
    rec.flags = cc->Flags;
    rec.owner = cc->hwndOwner;
    if (!d.colour_answers.empty()) {
      answer = d.colour_answers.front();
      d.colour_answers.pop_front();
    }
  }
  last_error = 0;
  if (!answer) return FALSE;
  cc->rgbResult = *answer & 0x00FFFFFF;
  return TRUE;
}

DWORD WINAPI CommDlgExtendedError() { return last_error; }

namespace win {

void ScriptOpenFileName(std::optional<std::string> path) {
  Dialogs& d = D();
  std::lock_guard g(d.lock);
  d.file_answers.push_back(std::move(path));
}

void ScriptChooseColor(std::optional<COLORREF> rgb) {
  Dialogs& d = D();
  std::lock_guard g(d.lock);
  d.colour_answers.push_back(rgb);
}

void ClearDialogScripts() {
  Dialogs& d = D();
  std::lock_guard g(d.lock);
  d.file_answers.clear();
  d.colour_answers.clear();
}

OpenFileNameCall LastOpenFileName() {
  Dialogs& d = D();
  std::lock_guard g(d.lock);
  return d.last_open;
}

ChooseColorCall LastChooseColor() {
  Dialogs& d = D();
  std::lock_guard g(d.lock);
  return d.last_colour;
}

}  // namespace win
