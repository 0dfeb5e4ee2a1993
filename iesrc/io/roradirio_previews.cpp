// The installed runner of the "Parameters preview" dialog.
#include "iesrc/io/roradirio_previews.h"

TIEPreviewsDialogRunner& PreviewsDialogRunner() {
  static TIEPreviewsDialogRunner runner;
  return runner;
}
