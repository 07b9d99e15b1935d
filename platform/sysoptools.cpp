#include "platform/sysoptools.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/cp437.h"
#include "platform/lines/utf8.h"

namespace {

constexpr unsigned kTrialSeconds = 10;  // the door's readers never wait; a part that does is stuck
int passBackFd = -1;

// Reads what the part writes on both pipes until both are closed. What is said beyond the
// first line is passed over, and bytes passed back beyond the room are dropped.
void Collect(int saidFd, int backFd, Trial& trial, void* back, size_t backSize) {
  std::array<uint8_t, 4 * ShortString::kMaxLength> said{};
  size_t saidLength = 0;
  pollfd fds[2] = {{saidFd, POLLIN, 0}, {backFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      std::array<uint8_t, 512> chunk;
      ssize_t n = read(p.fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        p.fd = -1;
        --open;
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (p.fd == saidFd) {
          if (saidLength < said.size()) said[saidLength++] = chunk[static_cast<size_t>(i)];
        } else if (trial.passedBack < backSize) {
          static_cast<uint8_t*>(back)[trial.passedBack++] = chunk[static_cast<size_t>(i)];
        }
      }
    }
  }
  // The door says its messages on stderr in UTF-8; the tool takes them as the door's text.
  Utf8Decoder decoder;
  for (size_t i = 0; i < saidLength && said[i] != '\n'; ++i) {
    uint8_t out[Utf8Decoder::kMaxOut];
    int count = decoder.Take(said[i], out);
    for (int k = 0; k < count; ++k) trial.said.Append(static_cast<char>(out[k]));
  }
}

}  // namespace

Trial RunApart(void (*part)(), void* back, size_t backSize) {
  Trial trial;
  int saidPipe[2], backPipe[2];
  if (pipe2(saidPipe, O_CLOEXEC) != 0) return trial;
  if (pipe2(backPipe, O_CLOEXEC) != 0) {
    close(saidPipe[0]);
    close(saidPipe[1]);
    return trial;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid == 0) {
    // The pipes above the standard descriptors first: with one of those closed, a pipe may
    // have been given its number.
    int said = fcntl(saidPipe[1], F_DUPFD_CLOEXEC, 3);
    passBackFd = fcntl(backPipe[1], F_DUPFD_CLOEXEC, 3);
    int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (quiet >= 0) {
      dup2(quiet, 0);
      dup2(quiet, 1);
    }
    dup2(said, 2);
    alarm(kTrialSeconds);
    part();
    std::fflush(nullptr);
    _exit(0);
  }
  close(saidPipe[1]);
  close(backPipe[1]);
  if (pid > 0) Collect(saidPipe[0], backPipe[0], trial, back, backSize);
  close(saidPipe[0]);
  close(backPipe[0]);
  if (pid < 0) return trial;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  trial.ran = WIFEXITED(status);
  trial.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return trial;
}

void PassBack(const void* bytes, size_t size) {
  if (passBackFd < 0) return;
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    ssize_t n = write(passBackFd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    size -= static_cast<size_t>(n);
  }
}

DeviceState InspectDevice(std::string_view path) {
  ShortString name(path);
  struct stat st {};
  if (stat(name.CStr(), &st) != 0) return errno == EACCES ? DeviceState::NoAccess : DeviceState::Missing;
  if (!S_ISCHR(st.st_mode)) return DeviceState::NotADevice;
  return access(name.CStr(), R_OK | W_OK) == 0 ? DeviceState::Usable : DeviceState::NoAccess;
}

bool StdoutIsTerminal() { return isatty(1) == 1; }

bool LocaleIsUtf8() {
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }();
  return utf8;
}

void WriteCp437(std::string_view text) {
  const bool utf8 = LocaleIsUtf8();
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F || (b < 0x80 && !utf8)) {
      std::fputc(b, stdout);
      continue;
    }
    if (!utf8) {
      std::fputc(kCp437Ascii[b], stdout);
      continue;
    }
    char out[kMaxUtf8PerCp437];
    std::fwrite(out, 1, static_cast<size_t>(Cp437ToUtf8(b, out)), stdout);
  }
}
