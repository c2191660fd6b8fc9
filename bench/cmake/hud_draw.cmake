# hud_draw: benchmarks of this area.
