// The telnet engine: what the client's bytes give as data and as answers, whole and split at
// every byte boundary; that negotiation settles against any peer; and that junk (a lone IAC,
// an endless subnegotiation, runs of 0xFF, a storm of options) keeps it sane.
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/lines/telnet.h"

namespace {

using namespace telnet;
using Bytes = std::string;
using Mode = TelnetEngine::Mode;

Bytes B(std::initializer_list<int> bytes) {
  Bytes s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

class Collect final : public TelnetReplySink {
 public:
  bool TakeReply(const uint8_t* bytes, size_t n) override {
    if (full) return false;
    replies.append(reinterpret_cast<const char*>(bytes), n);
    return true;
  }
  Bytes replies;
  bool full = false;
};

// Data and answers for input, fed in two pieces split at split.
struct Result {
  Bytes data, replies;
};
Result Feed(TelnetEngine& engine, const Bytes& input, size_t split = 0) {
  Result r;
  Collect sink;
  auto feed = [&](const Bytes& part) {
    for (char c : part) {
      uint8_t d = 0;
      if (engine.Receive(static_cast<uint8_t>(c), d, sink)) r.data.push_back(static_cast<char>(d));
    }
  };
  feed(input.substr(0, split));
  feed(input.substr(split));
  r.replies = sink.replies;
  return r;
}

struct TelnetCase {
  const char* what;
  Mode mode;
  Bytes input;
  Bytes data;
  Bytes replies;
};

const Bytes kIacIac = B({kIac, kIac});

const TelnetCase kCases[] = {
    {"plain text", Mode::kNegotiate, "hello", "hello", ""},
    {"CR LF is one CR", Mode::kNegotiate, "a\r\nb", "a\rb", ""},
    {"CR NUL is one CR", Mode::kNegotiate, B({'a', '\r', 0, 'b'}), "a\rb", ""},
    {"CR alone stays", Mode::kNegotiate, "a\rb", "a\rb", ""},
    {"CR CR LF", Mode::kNegotiate, "\r\r\n", "\r\r", ""},
    {"LF alone stays", Mode::kNegotiate, "a\nb", "a\nb", ""},
    {"NUL alone stays", Mode::kNegotiate, B({'a', 0}), B({'a', 0}), ""},
    {"doubled 0xFF is one data byte", Mode::kNegotiate, B({'a', kIac, kIac, 'b'}), B({'a', 0xFF, 'b'}), ""},
    {"CR then 0xFF keeps both", Mode::kNegotiate, B({'\r', kIac, kIac}), B({'\r', 0xFF}), ""},
    {"commands are stripped", Mode::kNegotiate, B({'a', kIac, 241, kIac, 249, kIac, 246, kIac, 244, 'b'}), "ab", ""},
    {"a stray SE is stripped", Mode::kNegotiate, B({kIac, kSe, 'x'}), "x", ""},
    {"subnegotiation is stripped", Mode::kNegotiate, B({'a', kIac, kSb, 24, 0, 'x', 't', kIac, kSe, 'b'}), "ab", ""},
    {"IAC IAC inside a subnegotiation", Mode::kNegotiate, B({kIac, kSb, 31, kIac, kIac, 0, kIac, kSe, 'b'}), "b", ""},
    {"client echo refused", Mode::kNegotiate, B({kIac, kWill, kEcho}), "", B({kIac, kDont, kEcho})},
    {"terminal type refused", Mode::kNegotiate, B({kIac, kWill, 24}), "", B({kIac, kDont, 24})},
    {"window size refused", Mode::kNegotiate, B({kIac, kWill, 31}), "", B({kIac, kDont, 31})},
    {"unknown option asked of us refused", Mode::kNegotiate, B({kIac, kDo, 39}), "", B({kIac, kWont, 39})},
    {"client may suppress go-ahead", Mode::kNegotiate, B({kIac, kWill, kSuppressGoAhead}), "",
     B({kIac, kDo, kSuppressGoAhead})},
    {"DONT for an option that is off is not answered", Mode::kNegotiate, B({kIac, kDont, 39}), "", ""},
    {"WONT for an option that is off is not answered", Mode::kNegotiate, B({kIac, kWont, 24}), "", ""},
    {"answers to our offer are not answered", Mode::kNegotiate,
     B({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kDo, kBinary, kIac, kWill, kBinary}), "", ""},
    {"a refused offer is not asked again", Mode::kNegotiate, B({kIac, kDont, kEcho, kIac, kWont, kBinary}), "", ""},
    {"agreed, then turned off: answered once", Mode::kNegotiate,
     B({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kDont, kEcho}), "", B({kIac, kWont, kEcho})},
    {"turned off, then asked again: agreed", Mode::kNegotiate,
     B({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kDo, kEcho}), "", B({kIac, kWont, kEcho, kIac, kWill, kEcho})},
    {"the same request twice is answered once", Mode::kPassive,
     B({kIac, kDo, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead}), "", B({kIac, kWill, kSuppressGoAhead})},
    {"passive: a request for echo is agreed", Mode::kPassive, B({kIac, kDo, kEcho}), "", B({kIac, kWill, kEcho})},
    {"passive: unknown options refused", Mode::kPassive, B({kIac, kDo, 24, kIac, kWill, 31}), "",
     B({kIac, kWont, 24, kIac, kDont, 31})},
    {"passive: data and doubled 0xFF", Mode::kPassive, B({'x', kIac, kIac, '\r', '\n'}), B({'x', 0xFF, '\r'}), ""},
};

TEST(TelnetEngine, ClientBytesGiveDataAndAnswersWholeOrSplit) {
  for (const TelnetCase& c : kCases) {
    for (size_t split = 0; split <= c.input.size(); ++split) {
      SCOPED_TRACE(std::string(c.what) + ", split at " + std::to_string(split));
      TelnetEngine engine;
      engine.Reset(c.mode);
      uint8_t offer[kMaxOffer];
      engine.Offer(offer);
      Result r = Feed(engine, c.input, split);
      EXPECT_EQ(r.data, c.data);
      EXPECT_EQ(r.replies, c.replies);
    }
  }
}

TEST(TelnetEngine, OffersACharacterAtATimeEightBitSessionOnlyWhenNegotiating) {
  TelnetEngine engine;
  uint8_t offer[kMaxOffer];
  engine.Reset(Mode::kNegotiate);
  size_t n = engine.Offer(offer);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(offer), n),
            B({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kWill, kBinary, kIac, kDo, kBinary}));
  Feed(engine, B({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kDo, kBinary, kIac, kWill, kBinary}));
  EXPECT_TRUE(engine.OursOn(kEcho));
  EXPECT_TRUE(engine.OursOn(kSuppressGoAhead));
  EXPECT_TRUE(engine.OursOn(kBinary));
  EXPECT_TRUE(engine.HisOn(kBinary));

