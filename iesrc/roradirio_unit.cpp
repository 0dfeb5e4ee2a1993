// The I/O unit's process-wide state: its start-up and shutdown hooks, the finalization at exit,
// the plug-in list and the I/O log.
#include <dlfcn.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

#include "iesrc/roradirio.h"

bool UseFileExists = false;
std::string TWainLogFile;
std::string IOLogFile;
int32_t QuantizerMethod = -1;
int32_t NeuQuantSampling = -1;
bool BufferedReadOption = false;
int32_t MetafileMaxSize = 8000;

namespace {

std::vector<std::unique_ptr<TIEIOPlugin>> g_plugins;

}  // namespace

std::vector<std::unique_ptr<TIEIOPlugin>>& IOPlugins() { return g_plugins; }

void FreeIOPlugins() {
  for (std::unique_ptr<TIEIOPlugin>& plugin : g_plugins) {
    UnregisterFileFormat(plugin->FormatId);
    if ((plugin->Flags & 1) == 0) delete plugin->CriticalSection;
    plugin->CriticalSection = nullptr;
    if (plugin->LibHandle) dlclose(plugin->LibHandle);
    plugin->LibHandle = nullptr;
  }
  g_plugins.clear();
}

void InitIOUnit() {
  UseFileExists = false;
  // The LZW coders are set by their own units when those land.
  TempFolderOverride.clear();
  BuildFileFormatRegistry();
  TWainLogFile.clear();
  ConvertPixelRowProc = ConvertPixelRow;
  EnableICC = false;
  g_plugins.clear();
  QuantizerMethod = -1;
  NeuQuantSampling = -1;
  BufferedReadOption = false;
  UseCMYKProfile = true;
  FreeCMYKProfiles();
  MetafileMaxSize = 8000;
  // The finalization runs once, at exit; registered now, it runs before the statics it clears
  // are destroyed.
  static std::once_flag finalization;
  std::call_once(finalization, [] { std::atexit(IOUnitFinalization); });
}

void DoneIOUnit() {
  FreeCMYKProfiles();
  FreeIOPlugins();
  FreeFileFormatRegistry();
  // Nothing keeps the TWAIN log open between its lines.
  g_plugins.clear();
}

void IOUnitFinalization() {
  TempFolderOverride.clear();
  TWainLogFile.clear();
  IOLogFile.clear();
}

void IOLog(const std::string& message) {
  if (IOLogFile.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Opened for each line, so the log holds every line written so far whatever happens next. A
  // log that cannot be written is skipped: logging never fails the work it reports on.
  std::ofstream log(IOLogFile, std::ios::binary | std::ios::app);
  if (!log) return;
  log.write(stamp, static_cast<std::streamsize>(length));
  log << " : " << message << '\n';
}
