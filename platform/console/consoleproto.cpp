/*
 * Turns screen changes and console notices into compact byte messages and parses such a byte
 * stream back into events. Each message starts with a kind byte, and numbers travel low byte
 * first. The encoders append to a bounded buffer through ConsoleWriter and report false when
 * something does not fit. ConsoleReader::Take is the other end, so field order and sizes must
 * change in both together. The last two functions build and parse socket file names.
 */
#include "platform/console/consoleproto.h"

#include <cstring>

namespace {

constexpr size_t kCellsHead = 5;    // kind, first cell, count
constexpr int kJoinGap = 3;         // fewer unchanged cells than this cost less sent than a new head
constexpr size_t kHelloFixed = 8;   // kind, status, node, seconds

bool SameCell(const VideoMemory& a, const VideoMemory& b, int cell) {
  size_t i = static_cast<size_t>(cell) * 2;
  return a[i] == b[i] && a[i + 1] == b[i + 1];
}

// Assembling the value byte by byte works at any alignment and on any host byte order. The caller
// must already know that the bytes have arrived.
uint16_t WordAt(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LongAt(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool ConsoleWriter::Byte(uint8_t b) {
  if (length >= buffer->size()) return false;
  (*buffer)[length++] = b;
  return true;
}

// Room for both bytes is checked first, so a full buffer never ends in half a number.
bool ConsoleWriter::Word(uint16_t w) {
  if (length + 2 > buffer->size()) return false;
  Byte(static_cast<uint8_t>(w));
  return Byte(static_cast<uint8_t>(w >> 8));
}

bool ConsoleWriter::Long(uint32_t l) {
  if (length + 4 > buffer->size()) return false;
  Word(static_cast<uint16_t>(l));
  return Word(static_cast<uint16_t>(l >> 16));
}

// One length byte precedes the text, so anything past 255 bytes is cut off.
bool ConsoleWriter::Text(std::string_view s) {
  size_t n = s.size() < 255 ? s.size() : 255;
  if (length + 1 + n > buffer->size()) return false;
  Byte(static_cast<uint8_t>(n));
  std::memcpy(buffer->data() + length, s.data(), n);
  length += n;
  return true;
}

// With shownValid false every cell counts as changed, and the whole screen goes out as one run.
// The cursor message follows even when no cell differs.
bool EncodeScreenUpdate(const VideoMemory& latest, VideoMemory& shown, bool shownValid, int column, int row,
                        bool cursorVisible, ConsoleWriter& out) {
  for (int cell = 0; cell < kScreenCells;) {
    if (shownValid && SameCell(latest, shown, cell)) {
      ++cell;
      continue;
    }
    // A run ends where kJoinGap cells in a row are unchanged (or at the screen's end).
    int first = cell, end = cell + 1;
    // If only cells 10 and 13 changed, one run of 4 costs 5 + 8 = 13 bytes against 14 for two
    // runs. With 10 and 14, three unchanged cells lie between and the run ends at 11.
    for (int at = end; at < kScreenCells && at - end < kJoinGap; ++at)
      if (!shownValid || !SameCell(latest, shown, at)) end = at + 1;
    size_t bytes = static_cast<size_t>(end - first) * 2;
    // Leaving here keeps shown as it was, so these cells still differ at the next call. Earlier
    // runs may already be in out.
    if (out.length + kCellsHead + bytes > out.buffer->size()) return false;
    out.Byte(ConsoleMessage::Cells);
    out.Word(static_cast<uint16_t>(first));
    out.Word(static_cast<uint16_t>(end - first));
    std::memcpy(out.buffer->data() + out.length, latest.data() + static_cast<size_t>(first) * 2, bytes);
    out.length += bytes;
    cell = end;
  }
  shown = latest;
  if (!out.Byte(ConsoleMessage::Cursor)) return false;
  if (!out.Byte(static_cast<uint8_t>(column)) || !out.Byte(static_cast<uint8_t>(row))) return false;
  return out.Byte(cursorVisible ? 1 : 0);
}

bool EncodeHello(const ConsoleHello& hello, ConsoleWriter& out) {
  return out.Byte(ConsoleMessage::Hello) && out.Byte(hello.status) && out.Word(hello.node) &&
         out.Long(hello.secondsOn) && out.Text(hello.callerName) && out.Text(hello.holder);
}

// Returns how many bytes were used up. An incomplete message is left unconsumed, and the caller
// must pass it again from its first byte with more data behind it. Once broken_ is set, nothing
// more is consumed.
size_t ConsoleReader::Take(const uint8_t* bytes, size_t length, Events& events) {
  size_t at = 0;
  while (!broken_ && at < length) {
    const uint8_t* m = bytes + at;
    size_t left = length - at;
    size_t used = 0;
    switch (m[0]) {
      case ConsoleMessage::Hello: {
        if (left < kHelloFixed + 1) return at;
        size_t nameLength = m[kHelloFixed];
        // The second length byte sits behind the name, so it can be read only once the whole name
        // is here. A 3-byte name and empty holder make 8 + 2 + 3 = 13 bytes.
        if (left < kHelloFixed + 1 + nameLength + 1) return at;
        size_t holderLength = m[kHelloFixed + 1 + nameLength];
        used = kHelloFixed + 2 + nameLength + holderLength;
        if (left < used) return at;
        ConsoleHello hello;
        hello.status = m[1];
        hello.node = WordAt(m + 2);
        hello.secondsOn = LongAt(m + 4);
        hello.callerName.Assign({reinterpret_cast<const char*>(m + kHelloFixed + 1), nameLength});
        hello.holder.Assign({reinterpret_cast<const char*>(m + kHelloFixed + 2 + nameLength), holderLength});
        events.OnHello(hello);
        break;
      }
      case ConsoleMessage::Cells: {
        if (left < kCellsHead) return at;
        int first = WordAt(m + 1), count = WordAt(m + 3);
        // Checked before waiting for the cell data, so a run past the screen's end is refused from
        // its head alone.
        if (first >= kScreenCells || count > kScreenCells - first) {
          broken_ = true;
          return at;
        }
        used = kCellsHead + static_cast<size_t>(count) * 2;
        if (left < used) return at;
        events.OnCells(first, m + kCellsHead, count);
        break;
      }
      case ConsoleMessage::Cursor:
        used = 4;
        if (left < used) return at;
        events.OnCursor(m[1], m[2], m[3] != 0);
        break;
      case ConsoleMessage::Beep:
        used = 1;
        events.OnBeep();
        break;
      case ConsoleMessage::ShellRequest:
      case ConsoleMessage::ShellStart:
      case ConsoleMessage::ShellEnd:
        used = 1;
        events.OnShell(m[0]);
        break;
      case ConsoleMessage::Note: {
        if (left < 2) return at;
        used = 2 + static_cast<size_t>(m[1]);
        if (left < used) return at;
        events.OnNote({reinterpret_cast<const char*>(m + 2), m[1]});
        break;
      }
      default:
        // Without a known kind the message's length is unknown too, so the start of the next one
        // cannot be found.
        broken_ = true;
        return at;
    }
    at += used;
  }
  return at;
}

// Node 3 gives "mural-node3.console" for instance 1 and "mural-node3-2.console" for instance 2.
ShortString ConsoleSocketName(int node, int instance) {
  ShortString name("mural-node");
  name.Append(IntToStr(node));
  if (instance > 1) {
    name.Append('-');
    name.Append(IntToStr(instance));
  }
  name.Append(".console");
  return name;
}

// Gives the node for names of the form ConsoleSocketName makes, and -1 for others.
int NodeOfConsoleSocketName(std::string_view name) {
  constexpr std::string_view kHead = "mural-node", kTail = ".console";
  if (name.size() <= kHead.size() + kTail.size() || name.substr(0, kHead.size()) != kHead ||
      name.substr(name.size() - kTail.size()) != kTail)
    return -1;
  std::string_view middle = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  int node = 0;
  size_t i = 0;
  // Five digits at most keep the number within int; a sixth fails the '-' test below.
  for (; i < middle.size() && middle[i] >= '0' && middle[i] <= '9' && i < 5; ++i) node = node * 10 + (middle[i] - '0');
  if (i == 0) return -1;
  if (i == middle.size()) return node;
  // "-2" and the like: a second door of the same node.
  if (middle[i] != '-' || i + 1 == middle.size()) return -1;
  for (size_t j = i + 1; j < middle.size(); ++j)
    if (middle[j] < '0' || middle[j] > '9') return -1;
  return node;
}
