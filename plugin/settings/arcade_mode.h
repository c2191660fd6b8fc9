// Whether the table is drawn in arcade mode: forced by the cabinet record or
// chosen in the host's own settings.
#pragma once
#include "settings/host_player_settings.h"
#include "settings/reality_settings.h"

inline bool IsArcadeMode() { return LiveReality.forceArcadeMode != 0 || HostPlayerSettings.ArcadeMode != 0; }
