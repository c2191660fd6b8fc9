# plugins: sources and targets added by this area.
