#include "platform/lines/telnet.h"

using namespace telnet;

void TelnetEngine::Reset(Mode mode) {
  mode_ = mode;
  phase_ = Phase::kData;
  verb_ = 0;
  afterCr_ = false;
  echoRefused_ = false;
  subBytes_ = 0;
  ours_.fill(State::kNo);
  his_.fill(State::kNo);
  oursAnswers_.fill(0);
  hisAnswers_.fill(0);
}

size_t TelnetEngine::Offer(uint8_t* out) {
  if (mode_ != Mode::kNegotiate) return 0;
  size_t n = 0;
  auto ask = [&](uint8_t verb, uint8_t option) {
    out[n++] = kIac;
    out[n++] = verb;
    out[n++] = option;
    (verb == kWill ? ours_ : his_)[option] = State::kWantYes;
  };
  ask(kWill, kEcho);
  ask(kWill, kSuppressGoAhead);
  ask(kWill, kBinary);
  ask(kDo, kBinary);
  return n;
}

// What we do ourselves when asked: echo the caller's keys, go without go-aheads, send 8 bits.
bool TelnetEngine::WeDo(uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

// What the client may do: send 8 bits, go without go-aheads. Everything else (its echo, its
// terminal type, its window size, ...) is refused: the door has no use for it.
bool TelnetEngine::HeMay(uint8_t option) { return option == kSuppressGoAhead || option == kBinary; }

// Each side's option follows the "Q method" (we never ask to turn one off): a request in a settled state
// is agreed to or refused and answered once; an answer to our own request is not answered;
// a request that repeats the settled state is ignored. So neither side can make us loop.
void TelnetEngine::Negotiate(uint8_t verb, uint8_t option, TelnetReplySink& replies) {
  bool aboutUs = verb == kDo || verb == kDont;
  bool enable = verb == kDo || verb == kWill;
  // Also in passive mode, where the board made the offer: only the client's word counts.
  if (aboutUs && option == kEcho) echoRefused_ = !enable;
  State& state = aboutUs ? ours_[option] : his_[option];
  uint8_t& answers = aboutUs ? oursAnswers_[option] : hisAnswers_[option];
  if (answers >= kMaxAnswersPerOption) return;
  bool allowed = aboutUs ? WeDo(option) : HeMay(option);
  uint8_t yes = aboutUs ? kWill : kDo;
  uint8_t no = aboutUs ? kWont : kDont;
  uint8_t answer = 0;
  switch (state) {
    case State::kNo:
      if (enable) {
        if (allowed) state = State::kYes;
        answer = allowed ? yes : no;
      }
      break;
    case State::kYes:
      if (!enable) {
        state = State::kNo;
        answer = no;
      }
      break;
    case State::kWantYes:  // the answer to our offer: agreed, or refused
      state = enable ? State::kYes : State::kNo;
      break;
  }
  if (answer) {
    ++answers;
    const uint8_t reply[kMaxReply] = {kIac, answer, option};
    replies.TakeReply(reply, sizeof reply);
  }
}

bool TelnetEngine::Receive(uint8_t b, uint8_t& data, TelnetReplySink& replies) {
  switch (phase_) {
    case Phase::kData:
      if (b == kIac) {
        phase_ = Phase::kCommand;
        return false;
      }
      if (afterCr_ && (b == '\n' || b == '\0')) {
        afterCr_ = false;
        return false;
      }
      afterCr_ = b == '\r';
      data = b;
      return true;
    case Phase::kCommand:
      phase_ = Phase::kData;
      if (b == kIac) {  // a doubled 0xFF is one data byte
        afterCr_ = false;
        data = b;
        return true;
      }
      if (b >= kWill && b <= kDont) {
        verb_ = b;
        phase_ = Phase::kOption;
      } else if (b == kSb) {
        subBytes_ = 0;
        phase_ = Phase::kSub;
      }
      // Every other command (NOP, go-ahead, break, interrupt, are-you-there, erase ...)
      // is dropped: nothing but data bytes reaches the door.
      return false;
    case Phase::kOption:
      phase_ = Phase::kData;
      Negotiate(verb_, b, replies);
      return false;
    case Phase::kSub:
    case Phase::kSubCommand:
      if (++subBytes_ > kMaxSubnegotiation) {  // it never ends: what follows is data again
        phase_ = Phase::kData;
        return Receive(b, data, replies);
      }
      if (phase_ == Phase::kSubCommand)
        phase_ = b == kSe ? Phase::kData : Phase::kSub;
      else if (b == kIac)
        phase_ = Phase::kSubCommand;
      return false;
  }
  return false;
}
