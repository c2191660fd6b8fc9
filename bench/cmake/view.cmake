# view: benchmarks of this area.
