// libFuzzer target: the whole in-memory conversion of one input (its first
// byte chooses the options), aborting when the produced MIDI file or the
// reported result breaks a check of conversion_check.h, or when the facts or
// the listing of the same file pass their bound, the listing does not
// assemble back into the file, or the input assembled as text passes its;
// and the same bytes imported as a MIDI file, under the import's checks.

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "support/conversion_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tonvert::testing::ConversionResult conversion;  // its buffers serve every input
  std::string fault = tonvert::testing::checkConversion(std::span(data, size), conversion);
  if (fault.empty()) fault = tonvert::testing::checkInspection(std::span(data, size));
  if (fault.empty()) fault = tonvert::testing::checkImport(std::span(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "check failed: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
