# tablefile: benchmarks of this area.
