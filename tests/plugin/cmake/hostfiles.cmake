# hostfiles: tests of this area.
