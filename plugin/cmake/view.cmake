# view: sources and targets added by this area.
