# hud_keys: tests of this area.
