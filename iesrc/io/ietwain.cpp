// The scanner parameter set and the TWAIN shutdown with its log.
#include "iesrc/io/ietwain.h"

#include <dlfcn.h>

#include "iesrc/io/roradirio.h"

// owner_ is set in the initialiser list before SetDefaults runs, because the three owner flags are
// derived from it.
TIETWainParams::TIETWainParams(TRoradIrIO* owner) : owner_(owner) { SetDefaults(); }

TIETWainParams::~TIETWainParams() {
  TIETWainShared state;
  // A fresh state record has state 1, no library and KeepLibrary false, so this shutdown destroys
  // the proxy window, writes its log lines and closes no library.
  IETW_Shutdown(state, *this);
}

void TIETWainParams::SetDefaults() {
  Capabilities.clear();
  CapabilityStream.Clear();
  for (TIEDoubleList* list : {&XResolution, &YResolution, &XScaling, &YScaling, &Contrast,
                              &Brightness, &Threshold, &Rotation}) {
    list->Clear();
  }
  for (TIEIntegerList* list : {&PixelType, &BitDepth, &Orientation}) list->Clear();
  Gamma = 2.2;
  VisibleDialog = true;
  ProgressIndicators = true;
  FeederEnabled = false;
  AutoFeed = false;
  DuplexEnabled = false;
  // With a null owner the acquired picture, its parameters and progress are not routed to an
  // owner.
  const bool ioOwner = owner_ != nullptr;
  DeliverToOwner = ioOwner;
  FillOwnerParams = ioOwner;
  ProgressToOwner = ioOwner;
  PhysicalWidth = -1.0;
  PhysicalHeight = -1.0;
  SelectedSourceIndex = -2;
  AppManufacturer.clear();
  AppProductFamily.clear();
  AppProductName.clear();
  AppVersionInfo.clear();
  SelectedSourceName.clear();
}

void IETW_LogWrite(const std::string& message) { AppendLogLine(TWainLogFile, message); }

void IETW_Shutdown(TIETWainShared& state, TIETWainParams& params) {
  if (params.ProxyWindow) {
    IETW_LogWrite("DestroyProxyWindow");
    params.ProxyWindow.reset();
    IETW_LogWrite("  DestroyProxyWindow : destroyed");
  }
  // The proxy window is destroyed before this check, so it goes even when state 0 ends the
  // shutdown here.
  if (state.State == 0) return;
  IETW_LogWrite("IETW_UnloadSourceManager");
  if (state.KeepLibrary) {
    // A kept library leaves State and Library unchanged, so a later session can reuse it.
    IETW_LogWrite("  IETW_UnloadSourceManager not Unloaded, for future uses");
    return;
  }
  if (state.Library) dlclose(state.Library);
  // Library is cleared and State reset to 0, so a second shutdown on the same record returns
  // early.
  state.Library = nullptr;
  state.State = 0;
  IETW_LogWrite("  IETW_UnloadSourceManager : Unload OK");
}
