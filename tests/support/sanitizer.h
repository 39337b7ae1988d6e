// Whether the tests run under AddressSanitizer, whose shadow memory makes
// address-space limits meaningless: tests of running out of memory skip
// themselves there.
#pragma once

namespace tonvert::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace tonvert::testing
