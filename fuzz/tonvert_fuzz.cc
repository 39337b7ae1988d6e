// libFuzzer target: the whole in-memory conversion of one input (its first
// byte chooses the options), aborting when the produced MIDI file or the
// reported result breaks a check of conversion_check.h; then the facts and
// the listing of the same file, which must stay within 64 bytes per input
// byte and 1 MiB.

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "support/conversion_check.h"
#include "tonvert/tonvert.h"

namespace {

void fail(const std::string& fault) {
  std::fprintf(stderr, "check failed: %s\n", fault.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tonvert::testing::ConversionResult conversion;  // its buffers serve every input
  const std::string fault = tonvert::testing::checkConversion(std::span(data, size), conversion);
  if (!fault.empty()) fail("conversion: " + fault);
  if (size == 0) return 0;
  const std::span<const uint8_t> rseq(data + 1, size - 1);
  const uint64_t bound = 64 * rseq.size() + (uint64_t{1} << 20);
  tonvert::Options options;
  options.ignoreJumps = data[0] & 1;
  options.extraControllers = data[0] & 2;
  options.loops = data[0] & 4 ? 3 : 1;
  options.loopMarkers = data[0] & 8;
  const tonvert::Info info = tonvert::info(rseq, "fuzz.rseq", options);
  if (tonvert::infoJson(info).size() > bound) fail("the facts' JSON past its bound");
  if (tonvert::infoText(info).size() > bound) fail("the facts' text past its bound");
  if (tonvert::listing(rseq).size() > bound) fail("the listing past its bound");
  return 0;
}
