/*
 * Defines both links as null, which callers must test for first.
 */
#include "core/script_bridge.h"

IFPScript* ScriptBridgeLink = nullptr;
void (*ReleaseScriptObjectsLink)() = nullptr;
