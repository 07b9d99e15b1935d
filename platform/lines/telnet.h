// Telnet as a protocol engine, apart from any socket: bytes from the client go in, the data
// bytes and the engine's answers come out. Each option's state is kept on both sides (ours
// and the client's), so a request is answered once and an answer is never answered again:
// no negotiation can loop. Options it does not know are refused; a subnegotiation is skipped
// and cut after a fixed number of bytes; CR LF and CR NUL from the client arrive as one CR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
// Bytes of a subnegotiation skipped before it counts as ended (none of ours use one).
constexpr int kMaxSubnegotiation = 64;
// Answers given about one option on one side, after which its requests are ignored: two
// sides that disagree about an option's state (a client that sends what it never meant)
// would otherwise answer each other's answers for ever.
constexpr uint8_t kMaxAnswersPerOption = 8;
// The longest answer to one received byte, and the longest opening offer.
constexpr size_t kMaxReply = 3;
constexpr size_t kMaxOffer = 12;
}  // namespace telnet

// Where the engine puts its answers: returns false when they cannot be taken (the client
// does not read); the answer is then dropped, and the option's state stays as answered.
class TelnetReplySink {
 public:
  virtual ~TelnetReplySink() = default;
  virtual bool TakeReply(const uint8_t* bytes, size_t n) = 0;
};

class TelnetEngine {
 public:
  enum class Mode : uint8_t {
    kNegotiate,  // we offer a character-at-a-time 8-bit session (a connection we made or took)
    kPassive,    // the board negotiated already: we answer requests, offer nothing
  };

  void Reset(Mode mode);
  // The opening offer (WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY) for
  // kNegotiate, nothing for kPassive. Writes at most kMaxOffer bytes; returns the count.
  size_t Offer(uint8_t* out);
  // One byte from the client; returns true and sets data when it is a data byte.
  bool Receive(uint8_t b, uint8_t& data, TelnetReplySink& replies);

  // The option is in force on our side (we do it) or on the client's side.
  bool OursOn(uint8_t option) const { return ours_[option] == State::kYes; }
  bool HisOn(uint8_t option) const { return his_[option] == State::kYes; }
  // The client's last word on our echo was DONT: its terminal shows what is typed (line
  // mode), so the keys must not be echoed to it.
  bool EchoRefused() const { return echoRefused_; }

 private:
  enum class State : uint8_t { kNo, kYes, kWantYes };  // kWantYes: we asked, no answer yet
  enum class Phase : uint8_t { kData, kCommand, kOption, kSub, kSubCommand };

  void Negotiate(uint8_t verb, uint8_t option, TelnetReplySink& replies);
  static bool WeDo(uint8_t option);
  static bool HeMay(uint8_t option);

  Mode mode_ = Mode::kPassive;
  Phase phase_ = Phase::kData;
  uint8_t verb_ = 0;
  bool afterCr_ = false;  // the last data byte was CR: a following LF or NUL is part of it
  bool echoRefused_ = false;
  int subBytes_ = 0;
  std::array<State, 256> ours_{};
  std::array<State, 256> his_{};
  std::array<uint8_t, 256> oursAnswers_{};
  std::array<uint8_t, 256> hisAnswers_{};
};
