// Saving the physics XML the host serves (its own, or the table's override)
// as the table's <table>.XML, from the menu or when the hub is asked to.
#include <cstring>
#include <string>

#include "files/fpt_file_reader/table_info.h"
#include "hub/hub_steps.h"
#include "hud/messages.h"
#include "win/kernel.h"
#include "windows.h"

namespace {

void Notice(const char* format) {
  hud::ShowMessage(540, 300, 3.0f, true, 3000, format, TableInfo::TableName);
}

}  // namespace

bool SaveTableXml() {
  // Through JIX's own resource interceptions, so the table's overrides apply.
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(464), "XML");
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(nullptr, found) : 0;
  if (!data || size <= 100) return false;
  // The size is the one reported before the names were stripped: the served
  // copy is NUL-padded up to it, and only the text belongs in the file.
  const std::string text(data, strnlen(data, size));
  // Written whole, then put in place: a failed save leaves the old file.
  if (TableInfo::OwnXmlPath.empty() ||
      !win::ReplaceFileContents(TableInfo::OwnXmlPath.c_str(), text.data(), text.size())) {
    Notice("#cf00#%s.XML save error!#m0#");
    return false;
  }
  Notice("#c0f0#%s.XML saved#m0#");
  TableInfo::ReloadXml(3);
  TableInfo::XmlText = text;
  return true;
}

void OnSaveTableXml() { SaveTableXml(); }

void SaveTableXmlIfMissing() {
  if (TableInfo::OwnXmlPath.empty()) return;
  if (GetFileAttributesA(TableInfo::OwnXmlPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    SaveTableXml();
    return;
  }
  Notice("#cf00#%s.XML exist!#m0#");
}
