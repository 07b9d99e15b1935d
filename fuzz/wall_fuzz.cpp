// Random wall files, substitution lists and caller lines: the line stays within the limit,
// showing never fails, and an update always leaves exactly sixteen clean lines.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/substitute.h"
#include "door/wall.h"
#include "runtime/caller.h"

namespace {

void WriteAll(const char* name, const uint8_t* data, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
}

std::string ReadAll(const char* name) {
  std::string s;
  int fd = open(name, O_RDONLY);
  if (fd < 0) abort();
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/muralfuzz.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
  CallerInfo.UserName = "FUZZ CALLER";
  return 0;
}

// Input: wall bytes, a 0xFF byte, substitution list bytes, a 0xFF byte, the caller's line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const uint8_t* wallEnd = static_cast<const uint8_t*>(memchr(data, 0xFF, size));
  if (!wallEnd) return 0;
  const uint8_t* jkr = wallEnd + 1;
  const uint8_t* jkrEnd = static_cast<const uint8_t*>(memchr(jkr, 0xFF, static_cast<size_t>(end - jkr)));
  if (!jkrEnd) return 0;
  WriteAll("mural.txt", data, static_cast<size_t>(wallEnd - data));
  WriteAll("MURAL.JKR", jkr, static_cast<size_t>(jkrEnd - jkr));

  // The door's line: no control characters, at most 77 characters.
  ShortString line;
  for (const uint8_t* p = jkrEnd + 1; p < end && line.Length() < kLineLimit; ++p)
    if (*p >= 32 && *p != 127) line.Append(static_cast<char>(*p));
  if (line.Empty()) return 0;

  ShowWall();
  ApplySubstitutions(line);
  if (line.Length() > kLineLimit) abort();
  AddToWall(line);

  std::string wall = ReadAll("mural.txt");
  int lines = 0;
  for (size_t i = 0; i < wall.size(); ++i) {
    char c = wall[i];
    if (c == '\x1A') abort();
    if (c == '\n') abort();  // only as part of CR LF, which is passed over below
    if (c == '\r') {
      if (i + 1 >= wall.size() || wall[i + 1] != '\n') abort();
      ++lines;
      ++i;
    }
  }
  if (lines != 16 || wall.empty() || wall.back() != '\n') abort();
  return 0;
}
