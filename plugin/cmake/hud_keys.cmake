# hud_keys: sources and targets added by this area.
