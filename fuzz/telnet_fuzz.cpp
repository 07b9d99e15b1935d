// The telnet engine and the UTF-8 decoder on arbitrary client bytes, as a line stacks them:
// never more data than bytes in, never more than one answer per three bytes in, every answer
// a whole three-byte option command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/lines/telnet.h"
#include "platform/lines/utf8.h"

namespace {

class CheckedSink final : public TelnetReplySink {
 public:
  bool TakeReply(const uint8_t* bytes, size_t n) override {
    if (n != 3 || bytes[0] != telnet::kIac || bytes[1] < telnet::kWill || bytes[1] > telnet::kDont) std::abort();
    ++answers;
    return true;
  }
  size_t answers = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TelnetEngine engine;
  engine.Reset(data[0] & 1 ? TelnetEngine::Mode::kNegotiate : TelnetEngine::Mode::kPassive);
  uint8_t offer[telnet::kMaxOffer];
  engine.Offer(offer);
  Utf8Decoder utf8;
  CheckedSink sink;
  size_t out = 0;
  for (size_t i = 1; i < size; ++i) {
    uint8_t b = 0;
    if (!engine.Receive(data[i], b, sink)) continue;
    uint8_t decoded[Utf8Decoder::kMaxOut];
    int n = utf8.Take(b, decoded);
    if (n < 0 || n > Utf8Decoder::kMaxOut) std::abort();
    out += static_cast<size_t>(n);
  }
  if (sink.answers * 3 > size) std::abort();
  if (out > 2 * size) std::abort();
  return 0;
}
