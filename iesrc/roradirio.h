#pragma once
// The image I/O unit: the format registry and stream probing, the per-image parameter set and
// the I/O component that reads and writes pictures through the codecs.
// The code lives in roradirio_<topic>.cpp files behind this one header.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/roradirproc.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Streams.h"

class TIEBitmap;
class TIOParamsVals;

// ---------------------------------------------------------------------------------------------
// Format ids and registry entries (roradirio_registry.cpp)

// The format of a picture; FileType of a parameter set holds one. 22 and 23 are not used.
using TIEFormatId = int32_t;
constexpr TIEFormatId fiUnknown = 0;
constexpr TIEFormatId fiTIFF = 1;
constexpr TIEFormatId fiGIF = 2;
constexpr TIEFormatId fiJPEG = 3;
constexpr TIEFormatId fiPCX = 4;
constexpr TIEFormatId fiBMP = 5;
constexpr TIEFormatId fiICO = 6;
constexpr TIEFormatId fiCUR = 7;
constexpr TIEFormatId fiPNG = 8;
constexpr TIEFormatId fiWMF = 9;
constexpr TIEFormatId fiEMF = 10;
constexpr TIEFormatId fiTGA = 11;
constexpr TIEFormatId fiPXM = 12;
constexpr TIEFormatId fiJP2 = 13;
constexpr TIEFormatId fiJ2K = 14;
constexpr TIEFormatId fiAVI = 15;
constexpr TIEFormatId fiWBMP = 16;
constexpr TIEFormatId fiPS = 17;
constexpr TIEFormatId fiPDF = 18;
constexpr TIEFormatId fiDCX = 19;
constexpr TIEFormatId fiRAW = 20;
constexpr TIEFormatId fiBMPRAW = 21;
constexpr TIEFormatId fiPSD = 24;
constexpr TIEFormatId fiIEV = 25;
constexpr TIEFormatId fiLYR = 26;
constexpr TIEFormatId fiALL = 27;
constexpr TIEFormatId fiDICOM = 28;
constexpr TIEFormatId fiHDP = 29;

// Pages of the "Parameters preview" dialog.
enum TIEParamsPagesItem : uint8_t {
  ipgAll, ipgAuto, ipgJPEG, ipgTIFF, ipgGIF, ipgBMP, ipgPCX, ipgPNG, ipgTGA, ipgJPEG2000
};
using TIEParamsPages = TSet<TIEParamsPagesItem, 16>;

// The codec calling convention of registered formats. A reader with `preview` fills only the
// parameter set; failures set the abort byte of the progress record (a reader may also raise).
using TIEReadImageStream =
    std::function<void(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params,
                       TIEProgressRec& progress, bool preview)>;
using TIEWriteImageStream = std::function<void(TStream* stream, TIEBitmap* bitmap,
                                               TIOParamsVals& params, TIEProgressRec& progress)>;
using TIETryImageStream = std::function<bool(TStream* stream, TIEFormatId formatId)>;

// One registry entry. For the built-in formats ReadProc and WriteProc only mark "can read" and
// "can write" and ProbeProc always gives false: the component handles those formats itself.
class TIEFileFormatInfo : public TObject {
 public:
  TIEFormatId FormatId = fiUnknown;
  std::string Description;
  std::string Extensions;  // upper case, ';'-separated, no dots: "TIF;TIFF;FAX"
  bool Internal = false;
  TIEParamsPages DialogPage;
  TIEReadImageStream ReadProc;
  TIEWriteImageStream WriteProc;
  TIETryImageStream ProbeProc;
};

// Set by the HD Photo unit's start-up when the imaging component is at hand; the registry offers
// HD Photo only then.
extern bool WICAvailable;

// Creates the process-wide registry with the built-in entries (freeing an older one first).
void BuildFileFormatRegistry();
void FreeFileFormatRegistry();
// The entries in registry order (empty before BuildFileFormatRegistry).
const std::vector<std::unique_ptr<TIEFileFormatInfo>>& FileFormatRegistry();
// Appends the entry after every other one; null is ignored. Builds the registry when missing.
void RegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> info);
// Removes and frees the first entry of that id; nothing when none.
void UnregisterFileFormat(TIEFormatId formatId);
// The first entry of that id, or null.
TIEFileFormatInfo* GetFileFormatInfo(TIEFormatId formatId);
// The text before the first ';' of `extensions`, which keeps what follows that ';'.
std::string PopExtension(std::string& extensions);
// Item `index` (from 0) of the entry's extension list as stored; empty past the end or without
// an entry.
std::string GetFormatExtension(TIEFormatId formatId, int32_t index);
int32_t GetFormatExtensionCount(TIEFormatId formatId);
// The entry whose extension list holds `ext` (case ignored, one leading '.' dropped); the first
// in registry order. An empty extension finds nothing.
TIEFileFormatInfo* FindFormatInfoByExtension(const std::string& ext);
TIEFormatId FileFormatOfExtension(const std::string& ext);

// ---------------------------------------------------------------------------------------------
// Stream probing (roradirio_probe.cpp)

// One content test of FindStreamFormat after its fixed header tests, in probing order. Rows
// whose probe has not landed are skipped. The probe starts at the position FindStreamFormat
// was given and may leave the stream anywhere.
struct TIEStreamProbe {
  const char* Name;
  TIEFormatId FormatId;
  int64_t SizeAbove;  // the probe runs only when more bytes than this remain
  std::function<bool(TStream* stream)> Probe;
};
constexpr int StreamProbeCount = 20;
// Rows for HD Photo TIFF, TIFF (not a RAW container), PNG, DICOM, ICO, CUR, TGA, PXM, JPEG start,
// JP2, J2K, AVI, DCX, WMF, EMF, PSD, IEV, layers and ALL, then camera RAW, which runs last,
// after the registered probes. Codecs fill their rows when they land; tests may swap rows.
std::array<TIEStreamProbe, StreamProbeCount>& StreamProbeTable();

// The format of the data at the stream's position, fiUnknown when nothing matches; the position
// is the same afterwards, whatever a probe does or raises.
TIEFormatId FindStreamFormat(TStream* stream);
// "RIFF" at the position and "AVI " eight bytes on; the position is kept.
bool IsAVIStream(TStream* stream);
// The content's format reconciled with the name's extension; 0 for an empty name, a missing or
// unreadable file.
TIEFormatId FindFileFormat(const std::string& fileName, bool verifyExtension);

// ---------------------------------------------------------------------------------------------
// Unit start-up and shutdown (run by StaticInitialize/StaticFinalize only)

// Builds the format registry.
void InitIOUnit();
// Frees the format registry.
void DoneIOUnit();
