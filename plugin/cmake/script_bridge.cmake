# script_bridge: sources and targets added by this area.
