// magmarin-gui: the desktop window of Magmarin.
#include <QApplication>
#include <QDir>

#include "models/registry.h"
#include "ui/main_window.h"
#include "ui/window_channel.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Magmarin");
  QApplication::setApplicationVersion("4.2.0.1");

  magmarin::ui::TWindowChannel channel;
  std::unique_ptr<magmarin::TContext> ctx = magmarin::CreateContext(&channel);
  // The tables of a run go beside the program file unless the user chooses another place
  // ("File for output...").
  ctx->ProgramDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
  ctx->Options.Initial_Dir = ctx->ProgramDir;
  ctx->Options.Saving_Dir = ctx->ProgramDir;

  magmarin::ui::TMainWindow window(*ctx, channel);
  window.show();
  return app.exec();
}
