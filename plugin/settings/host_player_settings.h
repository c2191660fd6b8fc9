// The host's own player settings (screen, rotation, arcade camera, second
// monitor, options), read from its registry key. JIX reads them and never
// writes them back.
#pragma once
#include <cstdint>

struct HostPlayerSettingsRecord {
  int32_t ArcadeCameraX;
  int32_t ArcadeCameraY;
  int32_t ArcadeCameraZ;
  int32_t RotateDegrees;  // quarter turns, 0..3
  int32_t Height;
  int32_t Width;
  int32_t SecondMonitorEnable;
  int32_t SecondMonitorHeight;
  int32_t SecondMonitorWidth;
  int32_t ArcadeMode;
  int32_t BallDirt;
  int32_t RenderBallMirrors;
  int32_t FullScreen;
};

// One registry value of the host and where it lands.
struct HostPlayerValue {
  const char* name;
  int32_t HostPlayerSettingsRecord::*field;
  int32_t fallback;  // used when the value is missing
};

// The host's key under HKEY_CURRENT_USER.
inline constexpr const char* kHostPlayerKey = "Software\\Future Pinball\\GamePlayer";
// The thirteen values in the host's order, with their defaults.
extern const HostPlayerValue kHostPlayerValues[13];

extern HostPlayerSettingsRecord HostPlayerSettings;
// The view size after rotation: width and height swap on odd quarter turns.
extern int32_t HostScreenWidth;
extern int32_t HostScreenHeight;

// Resets every value to its default, then takes each DWORD the key holds.
// A missing key or value keeps the default; nothing is reported.
void ReadGamePlayerRegistry();
