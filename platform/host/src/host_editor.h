// The editor's commands the libraries in the process step into, runnable
// headless with --editor-command (after the table is open, editor mode only):
//
//  "colour": the element colour dialog. It holds the colour control, id 368,
//    which the host finds with GetDlgItem. The host shows the element's
//    colour in it (SendMessageA(control, 0x467, 0, colour)), asks
//    ChooseColorA, sets the chosen colour the same way, and reads the colour
//    back with SendMessageA(control, WM_GETTEXT, ...), taking the RESULT as
//    the COLORREF; a colour that differs from the playfield's changes the
//    table, and the main window's title gains "*". (The control answers WM_GETTEXT as any window does, with
//    its text's length: that is the editor's own flaw, which a library in the
//    process mends.) The colour read back becomes the playfield's.
//
//  "import-image": GetOpenFileNameA with the image filter, exactly the bytes
//    of kImageFilter, and the chosen file logged.
#pragma once
#include <cstddef>
#include <string>

#include "host_windows.h"
#include "table_file.h"

namespace host {

constexpr int kColourControlId = 368;
constexpr UINT kSetColourMessage = 0x467;

// Four pairs of NUL-ended texts, then the empty text that ends the list:
// 135 bytes of texts and separators, then the pair of NULs.
constexpr char kImageFilter[] =
    "All Image Files\0*.bmp;*.jpg;*.tga;\0"
    "Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0"
    "Jpeg (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
    "TrueVision Targa (*.tga)\0*.tga\0";
static_assert(sizeof kImageFilter == 135 + 2, "the filter is 135 bytes and a NUL pair");

// Runs the command `name` ("colour" or "import-image"); false when it could
// not be run at all (a cancelled dialog is not a failure).
bool RunEditorCommand(const std::string& name, const HostWindows& windows, TableContents& table);

}  // namespace host
