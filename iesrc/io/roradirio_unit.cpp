// The I/O unit's process-wide state: its start-up and shutdown hooks, the finalization at exit
// and the plug-in list; and its two services that write text, the I/O log and the text export
// of an image.
#include <dlfcn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "iesrc/codecs/giflzw.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/ieraw.h"
#include "iesrc/codecs/tiflzw.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/io/roradirio.h"

bool UseFileExists = false;
std::string TWainLogFile;
std::string IOLogFile;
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

namespace {

// The JPEG reads of the CIFF metadata, each by a fresh component.
bool MeasureRawJpeg(TStream* stream, int32_t& width, int32_t& height) {
  try {
    TRoradIrIO io(nullptr);
    io.ParamsFromStreamFormat(stream, fiJPEG);
    if (io.Aborting()) return false;
    width = io.Params().Width;
    height = io.Params().Height;
    return true;
  } catch (...) {
    return false;
  }
}

void LoadRawJpeg(TStream* stream, TIEBitmap* bitmap) {
  try {
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(bitmap);
    io.LoadFromStreamJpeg(stream);
  } catch (...) {
  }
}

// A load of a small file takes and frees a few blocks of some hundred kilobytes (the picture,
// the reader's buffer, an alpha channel). Under the C library's sliding thresholds each went back
// to the system when freed, and the next load faulted it in again, which cost many times the
// decode; pinned thresholds keep such blocks in the heap. Blocks of 4 MB and more are still
// mappings of their own, and more than 16 MB free at the heap's top still goes back.
void KeepLoadMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
}

}  // namespace

void InitIOUnit() {
  KeepLoadMemory();
  RawJpegHooks() = {MeasureRawJpeg, LoadRawJpeg};
  UseFileExists = false;
  IETIFFLZWDecompress = TIFFLZWDecompress;
  IETIFFLZWCompress = TIFFLZWCompress;
  IEGIFLZWDecompress = GIFLZWDecompress;
  IEGIFLZWCompress = GIFLZWCompress;
  TempFolderOverride.clear();
  BuildFileFormatRegistry();
  LoadWinInet();
  TWainLogFile.clear();
  DIBTraceProc = IOLog;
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
  UnloadWinInet();
  // Nothing keeps the TWAIN log open between its lines.
  g_plugins.clear();
}

void IOUnitFinalization() {
  TempFolderOverride.clear();
  TWainLogFile.clear();
  IOLogFile.clear();
}

void IOLog(const std::string& message) { AppendLogLine(IOLogFile, message); }

void AppendLogLine(const std::string& fileName, const std::string& message) {
  if (fileName.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Opened for each line, so the log holds every line written so far whatever happens next. A
  // log that cannot be written is skipped: logging never fails the work it reports on.
  std::ofstream log(fileName, std::ios::binary | std::ios::app);
  if (!log) return;
  log.write(stamp, static_cast<std::streamsize>(length));
  log << " : " << message << '\n';
}

// ---------------------------------------------------------------------------------------------
// Text export

namespace {

std::string Hex2(uint8_t byte) { return IntToHexAnsi(byte, 2); }

// The lines of kind 0 (a constant declaration) or 1 (a list of "0x" items); `bytes` holds at least
// one byte.
void WriteByteList(std::ostream& text, const std::vector<uint8_t>& bytes, const std::string& name,
                   bool declaration) {
  const std::string sizeName = name + "_Size";
  const std::string prefix = declaration ? "$" : "0x";
  const std::string indent = declaration ? "    " : "";
  if (declaration) {
    text << "const\n";
    text << "  " << sizeName << " = " << bytes.size() << ";\n";
    text << "  " << name << " : array [0.." << sizeName << "-1] of byte = (\n";
  } else {
    text << "\\\\ Size=" << bytes.size() << '\n';
  }
  std::string line;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    line += prefix + Hex2(bytes[i]) + ",";
    if (line.size() > 70) {
      text << indent << line << '\n';
      line.clear();
    }
  }
  text << indent << line << prefix << Hex2(bytes.back()) << (declaration ? ");" : "") << '\n';
}

// One line per row of "W@#*+:., ", darkest first, by the grey level of each pixel.
void WriteCharacterArt(std::ostream& text, TIEBitmap* bitmap) {
  static constexpr char kShades[] = "W@#*+:., ";
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  TIEAccessModeGuard guard(bitmap, iedRead);
  std::string line(static_cast<size_t>(width), ' ');
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + 3 * x;
      const int32_t grey = (p[2] * GrayWeightRed + p[1] * GrayWeightGreen + p[0] * GrayWeightBlue) / 100;
      // Trunc(g / 255 x 9) in integers; 255 alone reaches 9, the blank like 254.
      const int32_t index = std::min(grey * 9 / 255, 8);
      line[static_cast<size_t>(x)] = kShades[index];
    }
    text << line << '\n';
  }
}

}  // namespace

void TRoradIrIO::SaveImageAsText(const std::string& fileName, TIEFormatId formatId, int32_t kind) {
  std::ostringstream text;
  if (kind >= 0 && kind <= 2) {
    TMemoryStream encoded;
    SaveToStreamFormat(&encoded, formatId);
    encoded.SetPosition(0);
    const int64_t n = encoded.Size();
    std::string name = fileName;
    if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
    if (kind == 2) {
      WriteStreamAsBase64Lines(&encoded, text, 76);
    } else {
      // Nothing to list: the last item would be a byte that is not there.
      if (n <= 0) {
        aborting_ = true;
        return;
      }
      std::vector<uint8_t> bytes(static_cast<size_t>(n));
      encoded.ReadBuffer(bytes.data(), n);
      WriteByteList(text, bytes, name, kind == 0);
    }
  } else if (kind == 3 && CheckTargetBitmap({ie24RGB})) {
    WriteCharacterArt(text, target_);
  }
  const std::string content = text.str();
  TIEWideFileStream file(fileName, 0xFFFF);
  if (!content.empty()) file.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  params_->FileName = fileName;
}
