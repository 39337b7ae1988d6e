// How the core hands its messages out. The conversion never prints or opens a
// file itself: every line for the user and every line of the conversion log
// goes to a Reporter, in the order in which the conversion makes them. Each
// message carries its own indentation and line end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/limits.h"

namespace tonvert {

// One argument of a message format: a number or a text.
class MessageArg {
 public:
  template <typename T>
  requires std::is_integral_v<T> MessageArg(T number)
      : number_(static_cast<uint64_t>(number)) {}                              // NOLINT: implicit
  MessageArg(std::string_view text) : text_(text), isText_(true) {}            // NOLINT: implicit
  MessageArg(const char* text) : MessageArg(std::string_view(text)) {}         // NOLINT: implicit
  MessageArg(const std::string& text) : MessageArg(std::string_view(text)) {}  // NOLINT: implicit

  uint64_t number() const { return number_; }
  std::string_view text() const { return text_; }
  bool isText() const { return isText_; }

 private:
  uint64_t number_ = 0;
  std::string_view text_;
  bool isText_ = false;
};

// `format` with its conversions replaced by `args` in order. Knows the
// conversions the messages use: %s, %u, %X and the zero-padded %02u, %02X and
// %08X. Much cheaper than printf, which matters for inputs that make millions
// of warnings. formatMessage writes at `out`, which has room for
// messageBound() bytes, and returns the end.
size_t messageBound(std::string_view format, std::initializer_list<MessageArg> args);
char* formatMessage(char* out, std::string_view format, std::initializer_list<MessageArg> args);
void appendMessage(std::string& out, std::string_view format,
                   std::initializer_list<MessageArg> args);

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void print(std::string_view text) = 0;  // standard output
  virtual void log(std::string_view text) = 0;    // the conversion log

  void printf(std::string_view format, std::initializer_list<MessageArg> args = {}) {
    print(message(format, args));
  }
  void logf(std::string_view format, std::initializer_list<MessageArg> args = {}) {
    if (logBudget_ == 0) return;  // not even formatted: a hostile file may make millions
    logLine(message(format, args));
  }
  // A log message formatted already, under the same cap as logf.
  void logLine(std::string_view text) {
    if (logBudget_ == 0) return;
    if (text.size() >= logBudget_) {
      logBudget_ = 0;
      log(kLogLimitMessage);
      return;
    }
    logBudget_ -= text.size();
    logged_ += text.size();
    log(text);
  }

  // A file's log begins with its "%s:" line, which counts in its allowance:
  // kLogBase bytes until limitLog sets the allowance for the file's size. The message
  // that would reach the allowance is replaced by kLogLimitMessage, and the
  // rest are dropped. Standard output has no cap.
  void startFileLog(std::string_view name) {
    logBudget_ = kLogBase;
    logged_ = 0;
    logf("%s:\n", {name});
  }
  // The file's allowance becomes `bytes`, counting what it logged since
  // startFileLog.
  void limitLog(uint64_t bytes) { logBudget_ = logged_ < bytes ? bytes - logged_ : 0; }
  static constexpr std::string_view kLogLimitMessage =
      "  Log limit reached, further messages of this file are not logged\n";

 private:
  // The message formatted, in `line_` when it fits.
  std::string_view message(std::string_view format, std::initializer_list<MessageArg> args);

  char line_[256];
  std::string buffer_;
  uint64_t logBudget_ = UINT64_MAX;
  uint64_t logged_ = 0;
};

}  // namespace tonvert
