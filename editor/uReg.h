#pragma once
// The editor's preferences: one process-wide record, read once at start-up and written once at exit.
#include <cstddef>
#include <cstdint>
#include <string>

// Every stored value, in the order SaveSettings writes them. The member initialisers are the
// built-in defaults.
struct TPeluSettings {
  int32_t ViewLevel = 1;       // "Setup" "View Level": 1 Near, 2 Middle, 4 Far
  int32_t Zoom = 2;            // "Setup" "Zoom": 2-D view scale, 1..8
  int32_t PointerSize = 3;     // "Setup" "Pointer Size": half size of point markers, 1..20
  int32_t Grid = 0;            // "Setup" "Grid": grid step in code steps, 0..8
  bool MaximizedWindow = false;  // "Setup" "Maximized Window"
  double PreViewZoom = 1.02;   // "Setup" "PreViewZoom": camera zoom factor per step
  int32_t TgaSize = 512;       // "Setup" "TgaSize": 64, 128, 256 or 512
  double ScThickness0 = 0.1;   // "Plate" "ScThickness0": overall thickness, 0..2
  double ScThickness1 = 0.2;   // "Plate" "ScThickness1": relief height, ScThickness0..2
  bool ShowDirectionsDlg = true;    // "Setup" "ShowDirectionsDlg"
  bool ManualTextureUpdate = true;  // "Setup" "ManualTextureUpdate"
  bool SculptTransparent = false;   // "Setup" "SculptTransparent"
  bool FileOverWrite = true;        // "Setup" "FileOverWrite"
  int32_t FocalLength = 1;     // "Sp3D" "FocalLength": device axis index 0..5
  int32_t AroundTargetX = 3;   // "Sp3D" "AroundTargetX"
  int32_t AroundTargetY = 4;   // "Sp3D" "AroundTargetY"
  std::string BaseFile;        // "OldFile" "BaseFile"
  std::string SclpFile;        // "OldFile" "SclpFile"
  std::string TxtrFile;        // "OldFile" "TxtrFile"
  std::string HighFile;        // "OldFile" "HighFile"
};

// Largest "PreViewZoom" kept on loading; values above it, and those not above 1, give the default.
constexpr double kMaxPreViewZoom = 2.0;
// Longest file name kept on loading and written (a Linux path holds at most 4096 bytes).
constexpr size_t kMaxFileNameBytes = 4096;

// The process-wide record; other units read and change it directly during a run.
extern TPeluSettings Settings;

// Below 0 becomes 0, above 5 becomes 5.
void ClampAxisIndex(int32_t& index);

// Brings every loaded value into its range, in table order (the thicknesses last but one, so that
// ScThickness1 is compared with the bounded ScThickness0).
void ApplySettingsBounds(TPeluSettings& s);

class TSettingsStore;

// Reads every value with the record's current value as default, then applies the bounds.
void LoadSettings();
void LoadSettings(const TSettingsStore& store);
// Writes every value, "Maximized Window" from the argument, into the store's file.
// Returns false when the file could not be written.
bool SaveSettings(bool maximised);
bool SaveSettings(TSettingsStore& store, bool maximised);
