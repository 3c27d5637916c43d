// The window's tests: a window over its own context under Qt's offscreen platform, messages
// recorded instead of shown, and helpers to answer its modal dialogs and read its tables.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/registry.h"
#include "ui/main_window.h"
#include "ui/window_channel.h"

namespace magmarin::ui::window_tests {

inline QApplication& App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests answer Qt's own dialogs: a native file dialog of the desktop (a portal, when its
    // service answers in time) is no widget the test can see, and would wait for ever.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Keeps the window's events flowing until pred holds or the time is up.
template <typename F>
bool WaitUntil(F pred, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

inline std::vector<std::string> Lines(const QString& path) {
  std::vector<std::string> lines;
  std::ifstream in(path.toStdString());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (char c : line) {
    if (c == ',') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  return cells;
}

// Answers the next modal dialog (named `name`, when given) once it is shown, with `answer`; then
// goes away.
class TModalAnswer : public QObject {
 public:
  TModalAnswer(std::function<void(QWidget*)> answer, QString name)
      : QObject(qApp),
        answer_(std::move(answer)),
        name_(std::move(name)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(60)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(10);
  }

 private:
  // Waits by the clock, not by a count of timer ticks: on a loaded machine the ticks come late and
  // a count ran out before a slow run had shown its dialog, which then waited for ever.
  void Poll() {
    QWidget* d = QApplication::activeModalWidget();
    const bool mine =
        d != nullptr && (name_.isEmpty() || d->objectName() == name_) && !d->property("answered").toBool();
    if (!mine && std::chrono::steady_clock::now() < deadline_) return;
    timer_.stop();
    deleteLater();
    if (!mine) {
      // Another dialog in its place, or the awaited one where no widget shows it, would hold the
      // test for ever: close them, and fail.
      if (auto* other = qobject_cast<QDialog*>(d)) other->reject();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w);
            dialog != nullptr && dialog->objectName() == name_ && !name_.isEmpty())
          dialog->reject();
      ADD_FAILURE() << "no dialog " << name_.toStdString() << " was shown"
                    << (d != nullptr ? ", but " + d->objectName().toStdString() : std::string());
      return;
    }
    d->setProperty("answered", true);
    answer_(d);
  }
  std::function<void(QWidget*)> answer_;
  QString name_;
  QTimer timer_;
  std::chrono::steady_clock::time_point deadline_;
};

inline void WhenModal(std::function<void(QWidget*)> answer, const QString& name = {}) {
  new TModalAnswer(std::move(answer), name);
}

// Answers the next file dialog (its object name: "OpenFileDialog" or "SaveFileDialog") with a file.
inline void AnswerFile(const QString& file, const QString& dialog) {
  WhenModal(
      [file](QWidget* d) {
        auto* f = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(f, nullptr) << d->metaObject()->className();
        // The dialog's file information comes from a thread of its own: until it has seen the
        // file, selectFile() may leave the view's old selection in place (it only types the name
        // when the name field has no focus), and selectedFiles() prefers a selection to the typed
        // name. So the selection is cleared and the whole path typed until the dialog gives it
        // back. done(), not accept(): accept() refuses a name it cannot see yet and leaves the
        // dialog open for ever; the window's own checks of the file are what the tests look at.
        const QString wanted = QFileInfo(file).absoluteFilePath();
        auto* name = f->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        f->selectFile(file);
        const bool seen = WaitUntil([&] {
          const QStringList chosen = f->selectedFiles();
          if (!chosen.isEmpty() && QFileInfo(chosen.front()).absoluteFilePath() == wanted) return true;
          for (auto* view : f->findChildren<QAbstractItemView*>())
            if (view->selectionModel() != nullptr) view->selectionModel()->clearSelection();
          name->setText(wanted);
          return false;
        });
        EXPECT_TRUE(seen) << "the file dialog never took " << wanted.toStdString();
        static_cast<QDialog*>(f)->done(QDialog::Accepted);
      },
      dialog);
}

// A data file of samples in dir.
inline QString WriteDataFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
  const QString path = dir.filePath(name);
  std::ofstream(path.toStdString()) << text;
  return path;
}

// A window over its own context; messages are recorded instead of shown.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir.isValid());
    ctx = CreateContext(&channel);
    ctx->ProgramDir = dir.path().toStdString();
    ctx->Options.Initial_Dir = ctx->Options.Saving_Dir = ctx->ProgramDir;
    window = std::make_unique<TMainWindow>(*ctx, channel);
    channel.OnMessage = [this](const QString& text, TMessageKind) { messages.push_back(text.toStdString()); };
    channel.OnAsk = [](const QString&) { return TAbortIgnore::Ignore; };
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override { window.reset(); }

  template <typename T>
  T* Find(const char* name) {
    T* w = window->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QAction* Action(const char* name) {
    for (QAction* a : window->findChildren<QAction*>())
      if (a->objectName() == name) return a;
    ADD_FAILURE() << "no menu item " << name;
    return nullptr;
  }

  // The settings of `magmarin run --stop frac=F --output frac=O --out DIR/prefix`.
  void Settings(double stopFrac, double outputFrac, const QString& prefix) {
    TStopConditions& s = ctx->Parameters.stop_conditions;
    s.StopFrac = true;
    s.StopMgO = s.StopTemp = s.StopFo = s.StopAn = s.StopCpx = s.StopOpx = s.StopPig = false;
    s.LastFrac = stopFrac;
    ctx->StartAssemblage.Stop_conditions = s;
    TOutput_conditions& o = ctx->Parameters.output_conditions;
    o.OutputFrac = true;
    o.OutputFo = o.OutputAn = o.OutputCpx = o.OutputOpx = o.OutputPig = o.OutputTemp = false;
    o.IntofFrac = outputFrac;
    ctx->Options.Saving_Dir = dir.path().toStdString();
    ctx->Options.User_prefix = prefix.toStdString();
    ctx->Options.ExportFile = true;
    window->UpdateComponents(false);
  }

  void Start() {
    ASSERT_FALSE(window->Running());
    QTest::mouseClick(window->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(window->Running());
    EXPECT_EQ(window->StartButton()->text(), "Interrupt calculations");
  }
  void WaitForRun() {
    ASSERT_TRUE(WaitUntil([this] { return !window->Running(); }));
    EXPECT_EQ(window->StartButton()->text(), "Start calculations");
  }

  QTemporaryDir dir;
  TWindowChannel channel;
  std::unique_ptr<TContext> ctx;
  std::unique_ptr<TMainWindow> window;
  std::vector<std::string> messages;
};

}  // namespace magmarin::ui::window_tests
