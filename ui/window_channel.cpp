#include "ui/window_channel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace magmarin::ui {

TWindowChannel::TWindowChannel(QObject* parent) : QObject(parent) {}

bool TWindowChannel::OnUiThread() const {
  return QThread::currentThread() == thread();
}

void TWindowChannel::Post(QStringList& pending, const std::string& line) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    pending.append(QString::fromStdString(line));
    if (!flushPosted_) flushPosted_ = post = true;
  }
  if (post)
    QMetaObject::invokeMethod(
        this, [this] { Flush(); }, Qt::QueuedConnection);
}

void TWindowChannel::ReportLine(const std::string& line) {
  Post(report_, line);
}

void TWindowChannel::DebugLine(const std::string& line) {
  Post(debug_, line);
}

void TWindowChannel::Flush() {
  QStringList report, debug;
  {
    std::lock_guard lock(mutex_);
    report.swap(report_);
    debug.swap(debug_);
    flushPosted_ = false;
  }
  if (!report.isEmpty() && OnReport) OnReport(report);
  if (!debug.isEmpty() && OnDebug) OnDebug(debug);
}

void TWindowChannel::ShowMessage(const std::string& text, TMessageKind kind) {
  if (closing_.load()) return;
  const QString q = QString::fromStdString(text);
  auto show = [this, q, kind] {
    Flush();  // the lines written before the message stand above it in the pane
    if (!closing_.load() && OnMessage) OnMessage(q, kind);
  };
  if (OnUiThread())
    show();
  else
    QMetaObject::invokeMethod(this, show, Qt::BlockingQueuedConnection);
}

TAbortIgnore TWindowChannel::AskAbortOrIgnore(const std::string& text) {
  if (closing_.load()) return TAbortIgnore::Abort;
  const QString q = QString::fromStdString(text);
  TAbortIgnore answer = TAbortIgnore::Abort;
  auto ask = [this, q, &answer] {
    Flush();
    answer = !closing_.load() && OnAsk ? OnAsk(q) : TAbortIgnore::Abort;
  };
  if (OnUiThread())
    ask();
  else
    QMetaObject::invokeMethod(this, ask, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace magmarin::ui
