// What the settings code reads from the rest of JIX, for the fuzz build: no
// library folder (nothing is written) and the host's player settings as a
// fresh install has them.
#include "core/config_path.h"
#include "settings/host_player_settings.h"

HostPlayerSettingsRecord HostPlayerSettings = {0, 500, 650, 0, 768, 1024, 0, 768, 1024, 0, 0, 0, 0};

const char* GetConfigPath(const char*, const char*) { return ""; }
