// The class the tracker program drives JIX through: it lists the trackers,
// selects one, pumps positions into the tracker shared-memory block and stops.
#ifndef JIX_ZQ_H
#define JIX_ZQ_H

#if defined(_WIN32)
#define JIX_ZQ_API __declspec(dllexport)
#else
#define JIX_ZQ_API __attribute__((visibility("default")))
#endif

class JIX_ZQ_API ZQ {
 public:
  // The tracker list (a name, NUL, the id as 4 little-endian bytes per
  // entry; an empty name and one more zero byte end it). Also does the
  // tracker program's start-up. Called first.
  static const char* GetTrackersList();
  // Selects the tracker with that id; false when there is none.
  static bool SetTracker(int id);
  // Publishes the newest head position in the block.
  static void GetData();
  // Stops tracking and releases the block.
  static void Kill();
  ZQ& operator=(const ZQ&);
};

#endif
