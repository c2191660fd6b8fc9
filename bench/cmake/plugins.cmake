# plugins: benchmarks of this area.
