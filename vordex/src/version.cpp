namespace ReJIX {
// Bumped when a package member's layout changes.
extern const int kLibraryVersion = 1;
}  // namespace ReJIX
