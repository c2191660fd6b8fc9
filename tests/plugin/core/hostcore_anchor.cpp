// A module with nothing in it: tests copy it into a folder of their own and
// hand its handle to the code that keeps its files beside JIX's module.
extern "C" __attribute__((visibility("default"))) int HostcoreAnchor() { return 1; }
