// Names read from a file are bytes, not always UTF-8. Shown as text, each
// byte that starts no valid UTF-8 sequence stands for the character of its
// value (U+0080 to U+00FF), so every name can be written and read back.
#pragma once

#include <string>
#include <string_view>

namespace tonvert {

// `bytes` as UTF-8: each byte that starts no valid sequence becomes U+00XX.
std::string asUtf8(std::string_view bytes);

// `bytes` on one line as the JSON writes it: valid UTF-8 as it is, every
// other byte, a control character, '"' and '\' as \u00XX.
std::string escaped(std::string_view bytes);

// `bytes` as lower-case hex digits, two a byte: a name recoverable whatever it holds.
std::string lowerHex(std::string_view bytes);

}  // namespace tonvert
