// Key decoding on arbitrary terminal input: characters, bytes, key codes and ESC timeouts in
// any order. A function key must always come out whole (0 and a scan code; Ctrl-Break's scan
// code is 0 too, as the BIOS gives it), and nothing else may come out as 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/terminal/keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyMatcher m;
  KeyQueue keys;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    uint8_t how = data[i];
    uint32_t value = static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    m.eightBitMeta = (how & 0x80) != 0;
    switch (how & 3) {
      case 0:
        if (how & 4)
          KeyFeed(m, KeyInputKind::Byte, value & 0xFF, keys);  // a terminal's bytes, UTF-8 or not
        else
          KeyFeed(m, KeyInputKind::Character, value & 0x1FF, keys);  // ASCII, Latin-1, a little more
        break;
      case 1:
        KeyFeed(m, KeyInputKind::Character, value << 4, keys);  // anywhere in the BMP
        break;
      case 2:
        KeyFeed(m, KeyInputKind::KeyCode, value & 0x1FF, keys);  // the ncurses KEY_ range
        break;
      default:
        KeyExpire(m, keys);
        break;
    }
    while (!keys.Empty()) {
      if (keys.Pop() != 0) continue;
      if (keys.Empty()) std::abort();  // a 0 without its scan code
      keys.Pop();
    }
  }
  return 0;
}
