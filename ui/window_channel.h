// The window's user channel: report and debug lines reach the panes on the user-interface thread
// in batches, at most TBatchedCall::DefaultInterval apart, however fast a run writes them (a run
// that wrote a line at a time into the event queue kept the window from its clicks when the
// processor was busy); a message box or the "Abort or Ignore?" question blocks the calling thread
// until the user has answered on the user-interface thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

#include "core/user_channel.h"

class QTimer;

namespace magmarin::ui {

// Calls a function on the thread of its object (the user-interface thread), at most once per
// interval however often it is asked, from any thread: the asks made in between are served by one
// call. The function takes whatever piled up since the last call.
class TBatchedCall : public QObject {
 public:
  static constexpr int DefaultInterval = 50;  // ms: at most 20 redraws a second
  TBatchedCall(std::function<void()> call, int intervalMs = DefaultInterval, QObject* parent = nullptr);

  // Any thread.
  void Request();
  // The object's thread: calls at once (what piled up is handed over now).
  void CallNow();

 private:
  void Schedule();
  void Fire();

  std::function<void()> call_;
  int interval_;
  std::atomic<bool> pending_{false};
  QElapsedTimer last_;
  QTimer* timer_;
};

class TWindowChannel : public QObject, public IUserChannel {
  Q_OBJECT
 public:
  explicit TWindowChannel(QObject* parent = nullptr);

  void ReportLine(const std::string& line) override;
  void DebugLine(const std::string& line) override;
  void ShowMessage(const std::string& text, TMessageKind kind) override;
  TAbortIgnore AskAbortOrIgnore(const std::string& text) override;

  // Called on the user-interface thread; set by the window.
  std::function<void(const QStringList&)> OnReport;
  std::function<void(const QStringList&)> OnDebug;
  std::function<void(const QString&, TMessageKind)> OnMessage;
  std::function<TAbortIgnore(const QString&)> OnAsk;

  // The window is closing: messages are no longer shown and questions are answered Abort, so a
  // worker waiting for the user cannot hold the closing window.
  void SetClosing() { closing_.store(true); }
  bool Closing() const { return closing_.load(); }

  // Hands the gathered lines to the panes now (user-interface thread).
  void Flush();

 private:
  void Post(QStringList& pending, const std::string& line);
  void Deliver();
  bool OnUiThread() const;

  std::mutex mutex_;
  QStringList report_, debug_;
  TBatchedCall batch_;
  std::atomic<bool> closing_{false};
};

}  // namespace magmarin::ui
