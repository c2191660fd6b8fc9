# view: tests of this area.
