// How the core hands its events out. The conversion never prints or opens a
// file itself: every event goes to a Reporter, in the order in which the
// conversion meets them, which turns it into its lines (events.h) for the
// user and for the conversion log. Each line carries its own indentation and
// line end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/events.h"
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

// `format` with its conversions replaced by `args` in order, appended to
// `out`. Knows the conversions the messages use: %s, %u, %X and the
// zero-padded %02u, %02X and %08X. Much cheaper than printf, which matters
// for inputs that make millions of warnings.
void appendMessage(std::string& out, std::string_view format,
                   std::initializer_list<MessageArg> args);

// Sees each event's lines as they are made (the facts of a file): the
// printed one, and the logged one when it was logged under the log's cap.
class EventObserver {
 public:
  virtual ~EventObserver() = default;
  virtual void printed(Event event, std::string_view text) = 0;
  virtual void logged(Event event, std::string_view text) = 0;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void print(Event event, std::string_view text) = 0;  // standard output
  virtual void log(std::string_view text) = 0;                 // the conversion log

  // The event's lines (events.h) with `args`, printed and logged. A log line
  // past the cap is not even formatted: a hostile file may make millions.
  void report(Event event, std::initializer_list<MessageArg> args = {}) {
    const EventLines& lines = linesOf(event);
    if (!lines.printed.empty()) {
      const std::string_view text = message(lines.printed, args);
      print(event, text);
      if (observer_) observer_->printed(event, text);
    }
    if (!lines.logged.empty() && logBudget_ != 0) {
      const std::string_view text = message(lines.logged, args);
      if (logLine(text) && observer_) observer_->logged(event, text);
    }
  }
  // The warning for an unknown command byte, its line put together by hand:
  // hostile input can make millions of them, and the formatter would cost
  // more than all the rest of their work.
  void reportUnknownCommand(uint8_t command) {
    static_assert(linesOf(Event::kUnknownCommand).logged == "  WARNING: Unknown command %02X\n");
    if (logBudget_ == 0) return;
    char line[] = "  WARNING: Unknown command XX\n";
    constexpr size_t kDigits = sizeof line - 4;
    line[kDigits] = "0123456789ABCDEF"[command >> 4];
    line[kDigits + 1] = "0123456789ABCDEF"[command & 0xF];
    const std::string_view text(line, sizeof line - 1);
    if (logLine(text) && observer_) observer_->logged(Event::kUnknownCommand, text);
  }

  void observe(EventObserver* observer) { observer_ = observer; }

  // A file's log begins with its "%s:" line, which counts in its allowance:
  // kLogBase bytes until limitLog sets the allowance for the file's size. The message
  // that would reach the allowance is replaced by kLogLimitMessage, and the
  // rest are dropped. Standard output has no cap.
  void startFileLog(std::string_view name) {
    logBudget_ = kLogBase;
    logged_ = 0;
    logLine(message(linesOf(Event::kFileName).logged, {name}));
  }
  // The file's allowance becomes `bytes`, counting what it logged since
  // startFileLog.
  void limitLog(uint64_t bytes) { logBudget_ = logged_ < bytes ? bytes - logged_ : 0; }
  static constexpr std::string_view kLogLimitMessage =
      "  Log limit reached, further messages of this file are not logged\n";

 protected:
  // The message formatted, in `line_` when it fits.
  std::string_view message(std::string_view format, std::initializer_list<MessageArg> args);

 private:
  // Logs `text` under the cap; false when it was not logged.
  bool logLine(std::string_view text) {
    if (logBudget_ == 0) return false;
    if (text.size() >= logBudget_) {
      logBudget_ = 0;
      log(kLogLimitMessage);
      return false;
    }
    logBudget_ -= text.size();
    logged_ += text.size();
    log(text);
    return true;
  }

  char line_[256];
  std::string buffer_;
  uint64_t logBudget_ = UINT64_MAX;
  uint64_t logged_ = 0;
  EventObserver* observer_ = nullptr;
};

}  // namespace tonvert
