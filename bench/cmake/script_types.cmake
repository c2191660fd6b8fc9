# script_types: benchmarks of this area.
