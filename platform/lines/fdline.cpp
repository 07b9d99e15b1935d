#include "platform/lines/fdline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/shortstring.h"

int ReopenDescriptor(int fd, int accessMode) {
  ShortString path("/proc/self/fd/");
  path += IntToStr(fd);
  return open(path.CStr(), accessMode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

FdLine::~FdLine() { Close(); }

void FdLine::Attach(int inFd, int outFd, bool inSocket, bool outSocket, const LineCoding& coding) {
  inFd_ = inFd;
  outFd_ = outFd;
  inSocket_ = inSocket;
  outSocket_ = outSocket;
  connected_ = true;
  coding_ = coding;
  outLength_ = 0;
  heldBack_ = false;
  // UTF-8 takes up to three bytes for a character (and never forms 0xFF), and a clear adds a
  // cursor home after its last byte; telnet doubles 0xFF.
  worstEncoding_ = coding.utf8 ? std::max(static_cast<size_t>(kMaxUtf8PerCp437), sizeof kClearHome) : coding.telnet ? 2 : 1;
  OutputMoved();
  utf8_.Reset();
  telnet_.Reset(coding.telnetMode);
  if (coding.telnet) {
    uint8_t offer[telnet::kMaxOffer];
    Append(offer, telnet_.Offer(offer));
    Flush();
  }
}

void FdLine::Hangup() {
  connected_ = false;
  outLength_ = 0;
  heldBack_ = false;
  OutputMoved();
}

void FdLine::Close() {
  if (inFd_ < 0) return;
  // The last words (colours set back, a goodbye) get a short while to leave; a caller who
  // does not read holds the end no longer than that.
  Flush();
  for (int waited = 0; OutputPending() && waited < kCloseDrainMs; waited += kCloseDrainStepMs) {
    pollfd p{outFd_, POLLOUT, 0};
    poll(&p, 1, kCloseDrainStepMs);
    Flush();
  }
  Release();
  close(inFd_);
  if (outFd_ != inFd_) close(outFd_);
  inFd_ = outFd_ = -1;
  Hangup();
}

ModemStatus FdLine::Modem() {
  ModemStatus status;
  // CTS stays present after a hang-up: what is still sent is dropped at once instead of
  // waiting for a clear-to-send that can never come.
  status.dsr = status.dcd = connected_;
  return status;
}

bool FdLine::CanWrite() { return !connected_ || Room(worstEncoding_); }

void FdLine::Append(const uint8_t* bytes, size_t n) {
  std::memcpy(out_.data() + outLength_, bytes, n);
  outLength_ += n;
  OutputMoved();
}

bool FdLine::TakeReply(const uint8_t* bytes, size_t n) {
  if (!connected_ || !Room(n)) return false;
  Append(bytes, n);
  return true;
}

void FdLine::Write(uint8_t b) {
  if (!connected_ || !Room(worstEncoding_)) return;
  if (coding_.utf8 && b == kFormFeed) {
    Append(kClearHome, sizeof kClearHome);
  } else if (coding_.utf8) {
    char coded[4];  // EncodeUtf8's longest; a code page 437 character takes kMaxUtf8PerCp437 at most
    Append(reinterpret_cast<const uint8_t*>(coded), static_cast<size_t>(Cp437ToUtf8(b, coded)));
  } else if (coding_.telnet && b == telnet::kIac) {
    const uint8_t doubled[2] = {telnet::kIac, telnet::kIac};
    Append(doubled, 2);
  } else {
    Append(&b, 1);
  }
  if (!Room(worstEncoding_)) Flush();  // full: it leaves now, not at the next wait
}

void FdLine::Flush() {
  size_t sent = 0;
  while (connected_ && sent < outLength_) {
    const uint8_t* from = out_.data() + sent;
    size_t n = outLength_ - sent;
    ssize_t done = outSocket_ ? send(outFd_, from, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(outFd_, from, n);
    if (done > 0) {
      sent += static_cast<size_t>(done);
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;  // the other side is not taking more now; the wait watches for room
    } else {
      Hangup();  // a broken pipe, a reset, a hung-up terminal
      return;
    }
  }
  if (sent == 0) return;
  outLength_ -= sent;
  std::memmove(out_.data(), out_.data() + sent, outLength_);
  OutputMoved();
}

// Up to n bytes from the system; 0 when none wait or the other side has gone (end of file
// or an error: the line is then down).
long FdLine::ReadSome(uint8_t* into, size_t n) {
  for (;;) {
    ssize_t got = inSocket_ ? recv(inFd_, into, n, MSG_DONTWAIT) : read(inFd_, into, n);
    if (got > 0) return got;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    Hangup();
    return 0;
  }
}

size_t FdLine::Read(uint8_t* bytes, size_t max) {
  size_t n = 0;
  if (heldBack_ && max > 0) {
    bytes[n++] = held_;
    heldBack_ = false;
  }
  while (connected_ && n < max) {
    // Never more from the system than fits once decoded, so nothing is left between the
    // descriptor and the caller's buffer (one held-back byte at most, when max is 1).
    size_t want = max - n;
    if (coding_.utf8) want = want / Utf8Decoder::kMaxOut > 0 ? want / Utf8Decoder::kMaxOut : 1;
    if (want > kInputChunk) want = kInputChunk;
    long got = ReadSome(in_.data(), want);
    for (long i = 0; i < got; ++i) {
      uint8_t b = in_[static_cast<size_t>(i)];
      if (coding_.telnet && !telnet_.Receive(b, b, *this)) continue;
      uint8_t decoded[Utf8Decoder::kMaxOut];
      int count = 1;
      if (coding_.utf8)
        count = utf8_.Take(b, decoded);
      else
        decoded[0] = b;
      for (int k = 0; k < count; ++k) {
        if (n < max) {
          bytes[n++] = decoded[k];
        } else {
          held_ = decoded[k];
          heldBack_ = true;
        }
      }
    }
    if (static_cast<size_t>(got) < want) break;  // nothing more waits now
  }
  return n;
}
