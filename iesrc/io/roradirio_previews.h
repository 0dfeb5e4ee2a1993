#pragma once
// The "Parameters preview" dialog lives with the widgets; the component reaches it through this
// runner, which the views install. Without one, DoPreviews shows nothing and gives false.
#include <functional>

#include "iesrc/io/roradirio.h"

// Creates the dialog for the component, runs it modally and releases it: true on OK.
using TIEPreviewsDialogRunner = std::function<bool(TRoradIrIO& io, TIEParamsPages pages)>;
TIEPreviewsDialogRunner& PreviewsDialogRunner();
