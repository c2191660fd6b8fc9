# script_types: tests of this area.
