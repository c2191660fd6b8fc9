// What the table script's text showed when it was parsed, for the parts
// below the script bridge that act on it (the custom-model frame). The
// bridge sets both at each parse and clears them when the game ends.
#pragma once

// The table script is written for JIX ("Const JIX_VERSION").
extern bool ScriptKnowsJix;
// The table script uses custom-model commands.
extern bool ScriptUsesModels;
