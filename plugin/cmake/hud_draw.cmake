# hud_draw: sources and targets added by this area.
