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
#include <utility>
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
    // Files are answered through the window's own question, not by typing into a file dialog of
    // the toolkit, whose view learns of a file from a thread of its own: under load it now and then
    // had not, and the answer went astray.
    window->SetFileAnswer([this](const TFileQuestion& q) {
      if (fileAnswers.empty()) {
        ADD_FAILURE() << "the window asked for a file (" << q.Caption << ") and no answer was given";
        return std::string();
      }
      const auto [file, save] = fileAnswers.front();
      fileAnswers.erase(fileAnswers.begin());
      EXPECT_EQ(q.Save, save) << q.Caption;
      return file;
    });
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

  // Answers the window's next question for a file ("OpenFileDialog" or "SaveFileDialog") with file.
  void AnswerFile(const QString& file, const QString& dialog) {
    fileAnswers.push_back({QFileInfo(file).absoluteFilePath().toStdString(), dialog == "SaveFileDialog"});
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
  std::vector<std::pair<std::string, bool>> fileAnswers;  // file, asked to save
};

}  // namespace magmarin::ui::window_tests
