// Table identity, units and view values of JIX's exported interface: the
// open table's name and id, conversions between the cabinet's real-world
// frame and table units, and the view's scale and static camera. Host
// rendering thread only.
#include <strings.h>

#include <cstring>

#include "JIX.h"
#include "files/fpt_file_reader/table_info.h"
#include "core/export_guard.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "windows.h"

namespace {

// The host marks a table with unsaved changes with a '*' in the title of its
// main window; such a table's file no longer matches its id.
BOOL CALLBACK FindChangedTable(HWND window, LPARAM found) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name - 1);
  if (strcasecmp(name, "futurepinball") != 0) return TRUE;
  char title[512] = {};
  GetWindowTextA(window, title, sizeof title - 1);
  if (!std::strchr(title, '*')) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

bool TableHasUnsavedChanges() {
  bool found = false;
  EnumWindows(&FindChangedTable, reinterpret_cast<LPARAM>(&found));
  return found;
}

constexpr std::size_t kIdLength = 32;

}  // namespace

extern "C" {

void JIX_GetTableId(char* id, char* name, int* nameSize) {
  plugins::ExportGuard("JIX_GetTableId", [&] {
    const std::size_t length = std::strlen(TableInfo::TableName);
    if (name) {
      // Without a size there is no room: treated as a capacity of 0.
      const std::size_t capacity = nameSize && *nameSize > 0 ? std::size_t(*nameSize) : 0;
      if (length <= capacity)
        std::memcpy(name, TableInfo::TableName, length);
      else
        std::memset(name, 0, capacity);
    }
    if (nameSize) *nameSize = int(length);
    if (!id) return;
    if (TableHasUnsavedChanges())
      std::memset(id, '0', kIdLength);
    else if (TableInfo::TableId[0])
      std::memcpy(id, TableInfo::TableId, kIdLength);
  });
}

void JIX_convert_RealToFp(const double* in, double* out) {
  plugins::ExportGuard("JIX_convert_RealToFp", [&] {
    if (!in || !out) return;
    Reality::UpdateTransform();
    Reality::Apply(Reality::RealToFp, in, out);
  });
}

void JIX_convert_FpToReal(const double* in, double* out) {
  plugins::ExportGuard("JIX_convert_FpToReal", [&] {
    if (!in || !out) return;
    Reality::UpdateTransform();
    Reality::Apply(Reality::FpToReal, in, out);
  });
}

double JIX_convert_unitToFP(double length) {
  return plugins::ExportGuard("JIX_convert_unitToFP", 0.0, [&] { return Reality::UnitToTable(length); });
}

void JIX_SetScale(double scale) {
  plugins::ExportGuard("JIX_SetScale", [&] {
    for (double& s : LiveSettings.tableScale) s = scale;
  });
}

double* JIX_GetStaticCam(double* out) {
  return plugins::ExportGuard("JIX_GetStaticCam", out, [&] {
    if (out) std::memcpy(out, LiveSettings.staticCam, sizeof LiveSettings.staticCam);
    return out;
  });
}

int* JIX_GetCpuSpeed(int* out) {
  if (out) *out = 1234;
  return out;
}

}  // extern "C"
