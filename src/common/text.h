// Names read from a file are bytes, not always UTF-8. Shown as text, each
// byte that starts no valid UTF-8 sequence stands for the character of its
// value (U+0080 to U+00FF), so every name can be written and read back.
#pragma once

#include <string>
#include <string_view>

namespace tonvert {

// The length of the valid UTF-8 sequence at `at` (1 to 4); 0 when there is none.
size_t utf8SequenceAt(std::string_view bytes, size_t at);

// `bytes` as UTF-8: each byte that starts no valid sequence becomes U+00XX.
std::string asUtf8(std::string_view bytes);

// `bytes` on one line as the JSON writes it: valid UTF-8 as it is, every
// other byte, a control character, '"' and '\' as \u00XX.
std::string escaped(std::string_view bytes);

// `bytes` as lower-case hex digits, two a byte: a name recoverable whatever it holds.
std::string lowerHex(std::string_view bytes);

// Where the piece of `bytes` from `at` of about `most` bytes ends: between
// the characters asUtf8 and escaped read, so that the pieces recode as the
// whole does.
size_t pieceEnd(std::string_view bytes, size_t at, size_t most);

// Calls piece(part) for each part of `bytes` in turn, 64 KiB or so each, so
// that a long name is recoded a part at a time.
template <typename Piece>
void forEachPiece(std::string_view bytes, Piece&& piece) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = pieceEnd(bytes, at, size_t{1} << 16);
    piece(bytes.substr(at, end - at));
    at = end;
  }
}

}  // namespace tonvert
