// A caller's terminal key sequences, recognised whole. The matcher is pure: the bytes that
// have come since an ESC go in, and whether they are one whole key, the start of one, or no
// key sequence at all comes out. How long to wait for the next byte is the caller's business
// (runtime/input.cpp), which says so with the expired flag.
//
// Taken as one key: CSI (ESC [, parameter and intermediate bytes, a final byte from @ to ~;
// also the Linux console's ESC [ [ and one letter for F1-F5), SS3 (ESC O, parameter bytes,
// one final byte) and ESC with one other byte, as terminals send Alt and a key. An ESC before
// a control byte or another ESC stands alone, so that an Enter right after it is still Enter.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kKeyEscape = 0x1B;
// A sequence this long without its final byte is cut here and dropped; the longest a real
// key sends is about a dozen bytes (xterm's ESC [27;5;13~).
constexpr size_t kMaxKeySequence = 32;

enum class KeyMatch : uint8_t {
  kNone,      // not a key sequence: the ESC stands alone
  kPartial,   // a sequence has begun and needs more bytes
  kComplete,  // the bytes are one whole key (or a sequence cut short, dropped as one)
};

enum class SequenceKey : uint8_t {
  kDelete,  // ESC [3~, with or without modifiers: rubs out in the caller's line
  kOther,   // every other key: does nothing in the caller's line
};

struct KeySequenceMatch {
  KeyMatch match;
  SequenceKey key;  // when complete
};

// bytes[0] is the ESC, n >= 1. expired: no further byte came in time, so a sequence that has
// begun is cut where it stands.
KeySequenceMatch MatchKeySequence(const uint8_t* bytes, size_t n, bool expired);
