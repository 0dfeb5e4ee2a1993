// Library start-up and shutdown: the hook table, the start-up count and this unit's own tables.
#include "iesrc/core/hyieutils.h"

#include <dlfcn.h>

#include <cmath>
#include <mutex>
#include <numbers>

#include "iesrc/core/iegdiplus.h"
#include "iesrc/core/iepresetim.h"
#include "iesrc/core/iewords.h"
#include "platform/rtl/Numbers.h"

int32_t CosineTable[256] = {};
int64_t MinFileSizeOverride = -1;
bool AllowFileFallback = true;
bool AllowFragments = true;
void* ColorManagementLibrary = nullptr;
int32_t DefaultDpiX = 300;
int32_t DefaultDpiY = 300;

// The start-up rows of the processing unit, the I/O unit and the fax coder, in the folders above the core. Their
// libraries name these functions to the linker, so a program that links one of them runs its
// row; a program of the lower folders alone sees null here and skips the row.
[[gnu::weak]] void RoradIrProcUnitInit();
[[gnu::weak]] void RoradIrProcUnitFinal();
[[gnu::weak]] void InitIOUnit();
[[gnu::weak]] void DoneIOUnit();
[[gnu::weak]] void InitCCITTTables();
[[gnu::weak]] void FreeCCITTTables();
[[gnu::weak]] void InitJ2000();
[[gnu::weak]] void DoneJ2000();
[[gnu::weak]] void InitWIC();
[[gnu::weak]] void DoneWIC();

namespace {

// A unit's hooks go into its row when the unit lands. The imaging-component probe (row 2) must
// run before the format registry is built (row 7), which offers HD Photo only when it succeeded.
std::array<TIEUnitHooks, UnitHookCount> g_hooks = {{
    {"iegdiplus", GdiPlusUnitInit, GdiPlusUnitFinal},
    {"iewic", InitWIC, DoneWIC},
    {"hyiedefs", InitGrayWeights, FinalizeDefs},
    {"hyieutils", InitializeUtils, FinalizeUtils},
    {"iej2000", InitJ2000, DoneJ2000},
    {"ievect", nullptr, nullptr},       // RoradIrVectUnitInit / RoradIrVectUnitFinal
    {"roradirio", InitIOUnit, DoneIOUnit},
    {"roradirproc", RoradIrProcUnitInit, RoradIrProcUnitFinal},
    {"roradirview", nullptr, nullptr},  // RoradIrViewUnitInit / RoradIrViewUnitFinal
    {"tifccitt", InitCCITTTables, FreeCCITTTables},
    {"ietextc", nullptr, nullptr},      // IETextControlUnitInit / IETextControlUnitFinal
    {"iepresetim", PresetImagesInit, PresetImagesFinal},
}};

int g_staticInitCount = 0;

// Recursive, as a hook may itself ask for the library.
std::recursive_mutex& StaticInitLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

std::array<TIEUnitHooks, UnitHookCount>& UnitHookTable() { return g_hooks; }

int StaticInitCount() {
  std::lock_guard<std::recursive_mutex> guard(StaticInitLock());
  return g_staticInitCount;
}

void StaticInitialize() {
  std::lock_guard<std::recursive_mutex> guard(StaticInitLock());
  if (g_staticInitCount == 0) {
    for (const TIEUnitHooks& row : g_hooks) {
      if (row.Init) row.Init();
    }
  }
  ++g_staticInitCount;
}

void StaticFinalize() {
  std::lock_guard<std::recursive_mutex> guard(StaticInitLock());
  if (g_staticInitCount == 0) return;
  if (--g_staticInitCount > 0) return;
  for (auto row = g_hooks.rbegin(); row != g_hooks.rend(); ++row) {
    if (row->Final) row->Final();
  }
}

void BuildCosineTable() {
  const long double pi = std::numbers::pi_v<long double>;
  for (int i = 0; i < 256; ++i) {
    CosineTable[i] = static_cast<int32_t>(Round(64.0L - 64.0L * std::cos(i * pi / 255.0L)));
  }
}

void InitializeUtils() {
  FillAllWords();
  MinFileSizeOverride = -1;
  AllowFileFallback = true;
  AllowFragments = true;
  ColorManagementLibrary = nullptr;
  DefaultDpiX = 300;
  DefaultDpiY = 300;
  BuildCosineTable();
}

void FinalizeUtils() {
  ReleaseColorManagementLibrary();
  if (ColorManagementLibrary) {
    dlclose(ColorManagementLibrary);
    ColorManagementLibrary = nullptr;
  }
}
