#include "ui/window_channel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace magmarin::ui {

TBatchedCall::TBatchedCall(std::function<void()> call, int intervalMs, QObject* parent)
    : QObject(parent), call_(std::move(call)), interval_(intervalMs), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { Fire(); });
}

void TBatchedCall::Request() {
  if (!pending_.exchange(true))
    QMetaObject::invokeMethod(
        this, [this] { Schedule(); }, Qt::QueuedConnection);
}

void TBatchedCall::Schedule() {
  if (!pending_.load() || timer_->isActive()) return;
  const qint64 since = last_.isValid() ? last_.elapsed() : interval_;
  if (since >= interval_)
    Fire();
  else
    timer_->start(static_cast<int>(interval_ - since));
}

void TBatchedCall::Fire() {
  // Cleared first: what arrives while the call runs asks for the next one.
  pending_.store(false);
  last_.restart();
  call_();
}

void TBatchedCall::CallNow() {
  timer_->stop();
  Fire();
}

TWindowChannel::TWindowChannel(QObject* parent) : QObject(parent), batch_([this] { Deliver(); }) {}

bool TWindowChannel::OnUiThread() const {
  return QThread::currentThread() == thread();
}

void TWindowChannel::Post(QStringList& pending, const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    pending.append(QString::fromStdString(line));
  }
  batch_.Request();
}

void TWindowChannel::ReportLine(const std::string& line) {
  Post(report_, line);
}

void TWindowChannel::DebugLine(const std::string& line) {
  Post(debug_, line);
}

void TWindowChannel::Deliver() {
  QStringList report, debug;
  {
    std::lock_guard lock(mutex_);
    report.swap(report_);
    debug.swap(debug_);
  }
  if (!report.isEmpty() && OnReport) OnReport(report);
  if (!debug.isEmpty() && OnDebug) OnDebug(debug);
}

void TWindowChannel::Flush() {
  batch_.CallNow();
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
