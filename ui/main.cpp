// magmarin-gui: the desktop window of Magmarin.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include "models/registry.h"
#include "results/file_io.h"
#include "ui/forms/window_start.h"
#include "ui/main_window.h"
#include "ui/window_channel.h"

int main(int argc, char** argv) {
  // A window started with a closed standard stream must not write its messages into a table.
  magmarin::OpenClosedStandardStreams();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Magmarin");
  QApplication::setApplicationVersion("4.2.0.1");

  magmarin::ui::TWindowChannel channel;
  std::unique_ptr<magmarin::TContext> ctx = magmarin::CreateContext(&channel);
  // The tables of a run go to the user's documents ("Magmarin" there), not beside the program,
  // whose folder an installed program cannot write; "File for output..." chooses another place.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  folder += "/Magmarin";
  if (!QDir().mkpath(folder)) folder = QDir::currentPath();
  ctx->ProgramDir = QDir::toNativeSeparators(folder).toStdString();
  // The user's default set when one is saved, else the settings of the main job.
  std::string note;
  magmarin::ui::StartSettings(*ctx, note);

  magmarin::ui::TMainWindow window(*ctx, channel);
  window.show();
  if (!note.empty()) window.ShowStartNote(QString::fromStdString(note));
  return app.exec();
}
