// The key sequence matcher: a walk over the bytes since the ESC, from the start each time
// (a sequence is short), so that it keeps no state of its own.
#include "runtime/keysequence.h"

namespace {

constexpr uint8_t kCsi = '[';
constexpr uint8_t kSs3 = 'O';
constexpr uint8_t kFirstPrintable = 0x20;

bool Parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool Intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool Final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// ESC [3~, ESC [3;5~ and the like: the Delete key, whatever modifier was held.
bool IsDelete(const uint8_t* bytes, size_t n) {
  if (n < 4 || bytes[2] != '3' || bytes[n - 1] != '~') return false;
  return n == 4 || bytes[3] == ';';
}

constexpr KeySequenceMatch kNoSequence{KeyMatch::kNone, SequenceKey::kOther};
constexpr KeySequenceMatch kBegun{KeyMatch::kPartial, SequenceKey::kOther};
constexpr KeySequenceMatch kOtherKey{KeyMatch::kComplete, SequenceKey::kOther};

// The bytes after ESC [ (or ESC O, where intermediates have no place).
KeySequenceMatch MatchBody(const uint8_t* bytes, size_t n, bool intermediates) {
  bool afterIntermediate = false;
  for (size_t i = 2; i < n; ++i) {
    const uint8_t b = bytes[i];
    if (Parameter(b) && !afterIntermediate) continue;
    if (intermediates && Intermediate(b)) {
      afterIntermediate = true;
      continue;
    }
    if (Final(b) && i == n - 1) return IsDelete(bytes, n) ? KeySequenceMatch{KeyMatch::kComplete, SequenceKey::kDelete} : kOtherKey;
    return kNoSequence;  // a byte no sequence of this kind holds
  }
  return kBegun;
}

KeySequenceMatch Match(const uint8_t* bytes, size_t n) {
  if (n == 1) return kBegun;
  const uint8_t second = bytes[1];
  if (second == kCsi) {
    // The Linux console's F1-F5: ESC [ [ and one letter.
    if (n >= 3 && bytes[2] == kCsi) {
      if (n == 3) return kBegun;
      return n == 4 && Final(bytes[3]) ? kOtherKey : kNoSequence;
    }
    return MatchBody(bytes, n, true);
  }
  if (second == kSs3) return MatchBody(bytes, n, false);
  // Alt and a key; an ESC before a control byte (another ESC among them) stands alone.
  if (second < kFirstPrintable) return kNoSequence;
  return n == 2 ? kOtherKey : kNoSequence;
}

}  // namespace

KeySequenceMatch MatchKeySequence(const uint8_t* bytes, size_t n, bool expired) {
  if (n == 0 || bytes[0] != kKeyEscape) return kNoSequence;
  KeySequenceMatch m = Match(bytes, n);
  if (m.match != KeyMatch::kPartial) return m;
  if (n == 1) return expired ? kNoSequence : kBegun;  // a lone ESC
  // A begun sequence that stops, or runs on past any real key's length, is cut and dropped.
  if (expired || n >= kMaxKeySequence) return kOtherKey;
  return kBegun;
}
