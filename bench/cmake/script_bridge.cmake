# script_bridge: benchmarks of this area.
