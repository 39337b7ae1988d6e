// TEMPORARY until main's single-call convert lands: remove with interim_api.cc.
#pragma once
#include "tonvert/tonvert.h"
namespace tonvert {
Conversion convert(std::span<const uint8_t> rseq, std::string_view name, const Options& options,
                   Info& info);
std::string infoJson(const Info& info);
}  // namespace tonvert
