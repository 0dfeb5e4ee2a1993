// The processing routines the bitmap core calls, as the processing unit installs them.
#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"

TIEProcessingHooks& ProcessingHooks() {
  static TIEProcessingHooks hooks;
  return hooks;
}

void ProcessingMissing() { throw Exception("The image processing unit is not started"); }
