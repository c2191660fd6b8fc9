# script_bridge: tests of this area.
