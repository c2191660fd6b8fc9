# plugins: tests of this area.
