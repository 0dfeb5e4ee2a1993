// The editor's entry point: explicit library start-up, the main window, the event loop.
#include <QtWidgets/QApplication>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPeluBase.h"
#include "glstage/Source/GLStageInit.h"
#include "glstage/Source/Platform/Viewer/GLQtViewer.h"
#include "iesrc/core/hyieutils.h"
#include "platform/rtl/SafeFiles.h"

int main(int argc, char** argv) {
  // A save past the file-size limit fails with a message; it must not end the program.
  IgnoreFileSizeSignal();
  QApplication app(argc, argv);
  InitEngine();
  InitGLQtViewer();
  StaticInitialize();
  InitTextureBitmaps();
  InitBrushMask();
  int rc = 0;
  {
    TMainFrm mainFrm;
    mainFrm.show();
    rc = app.exec();
  }
  FreeBrushMask();
  FreeTextureBitmaps();
  StaticFinalize();
  DoneGLQtViewer();
  DoneEngine();
  return rc;
}
