# settings: tests of this area.
