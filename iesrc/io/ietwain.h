#pragma once
// The scanner parameter set kept by the I/O component, and what is left of a TWAIN session at its
// end: the shutdown that destroys a proxy window and unloads the source manager, with its log.
// Nothing here talks to a scanner.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"

class TRoradIrIO;

// The state of a TWAIN session. A fresh record has no source manager loaded yet: state 1.
struct TIETWainShared {
  // The window that owns the source's dialogs: the active window, which a library without
  // windows does not have (0).
  uintptr_t OwnerWindow = 0;
  int32_t State = 1;
  std::string Manufacturer, ProductFamily, ProductName, VersionInfo;
  // The source manager library, when loaded.
  void* Library = nullptr;
  // Kept loaded for a later session instead of being freed at the shutdown.
  bool KeepLibrary = false;
};

class TIETWainParams : public TObject {
 public:
  explicit TIETWainParams(TRoradIrIO* owner);
  // Runs the TWAIN shutdown on a fresh state record, which writes to the TWAIN log.
  ~TIETWainParams() override;
  TIETWainParams(const TIETWainParams&) = delete;
  TIETWainParams& operator=(const TIETWainParams&) = delete;

  // Empties every list and text and restores the start values.
  void SetDefaults();
  TRoradIrIO* Owner() const { return owner_; }

  // Capability records as a source returned them, and their stream form.
  std::vector<std::vector<uint8_t>> Capabilities;
  TMemoryStream CapabilityStream;
  // What the chosen source offers.
  TIEDoubleList XResolution, YResolution, XScaling, YScaling;
  TIEIntegerList PixelType, BitDepth;
  TIEDoubleList Contrast, Brightness, Threshold, Rotation;
  TIEIntegerList Orientation;
  double Gamma = 2.2;
  bool VisibleDialog = true;
  bool ProgressIndicators = true;
  bool FeederEnabled = false;
  bool AutoFeed = false;
  bool DuplexEnabled = false;
  // True when the owner is an I/O component, as it always is: the acquired picture, its
  // parameters and the progress go to the owner.
  bool DeliverToOwner = true;
  bool FillOwnerParams = true;
  bool ProgressToOwner = true;
  // The physical page, -1: not set.
  double PhysicalWidth = -1.0;
  double PhysicalHeight = -1.0;
  // The source to use; -2: not chosen.
  int32_t SelectedSourceIndex = -2;
  std::string AppManufacturer, AppProductFamily, AppProductName, AppVersionInfo;
  std::string SelectedSourceName;
  // The hidden window a session opens for the source manager's messages; destroyed at the
  // shutdown.
  std::unique_ptr<TObject> ProxyWindow;

 private:
  TRoradIrIO* owner_;
};

// The end of a TWAIN session: destroys the proxy window the params hold, and unloads the source
// manager unless the state is 0, freeing its library unless it is marked kept.
void IETW_Shutdown(TIETWainShared& state, TIETWainParams& params);
// Appends "date time : message" to TWainLogFile; nothing while it is empty.
void IETW_LogWrite(const std::string& message);
