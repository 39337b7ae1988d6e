/*
 * Checks appendMessage against literal results: numbers shorter and longer than their padding,
 * zero, the largest 32-bit values, texts and a percent sign that takes no argument.
 */
#include "common/report.h"

#include <gtest/gtest.h>

#include <string>

namespace tonvert {
namespace {

TEST(AppendMessageTest, ConversionsMatchPrintf) {
  struct Case {
    std::string_view format;
    std::initializer_list<MessageArg> args;
    std::string expected;
  };
  const Case cases[] = {
      {"  Trk %02u OK\n", {3}, "  Trk 03 OK\n"},
      {"  Trk %02u OK\n", {15}, "  Trk 15 OK\n"},
      {"%02u", {123}, "123"},
      {"0x%08X", {0x51455352u}, "0x51455352"},
      {"0x%08X", {0x1Fu}, "0x0000001F"},
      {"0x%X", {0u}, "0x0"},
      {"0x%X", {0xFFFFFFFFu}, "0xFFFFFFFF"},
      {"%u bytes", {4294967295u}, "4294967295 bytes"},
      {"%u", {0}, "0"},
      {"  WARNING: Unknown command %02X\n", {0x9}, "  WARNING: Unknown command 09\n"},
      {"%s:\n", {"dir/a b.rseq"}, "dir/a b.rseq:\n"},
      {"Jump (%s, %s)", {"backwards", "Track End"}, "Jump (backwards, Track End)"},
      {"100%%", {}, "100%"},
  };
  for (const Case& c : cases) {
    // The text already there must survive, and the comparison covers the length, so bytes left
    // over from messageBound would fail it.
    std::string out = "keep:";
    appendMessage(out, c.format, c.args);
    EXPECT_EQ(out, "keep:" + c.expected) << c.format;
  }
}

}  // namespace
}  // namespace tonvert
