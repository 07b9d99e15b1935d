// The text-file rules that every text file of both programs is read and written by, and
// the number syntax of those files and of the command line.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/base/shortstring.h"

// The number syntax: an optional "+" or "-", then decimal digits or "$" and hexadecimal
// digits (either case), with a value that fits in 32 bits signed. Fed one character at a
// time, so a run of any length takes no memory.
class NumberParser {
 public:
  void Feed(char c);
  bool Valid() const;
  int32_t Value() const;  // 0 unless Valid()

 private:
  enum class State { Start, Sign, Dollar, Digits, Bad };
  State state_ = State::Start;
  bool negative_ = false;
  bool hex_ = false;
  bool overflow_ = false;
  uint64_t magnitude_ = 0;
};

// A whole text as a number: exactly the syntax above, nothing before or after.
bool ParseWholeNumber(std::string_view s, int32_t& value);
// The conversion of colour lines and the IRQ argument: leading blanks skipped, then the
// rest must be exactly a number; otherwise (and for an empty text) 0.
int32_t ConvertNumberText(std::string_view s);

// A text file read by the system's rules: a line ends at CR (an LF right after it is
// skipped) or at a lone LF; Ctrl-Z or the physical end ends the file; at most 255
// characters of a line are stored; past the end every line reads as empty, no error.
// After the first failed read every further read yields empty texts and 0 and takes
// nothing from the file; Error() then holds the DOS error number.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader() { Close(); }

  int Open(std::string_view dosName);  // 0 or a DOS error number
  // The same for a file that must be the folder's own: a link in its place is refused
  // (access denied) and nothing of what it points to is read.
  int OpenNoLink(std::string_view dosName);
  bool IsOpen() const { return fd_ >= 0; }
  void ReadLine(ShortString& line);
  void SkipLine();
  // Skips blanks and line ends, reads a number and passes over the rest of its line.
  // End of file first: 0, no error. Bad syntax: 0 and a number-format error.
  int32_t ReadNumber();
  // The same, but the number must stand on the line the file is at: a line end before it
  // (an empty or blank line) is a number-format error, never a number taken from a later
  // line. Drop files hold one value a line. End of file first: 0, no error.
  int32_t ReadNumberOnLine();
  bool Eof();  // at a Ctrl-Z or the physical end
  int Error() const { return error_; }
  int Close();  // 0, or the first error of the file (sticky read errors included)

 private:
  int OpenWith(std::string_view dosName, int flags);
  int Peek();  // next byte, -1 at the physical end or on a read error
  int32_t ReadNumberFrom(bool crossLines);
  void Take() { ++pos_; }

  int fd_ = -1;
  int error_ = 0;
  bool physicalEnd_ = false;
  int pos_ = 0, len_ = 0;
  std::array<uint8_t, 4096> buffer_{};
};

// A text file written line by line, each line ended by CR LF. Errors are sticky.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  // A writer that was never closed is abandoned: what it still holds is dropped, as it is
  // when the program ends without unwinding, and a rewrite leaves the old file as it was.
  ~TextWriter() {
    len_ = 0;
    cutAtClose_ = false;
    Close();
  }

  // A new file, made fresh: whatever has the name (in any letter case) is removed first, a
  // link as itself, and the file is created exclusively without following a link, so that
  // nothing planted under the name is ever written through. Fails (access denied) when
  // something takes the name meanwhile, or when a read-only file or a directory has it.
  int Create(std::string_view dosName);
  // The same for a file that only this program names, such as a temporary file: it is
  // looked for as spelled and in lower and upper case only (see NameMatch::OwnFile).
  int CreateOwn(std::string_view dosName);
  // The file must exist, and be no link: it is never written through one.
  int Append(std::string_view dosName);
  // Append, but a missing file is created, and a new or empty one first gets header, forced
  // to disk at once; should that fail, a file made here is removed again (an empty one is
  // left empty). So the file never exists without its whole header.
  int AppendStartingWith(std::string_view dosName, std::string_view header);
  // Like Create, but the old contents stay until Close, which writes the new text over them
  // and cuts the file there; a program stopped before Close leaves the old file as it was.
  // Meant for small files whose new text fits in the writer's buffer.
  int Rewrite(std::string_view dosName);
  // Gives the open file the permission bits and group of model, a regular file that may be
  // written, through the descriptor (so nothing that takes the file's name meanwhile is
  // changed); a model that is missing or read-only is left to the replacement to report.
  int ShareLike(std::string_view model);
  bool IsOpen() const { return fd_ >= 0; }
  void Write(std::string_view s);
  void WriteLine(std::string_view s = {});
  int Flush();
  int Sync();  // flush and force to disk
  int Error() const { return error_; }
  int Close();

 private:
  int OpenWith(std::string_view dosName, int flags);
  int CreateWith(std::string_view dosName, NameMatch match);
  int fd_ = -1;
  int error_ = 0;
  int len_ = 0;
  bool cutAtClose_ = false;
  std::array<char, 4096> buffer_{};
};
