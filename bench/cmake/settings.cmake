# settings: benchmarks of this area.
