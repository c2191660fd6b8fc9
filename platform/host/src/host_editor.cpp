/*
 * Runs one named editor command against an open table. The colour command builds a hidden dialog
 * with one child control, sends it the current colour, runs the system colour picker with that
 * dialog as owner, then updates the playfield and the main window's title if the colour differs.
 * The image command only asks for a file and logs the answer. The two share no state, and the
 * dialog is destroyed on each path once it exists.
 */
#include "host_editor.h"

#include <cstdio>
#include <string>

#include "log.h"

namespace host {
namespace {

constexpr const char* kDialogClass = "FPColourDialog";
constexpr const char* kSwatchClass = "FPColourSwatch";

// The colour control: keeps its colour and shows it as text.
LRESULT CALLBACK SwatchProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kSetColourMessage) {
    // Red sits in the low byte, so 0x000080FF becomes the text "#FF8000". The mask clears the top
    // byte, which holds no colour.
    const COLORREF colour = COLORREF(lp) & 0x00FFFFFF;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, LONG_PTR(colour));
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(colour & 0xFF), unsigned((colour >> 8) & 0xFF),
                  unsigned((colour >> 16) & 0xFF));
    SetWindowTextA(hwnd, text);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

bool RegisterClasses() {
  for (auto [name, proc] : {std::pair{kDialogClass, &DefWindowProcA}, std::pair{kSwatchClass, &SwatchProc}}) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    // The classes stay registered after the dialog is gone, so a second colour command gets
    // ERROR_CLASS_ALREADY_EXISTS here and must carry on.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  return true;
}

// The main window's title shows that the table has unsaved changes:
// "Future Pinball - [name*]".
void MarkTableChanged(HWND main) {
  char title[512] = {};
  GetWindowTextA(main, title, sizeof title);
  std::string t = title;
  if (t.find('*') != std::string::npos) return;
  // The star goes inside the bracket: "[demo]" becomes "[demo*]". A title without a closing
  // bracket gets " *" at its end.
  if (!t.empty() && t.back() == ']') {
    t.back() = '*';
    t += ']';
  } else {
    t += " *";
  }
  SetWindowTextA(main, t.c_str());
}

// Returns a pointer into the element vector, valid only until the vector is resized; null when the
// table has no playfield.
hostformat::Element* Playfield(TableContents& table) {
  for (hostformat::Element& e : table.elements)
    if (e.kind == hostformat::ElementKind::Playfield) return &e;
  return nullptr;
}

bool SetElementColour(const HostWindows& w, TableContents& table) {
  if (!RegisterClasses()) return false;
  HWND dialog = CreateWindowExA(0, kDialogClass, "Element Colour", WS_POPUP | WS_CAPTION, 100, 100, 240, 120,
                                w.main, nullptr, nullptr, nullptr);
  if (!dialog) return false;
  // For a child window the menu argument carries the control id, which is what lets GetDlgItem
  // find it. The lookup below also catches a failed creation.
  CreateWindowExA(0, kSwatchClass, "", WS_CHILD | WS_VISIBLE, 12, 12, 64, 24, dialog,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kColourControlId)), nullptr, nullptr);
  HWND control = GetDlgItem(dialog, kColourControlId);
  if (!control) {
    DestroyWindow(dialog);
    return false;
  }
  hostformat::Element* target = Playfield(table);
  // Without a playfield the dialog still runs, starting from mid grey, and the result is only
  // logged.
  const COLORREF current = target ? target->colour : 0x00808080;
  SendMessageA(control, kSetColourMessage, 0, LPARAM(current));

  // Static, so the custom colours picked in one run are offered again in the next.
  static COLORREF custom[16] = {};
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = dialog;
  cc.rgbResult = current;
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (ChooseColorA(&cc)) {
    SendMessageA(control, kSetColourMessage, 0, LPARAM(cc.rgbResult));
    char text[32] = {};
    // The control's answer is taken as the colour.
    const COLORREF colour = COLORREF(SendMessageA(control, WM_GETTEXT, sizeof text, LPARAM(text))) & 0x00FFFFFF;
    Log("editor: element colour 0x%06X", unsigned(colour));
    if (target && target->colour != colour) {
      target->colour = colour;
      MarkTableChanged(w.main);
    }
  } else {
    Log("editor: element colour dialog cancelled");
  }
  DestroyWindow(dialog);
  return true;
}

bool ImportImage(const HostWindows& w) {
  char file[MAX_PATH + 1] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = w.main;
  ofn.lpstrFilter = kImageFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrTitle = "Import Image";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameA(&ofn)) Log("editor: image file %s", file);
  else Log("editor: image import cancelled");
  return true;
}

}  // namespace

bool RunEditorCommand(const std::string& name, const HostWindows& windows, TableContents& table) {
  if (name == "colour") return SetElementColour(windows, table);
  if (name == "import-image") return ImportImage(windows);
  Log("editor: no command \"%s\"", name.c_str());
  return false;
}

}  // namespace host
