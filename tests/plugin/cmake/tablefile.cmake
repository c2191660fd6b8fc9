# tablefile: tests of this area.