  engine.Reset(Mode::kPassive);
  EXPECT_EQ(engine.Offer(offer), 0u);
  EXPECT_FALSE(engine.OursOn(kEcho));
}

// The client's last word on the door's echo decides, in either mode: a line-mode client says
// DONT ECHO (to the offer, or later to the board's), and may take it back with DO ECHO.
TEST(TelnetEngine, EchoRefusedFollowsTheClientsLastWord) {
  struct Case {
    const char* what;
    Mode mode;
    Bytes input;
    bool refused;
  } cases[] = {
      {"offer taken", Mode::kNegotiate, B({kIac, kDo, kEcho}), false},
      {"offer refused", Mode::kNegotiate, B({kIac, kDont, kEcho}), true},
      {"no answer yet", Mode::kNegotiate, "", false},
      {"refused, then wanted", Mode::kNegotiate, B({kIac, kDont, kEcho, kIac, kDo, kEcho}), false},
      {"handed over, never said", Mode::kPassive, "abc", false},
      {"handed over, refused", Mode::kPassive, B({kIac, kDont, kEcho}), true},
      {"another option refused", Mode::kNegotiate, B({kIac, kDont, kSuppressGoAhead}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetEngine engine;
    engine.Reset(c.mode);
    uint8_t offer[kMaxOffer];
    engine.Offer(offer);
    Feed(engine, c.input);
    EXPECT_EQ(engine.EchoRefused(), c.refused);
    engine.Reset(c.mode);
    EXPECT_FALSE(engine.EchoRefused()) << "a new call starts afresh";
  }
}

// Two engines wired back to back, each answering the other, settle: no exchange of answers
// goes on for ever, even when the other side opens with requests it does not mean (its own
// engine never made them, so the two disagree about those options).
TEST(TelnetEngine, NegotiationAgainstAnAnsweringPeerSettles) {
  std::mt19937 random(9);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    TelnetEngine door, peer;
    door.Reset(Mode::kNegotiate);
    peer.Reset(trial % 2 ? Mode::kNegotiate : Mode::kPassive);
    uint8_t offer[kMaxOffer];
    Bytes toPeer(reinterpret_cast<char*>(offer), door.Offer(offer));
    Bytes toDoor(reinterpret_cast<char*>(offer), peer.Offer(offer));
    // The peer also opens with requests of its own, some repeated, some contradictory.
    for (int k = 0; k < 8; ++k) {
      toDoor.push_back(static_cast<char>(kIac));
      toDoor.push_back(static_cast<char>(kWill + random() % 4));
      toDoor.push_back(static_cast<char>(random() % 6 == 0 ? random() % 256 : random() % 4));
    }
    int rounds = 0;
    while ((!toPeer.empty() || !toDoor.empty()) && rounds < 100) {
      Result d = Feed(door, toDoor);
      Result p = Feed(peer, toPeer);
      EXPECT_EQ(d.data, "");
      toPeer = d.replies;
      toDoor = p.replies;
      ++rounds;
    }
    EXPECT_LT(rounds, 2 * kMaxAnswersPerOption + 4);
  }
}

TEST(TelnetEngine, JunkKeepsTheEngineSane) {
  TelnetEngine engine;
  engine.Reset(Mode::kNegotiate);

  // A lone IAC at the end of one read is the start of a command in the next.
  EXPECT_EQ(Feed(engine, B({'a', kIac})).data, "a");
  EXPECT_EQ(Feed(engine, B({kIac, 'b'})).data, B({0xFF, 'b'}));

  // A run of 0xFF: every pair is one data byte; an odd one out waits for its partner.
  Result run = Feed(engine, Bytes(1001, '\xff'));
  EXPECT_EQ(run.data, Bytes(500, '\xff'));
  EXPECT_EQ(Feed(engine, "\xffz").data, "\xffz");

  // A subnegotiation that never ends is cut: what follows the cut is data again.
  Bytes endless = B({kIac, kSb, 24}) + Bytes(kMaxSubnegotiation - 1, 'x') + "typed";
  EXPECT_EQ(Feed(engine, endless).data, "typed");
  Bytes longer = B({kIac, kSb, 24}) + Bytes(100000, 'x');
  EXPECT_EQ(Feed(engine, longer).data.size(), 100000u - kMaxSubnegotiation + 1);
  EXPECT_EQ(Feed(engine, "ok").data, "ok");
}

TEST(TelnetEngine, AnOptionStormGetsAtMostOneAnswerPerRequest) {
  std::mt19937 random(1143);
  TelnetEngine engine;
  engine.Reset(Mode::kNegotiate);
  Bytes storm;
  int requests = 0;
  for (int k = 0; k < 20000; ++k) {
    storm += B({kIac, static_cast<int>(kWill + random() % 4), static_cast<int>(random() % 256)});
    ++requests;
  }
  Result r = Feed(engine, storm + "after");
  EXPECT_EQ(r.data, "after");
  ASSERT_EQ(r.replies.size() % 3, 0u);
  EXPECT_LE(r.replies.size() / 3, static_cast<size_t>(requests));
  // Only options it knows were ever agreed to.
  for (size_t i = 0; i < r.replies.size(); i += 3) {
    uint8_t verb = static_cast<uint8_t>(r.replies[i + 1]), option = static_cast<uint8_t>(r.replies[i + 2]);
    if (verb == kWill) {
      EXPECT_TRUE(option == kEcho || option == kSuppressGoAhead || option == kBinary) << +option;
    }
    if (verb == kDo) {
      EXPECT_TRUE(option == kSuppressGoAhead || option == kBinary) << +option;
    }
  }
}

TEST(TelnetEngine, AnswersThatCannotBeTakenAreDroppedAndTheStateStays) {
  TelnetEngine engine;
  engine.Reset(Mode::kPassive);
  Collect sink;
  sink.full = true;
  uint8_t d = 0;
  for (uint8_t b : B({kIac, kDo, kEcho})) engine.Receive(b, d, sink);
  EXPECT_TRUE(engine.OursOn(kEcho));
  sink.full = false;
  for (uint8_t b : B({kIac, kDo, kEcho})) engine.Receive(b, d, sink);
  EXPECT_EQ(sink.replies, "");  // already on: a repeated request is not answered
}

}  // namespace
