// The host's keys, read once a frame from the key state without taking the
// "pressed since the last query" bits: a library in the process (JIX) reads
// those itself, once a frame, and a bit it took is gone for the host. The
// held bit and the toggle bit of GetKeyState are left to everyone: the
// toggle flips at each press, so a press that began and ended between two
// reads still shows.
#pragma once
#include <map>

namespace host {

class KeyWatch {
 public:
  struct Seen {
    bool down = false;     // held now
    bool pressed = false;  // a press began since the last read (it may be over)
  };
  // What happened to `vk` since the last read of it. At the first read of a
  // key, a key held counts as pressed (a press of one let go before it
  // cannot be told).
  Seen Read(int vk);
  // Starts watching `vk` as let go: at the next read a key held counts as
  // pressed, and so does one pressed and let go in between.
  void Prime(int vk);

 private:
  struct Last {
    bool down = false;
    bool toggled = false;
  };
  std::map<int, Last> last_;
};

}  // namespace host
