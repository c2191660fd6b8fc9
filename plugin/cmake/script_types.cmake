# script_types: sources and targets added by this area.
