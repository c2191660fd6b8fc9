/*
 * Both flags start false, as before any script is parsed.
 */
#include "core/script_flags.h"

bool ScriptKnowsJix = false;
bool ScriptUsesModels = false;
