// The window's user channel: report and debug lines reach the panes as queued calls on the
// user-interface thread (gathered, so that a fast run does not flood the event queue), and a
// message box or the "Abort or Ignore?" question blocks the calling thread until the user has
// answered on the user-interface thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

#include "core/user_channel.h"

namespace magmarin::ui {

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
  bool OnUiThread() const;

  std::mutex mutex_;
  QStringList report_, debug_;
  bool flushPosted_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace magmarin::ui
