#include "key_watch.h"

#include "windows.h"

namespace host {

KeyWatch::Seen KeyWatch::Read(int vk) {
  const auto state = static_cast<unsigned short>(GetKeyState(vk));
  Seen seen;
  seen.down = (state & 0x8000) != 0;
  const bool toggled = (state & 1) != 0;
  const auto it = last_.find(vk);
  seen.pressed = it == last_.end() ? seen.down
                                    : toggled != it->second.toggled || (seen.down && !it->second.down);
  last_[vk] = {seen.down, toggled};
  return seen;
}

void KeyWatch::Prime(int vk) {
  const auto state = static_cast<unsigned short>(GetKeyState(vk));
  last_[vk] = {false, (state & 1) != 0};
}

}  // namespace host
