# hud_draw: tests of this area.
