// How engines and models reach the user. Engines never print: the command line, the window and
// the tests each implement this interface in their own way.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace magmarin {

enum class TMessageKind { Information, Warning, Error };
enum class TAbortIgnore { Abort, Ignore };

class IUserChannel {
 public:
  virtual ~IUserChannel() = default;
  // One line for the output pane (the text report).
  virtual void ReportLine(const std::string& line) = 0;
  // One line for the debug pane.
  virtual void DebugLine(const std::string& line) = 0;
  // A modal message; returns when the user has closed it.
  virtual void ShowMessage(const std::string& text, TMessageKind kind) = 0;
  // The "Abort or Ignore?" question; returns the user's answer.
  virtual TAbortIgnore AskAbortOrIgnore(const std::string& text) = 0;
};

// Discards everything and answers Ignore: for model calls made outside a calculation.
class TSilentChannel : public IUserChannel {
 public:
  void ReportLine(const std::string&) override {}
  void DebugLine(const std::string&) override {}
  void ShowMessage(const std::string&, TMessageKind) override {}
  TAbortIgnore AskAbortOrIgnore(const std::string&) override { return TAbortIgnore::Ignore; }
};

// Keeps every line, message and question, for tests; answers with a preset reply.
class TRecordingChannel : public IUserChannel {
 public:
  void ReportLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    Report.push_back(line);
  }
  void DebugLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    Debug.push_back(line);
  }
  void ShowMessage(const std::string& text, TMessageKind) override {
    std::lock_guard lock(mutex_);
    Messages.push_back(text);
  }
  TAbortIgnore AskAbortOrIgnore(const std::string& text) override {
    std::lock_guard lock(mutex_);
    Questions.push_back(text);
    return Answer;
  }

  std::vector<std::string> Report, Debug, Messages, Questions;
  TAbortIgnore Answer = TAbortIgnore::Ignore;

 private:
  std::mutex mutex_;
};

}  // namespace magmarin
