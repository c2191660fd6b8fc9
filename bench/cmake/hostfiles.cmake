# hostfiles: benchmarks of this area.
