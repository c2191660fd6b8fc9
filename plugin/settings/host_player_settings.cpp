/*
 * Fills one global record from the host's registry key and derives the rotated screen size from
 * it. A table ties each value name to a record member and a fallback, so a single loop serves
 * every value.
 */
#include "settings/host_player_settings.h"

#include "windows.h"

// Member pointers let the loops below write each field without naming it.
const HostPlayerValue kHostPlayerValues[13] = {
    {"ArcadeCameraX", &HostPlayerSettingsRecord::ArcadeCameraX, 0},
    {"ArcadeCameraY", &HostPlayerSettingsRecord::ArcadeCameraY, 500},
    {"ArcadeCameraZ", &HostPlayerSettingsRecord::ArcadeCameraZ, 650},
    {"RotateDegrees", &HostPlayerSettingsRecord::RotateDegrees, 0},
    {"Height", &HostPlayerSettingsRecord::Height, 768},
    {"Width", &HostPlayerSettingsRecord::Width, 1024},
    {"SecondMonitorEnable", &HostPlayerSettingsRecord::SecondMonitorEnable, 0},
    {"SecondMonitorHeight", &HostPlayerSettingsRecord::SecondMonitorHeight, 768},
    {"SecondMonitorWidth", &HostPlayerSettingsRecord::SecondMonitorWidth, 1024},
    {"ArcadeMode", &HostPlayerSettingsRecord::ArcadeMode, 0},
    {"BallDirt", &HostPlayerSettingsRecord::BallDirt, 0},
    {"RenderBallMirrors", &HostPlayerSettingsRecord::RenderBallMirrors, 0},
    {"FullScreen", &HostPlayerSettingsRecord::FullScreen, 0},
};

// Holds the table's fallbacks in member order, for use before the first read; keep the two in
// step.
HostPlayerSettingsRecord HostPlayerSettings = {0, 500, 650, 0, 768, 1024, 0, 768, 1024, 0, 0, 0, 0};
int32_t HostScreenWidth = 1024;
int32_t HostScreenHeight = 768;

void ReadGamePlayerRegistry() {
  for (const HostPlayerValue& v : kHostPlayerValues) HostPlayerSettings.*v.field = v.fallback;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kHostPlayerKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    for (const HostPlayerValue& v : kHostPlayerValues) {
      // Set anew for each value, because the query overwrites the size and type.
      DWORD value = 0, type = REG_NONE, size = sizeof value;
      if (RegQueryValueExA(key, v.name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
              ERROR_SUCCESS &&
          type == REG_DWORD && size == sizeof value)
        HostPlayerSettings.*v.field = static_cast<int32_t>(value);
    }
    RegCloseKey(key);
  }
  // The low bit marks 1 and 3 quarter turns: 1024 by 768 then becomes 768 by 1024.
  const bool quarterTurn = (HostPlayerSettings.RotateDegrees & 1) != 0;
  HostScreenWidth = quarterTurn ? HostPlayerSettings.Height : HostPlayerSettings.Width;
  HostScreenHeight = quarterTurn ? HostPlayerSettings.Width : HostPlayerSettings.Height;
}
