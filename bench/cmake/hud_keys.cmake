# hud_keys: benchmarks of this area.
