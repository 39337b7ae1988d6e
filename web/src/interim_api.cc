/*
 * Pairs a conversion with its facts by calling inspect, then the three-argument convert.
 */
#include "interim_api.h"

#include "cli/facts_output.h"
namespace tonvert {
Conversion convert(std::span<const uint8_t> rseq, std::string_view name, const Options& options,
                   Info& info) {
  // If inspect throws, info keeps its old value.
  info = inspect(rseq, name, options);
  return convert(rseq, name, options);
}
std::string infoJson(const Info& info) { return jsonLine(info); }
}  // namespace tonvert
