#include "editor/uReg.h"

#include "platform/rtl/Settings.h"

TPeluSettings Settings;

void ClampAxisIndex(int32_t& index) {
  if (index < 0)
    index = 0;
  else if (index > 5)
    index = 5;
}

namespace {
void Bound(int32_t& v, int32_t lo, int32_t hi) {
  if (v < lo)
    v = lo;
  else if (v > hi)
    v = hi;
}

// Not at least 0 (NaN included) becomes 0, above 2 becomes 2.
void BoundThickness(double& v) {
  if (!(v >= 0.0))
    v = 0.0;
  else if (v > 2.0)
    v = 2.0;
}
}  // namespace

void ApplySettingsBounds(TPeluSettings& s) {
  // "View Level" is checked by the main window, which knows the three levels.
  Bound(s.Zoom, 1, 8);
  Bound(s.PointerSize, 1, 20);
  Bound(s.Grid, 0, 8);
  // No control sets the zoom factor: what does not zoom in, or zooms by more than twice per
  // notch (0, negative, NaN, huge), is the default.
  if (!(s.PreViewZoom > 1.0 && s.PreViewZoom <= kMaxPreViewZoom)) s.PreViewZoom = TPeluSettings().PreViewZoom;
  if (s.TgaSize != 64 && s.TgaSize != 128 && s.TgaSize != 256 && s.TgaSize != 512) s.TgaSize = 512;
  BoundThickness(s.ScThickness0);
  BoundThickness(s.ScThickness1);
  if (!(s.ScThickness1 >= s.ScThickness0)) s.ScThickness1 = s.ScThickness0;
  ClampAxisIndex(s.FocalLength);
  ClampAxisIndex(s.AroundTargetX);
  ClampAxisIndex(s.AroundTargetY);
  // A text longer than any path is no file name; it would also grow the file past what is read.
  for (std::string* name : {&s.BaseFile, &s.SclpFile, &s.TxtrFile, &s.HighFile})
    if (name->size() > kMaxFileNameBytes) name->clear();
}

namespace {
const char* const kSetup = "Setup";
const char* const kPlate = "Plate";
const char* const kSp3D = "Sp3D";
const char* const kOldFile = "OldFile";
}  // namespace

void LoadSettings(const TSettingsStore& store) {
  TPeluSettings& s = Settings;
  s.ViewLevel = store.ReadInteger(kSetup, "View Level", s.ViewLevel);
  s.Zoom = store.ReadInteger(kSetup, "Zoom", s.Zoom);
  s.PointerSize = store.ReadInteger(kSetup, "Pointer Size", s.PointerSize);
  s.Grid = store.ReadInteger(kSetup, "Grid", s.Grid);
  s.MaximizedWindow = store.ReadBool(kSetup, "Maximized Window", s.MaximizedWindow);
  s.PreViewZoom = store.ReadFloat(kSetup, "PreViewZoom", s.PreViewZoom);
  s.TgaSize = store.ReadInteger(kSetup, "TgaSize", s.TgaSize);
  s.ScThickness0 = store.ReadFloat(kPlate, "ScThickness0", s.ScThickness0);
  s.ScThickness1 = store.ReadFloat(kPlate, "ScThickness1", s.ScThickness1);
  s.ShowDirectionsDlg = store.ReadBool(kSetup, "ShowDirectionsDlg", s.ShowDirectionsDlg);
  s.ManualTextureUpdate = store.ReadBool(kSetup, "ManualTextureUpdate", s.ManualTextureUpdate);
  s.SculptTransparent = store.ReadBool(kSetup, "SculptTransparent", s.SculptTransparent);
  s.FileOverWrite = store.ReadBool(kSetup, "FileOverWrite", s.FileOverWrite);
  s.FocalLength = store.ReadInteger(kSp3D, "FocalLength", s.FocalLength);
  s.AroundTargetX = store.ReadInteger(kSp3D, "AroundTargetX", s.AroundTargetX);
  s.AroundTargetY = store.ReadInteger(kSp3D, "AroundTargetY", s.AroundTargetY);
  s.BaseFile = store.ReadString(kOldFile, "BaseFile", s.BaseFile);
  s.SclpFile = store.ReadString(kOldFile, "SclpFile", s.SclpFile);
  s.TxtrFile = store.ReadString(kOldFile, "TxtrFile", s.TxtrFile);
  s.HighFile = store.ReadString(kOldFile, "HighFile", s.HighFile);
  ApplySettingsBounds(s);
}

void LoadSettings() {
  const TSettingsStore store;
  LoadSettings(store);
}

namespace {

void WriteValues(TSettingsStore& store, bool maximised) {
  const TPeluSettings& s = Settings;
  auto name = [](const std::string& n) { return n.size() > kMaxFileNameBytes ? std::string() : n; };
  store.WriteInteger(kSetup, "View Level", s.ViewLevel);
  store.WriteInteger(kSetup, "Zoom", s.Zoom);
  store.WriteInteger(kSetup, "Pointer Size", s.PointerSize);
  store.WriteInteger(kSetup, "Grid", s.Grid);
  store.WriteBool(kSetup, "Maximized Window", maximised);
  store.WriteFloat(kSetup, "PreViewZoom", s.PreViewZoom);
  store.WriteInteger(kSetup, "TgaSize", s.TgaSize);
  store.WriteFloat(kPlate, "ScThickness0", s.ScThickness0);
  store.WriteFloat(kPlate, "ScThickness1", s.ScThickness1);
  store.WriteBool(kSetup, "ShowDirectionsDlg", s.ShowDirectionsDlg);
  store.WriteBool(kSetup, "ManualTextureUpdate", s.ManualTextureUpdate);
  store.WriteBool(kSetup, "SculptTransparent", s.SculptTransparent);
  store.WriteBool(kSetup, "FileOverWrite", s.FileOverWrite);
  store.WriteInteger(kSp3D, "FocalLength", s.FocalLength);
  store.WriteInteger(kSp3D, "AroundTargetX", s.AroundTargetX);
  store.WriteInteger(kSp3D, "AroundTargetY", s.AroundTargetY);
  store.WriteString(kOldFile, "BaseFile", name(s.BaseFile));
  store.WriteString(kOldFile, "SclpFile", name(s.SclpFile));
  store.WriteString(kOldFile, "TxtrFile", name(s.TxtrFile));
  store.WriteString(kOldFile, "HighFile", name(s.HighFile));
}

}  // namespace

bool SaveSettings(TSettingsStore& store, bool maximised) {
  WriteValues(store, maximised);
  // Values of others in the file may have grown it past what the next start reads; ours alone
  // always fit, so they are written on their own then.
  if (store.TextSize() > TSettingsStore::kMaxFileSize) {
    for (const std::string& section : store.ReadSections()) store.EraseSection(section);
    WriteValues(store, maximised);
  }
  return store.UpdateFile();
}

bool SaveSettings(bool maximised) {
  TSettingsStore store;
  return SaveSettings(store, maximised);
}
