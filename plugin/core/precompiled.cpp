// Owns the precompiled header that JIX's libraries share; no code.
