// The system's one string type: at most 255 single-byte characters (code page 437).
// Every operation that would make it longer cuts the result at 255, so that limit
// holds by construction wherever a string is joined, inserted or read.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

class ShortString {
 public:
  static constexpr int kMaxLength = 255;

  constexpr ShortString() = default;
  ShortString(std::string_view s) { Assign(s); }  // NOLINT: strings convert freely, as in the system
  ShortString(const char* s) { Assign(std::string_view(s)); }  // NOLINT

  int Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool Full() const { return length_ == kMaxLength; }

  // 0-based access; positions outside the string are the caller's error.
  char& operator[](int i) { return chars_[static_cast<size_t>(i)]; }
  char operator[](int i) const { return chars_[static_cast<size_t>(i)]; }
  uint8_t Byte(int i) const { return static_cast<uint8_t>(chars_[static_cast<size_t>(i)]); }

  std::string_view View() const { return std::string_view(chars_.data(), static_cast<size_t>(length_)); }
  operator std::string_view() const { return View(); }  // NOLINT
  // Always NUL-terminated after the last character (the string itself may hold NULs).
  const char* CStr() const { return chars_.data(); }

  void Clear() { SetLength(0); }
  void Assign(std::string_view s) {
    size_t n = s.size() < kMaxLength ? s.size() : kMaxLength;
    if (n) std::memmove(chars_.data(), s.data(), n);
    SetLength(static_cast<int>(n));
  }
  void Append(char c) {
    if (length_ < kMaxLength) {
      chars_[static_cast<size_t>(length_)] = c;
      SetLength(length_ + 1);
    }
  }
  void Append(std::string_view s) {
    size_t room = static_cast<size_t>(kMaxLength - length_);
    size_t n = s.size() < room ? s.size() : room;
    if (n) std::memmove(chars_.data() + length_, s.data(), n);
    SetLength(length_ + static_cast<int>(n));
  }
  ShortString& operator+=(std::string_view s) { Append(s); return *this; }
  ShortString& operator+=(char c) { Append(c); return *this; }

  // Keeps the first n characters.
  void Truncate(int n) { if (n >= 0 && n < length_) SetLength(n); }
  // Removes count characters from pos (0-based); what lies past the end is ignored.
  void Erase(int pos, int count) {
    if (pos < 0 || pos >= length_ || count <= 0) return;
    if (count > length_ - pos) count = length_ - pos;
    std::memmove(chars_.data() + pos, chars_.data() + pos + count, static_cast<size_t>(length_ - pos - count));
    SetLength(length_ - count);
  }
  // Inserts s before pos (0-based, at most Length()); the result is cut at 255.
  void Insert(int pos, std::string_view s) {
    if (pos < 0 || pos > length_) return;
    ShortString tail(View().substr(static_cast<size_t>(pos)));
    SetLength(pos);
    Append(s);
    Append(tail.View());
  }
  // First position (0-based) of s, or -1. An empty s is found at 0 in a non-empty string
  // and nowhere in an empty one.
  int Find(std::string_view s) const {
    if (length_ == 0) return -1;
    size_t p = View().find(s);
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
  }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.View() == b.View(); }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const ShortString& a, const char* b) { return a.View() == std::string_view(b); }
  friend ShortString operator+(ShortString a, std::string_view b) { a.Append(b); return a; }
  friend ShortString operator+(ShortString a, char c) { a.Append(c); return a; }

 private:
  void SetLength(int n) {
    length_ = n;
    chars_[static_cast<size_t>(n)] = '\0';
  }

  int length_ = 0;
  std::array<char, kMaxLength + 1> chars_{};
};

// Decimal form of a number: a minus sign when negative, no blanks or leading zeros.
inline ShortString IntToStr(int64_t v) {
  char buf[24];
  int n = 0;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  ShortString s;
  if (v < 0) s.Append('-');
  while (n) s.Append(buf[--n]);
  return s;
}

// The same number right-aligned in a field of at least width characters; never cut.
inline ShortString IntToStrWidth(int64_t v, int width) {
  ShortString digits = IntToStr(v);
  ShortString s;
  for (int i = digits.Length(); i < width; ++i) s.Append(' ');
  s.Append(digits.View());
  return s;
}

// A run of n copies of c.
// An upper-case copy: the letters a-z only, every other character as it stands.
inline ShortString UpperCase(std::string_view s) {
  ShortString u(s);
  for (int i = 0; i < u.Length(); ++i)
    if (u[i] >= 'a' && u[i] <= 'z') u[i] = static_cast<char>(u[i] - 'a' + 'A');
  return u;
}

inline ShortString Repeat(char c, int n) {
  ShortString s;
  for (int i = 0; i < n; ++i) s.Append(c);
  return s;
}

// Codes below 32, and 127 (DEL): what a terminal or a text file takes as a command.
inline bool IsControlCharacter(uint8_t c) { return c < 0x20 || c == 0x7F; }

// s with its control characters left out; every other byte stays as it is.
inline ShortString WithoutControlCharacters(std::string_view s) {
  ShortString plain;
  for (char c : s)
    if (!IsControlCharacter(static_cast<uint8_t>(c))) plain.Append(c);
  return plain;
}
