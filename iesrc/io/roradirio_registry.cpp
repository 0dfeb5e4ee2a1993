// The process-wide registry of file formats and its lookups by id and extension.
#include "iesrc/io/roradirio.h"

#include "platform/rtl/FileNames.h"

namespace {

// The registry owns its entries. Lookups walk it in order and stop at the first match, so built-in
// entries shadow any later entry with the same id or extension.
std::vector<std::unique_ptr<TIEFileFormatInfo>> g_registry;

// This describes one built-in row. Extensions is a semicolon-separated list, and Read or Write
// tells whether the entry gets a read or write procedure.
struct TBuiltInFormat {
  TIEFormatId Id;
  const char* Description;
  const char* Extensions;
  TIEParamsPages Page;
  bool Read;
  bool Write;
};

// The built-in formats in registry order; the last one only with the imaging component.
const TBuiltInFormat kBuiltIn[] = {
    {fiTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", {ipgTIFF}, true, true},
    {fiGIF, "CompuServe Bitmap", "GIF", {ipgGIF}, true, true},
    {fiJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", {ipgJPEG}, true, true},
    {fiPCX, "PaintBrush", "PCX", {ipgPCX}, true, true},
    {fiBMP, "Windows Bitmap", "BMP;DIB;RLE", {ipgBMP}, true, true},
    {fiBMPRAW, "Raw Bitmap", "", {}, true, true},
    {fiICO, "Windows Icon", "ICO", {}, true, true},
    {fiCUR, "Windows Cursor", "CUR", {}, true, false},
    {fiPNG, "Portable Network Graphics", "PNG", {ipgPNG}, true, true},
    {fiDICOM, "DICOM Bitmap", "DCM;DIC;DICOM", {}, true, false},
    {fiWMF, "Windows Metafile", "WMF", {}, true, false},
    {fiEMF, "Enhanced Windows Metafile", "EMF", {}, true, false},
    {fiTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", {ipgTGA}, true, true},
    {fiPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", {}, true, true},
    {fiWBMP, "Wireless Bitmap", "WBMP", {}, true, true},
    {fiJP2, "JPEG2000", "JP2", {ipgJPEG2000}, true, true},
    {fiJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", {ipgJPEG2000}, true, true},
    {fiPS, "PostScript Level 2", "PS;EPS", {}, false, true},
    {fiPDF, "Adobe PDF", "PDF", {}, false, true},
    {fiDCX, "Multipage PCX", "DCX", {}, true, true},
    {fiRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", {}, true, false},
    {fiPSD, "Photoshop PSD", "PSD", {}, true, true},
    {fiIEV, "Vectorial objects", "IEV", {}, true, true},
    {fiLYR, "Layers", "LYR", {}, true, true},
    {fiALL, "Layers and objects", "ALL", {}, true, true},
    {fiHDP, "Microsoft HD Photo", "WDP;HDP", {}, true, true},
};

// The marks of a built-in entry: procedures that do nothing and a probe that never matches.
void BuiltInRead(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&, bool) {}
void BuiltInWrite(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&) {}
// This probe never matches, so FindStreamFormat's registry loop only matches formats registered
// with real probes.
bool BuiltInProbe(TStream*, TIEFormatId) { return false; }

}  // namespace

// The registry is cleared first, so rebuilding drops every format registered since. HD Photo is
// left out while WICAvailable is false.
void BuildFileFormatRegistry() {
  g_registry.clear();
  for (const TBuiltInFormat& format : kBuiltIn) {
    if (format.Id == fiHDP && !WICAvailable) continue;
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FormatId = format.Id;
    info->Description = format.Description;
    info->Extensions = format.Extensions;
    // Internal marks built-in entries; FindFileFormat lets only non-internal extensions override
    // the probed content.
    info->Internal = true;
    info->DialogPage = format.Page;
    // Rows that cannot be read (PS, PDF) or written (CUR, DICOM, WMF, EMF, RAW) get no procedure
    // here.
    if (format.Read) info->ReadProc = BuiltInRead;
    if (format.Write) info->WriteProc = BuiltInWrite;
    info->ProbeProc = BuiltInProbe;
    g_registry.push_back(std::move(info));
  }
}

void FreeFileFormatRegistry() {
  g_registry.clear();
  // This also releases the storage. The next RegisterFileFormat then rebuilds the built-ins before
  // appending.
  g_registry.shrink_to_fit();
}

const std::vector<std::unique_ptr<TIEFileFormatInfo>>& FileFormatRegistry() { return g_registry; }

void RegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> info) {
  if (!info) return;
  // Building an empty registry first keeps registered formats behind the built-ins.
  if (g_registry.empty()) BuildFileFormatRegistry();
  // Ids are not checked for duplicates: a second entry with the same id is appended, and lookups
  // by id keep finding the earlier one.
  g_registry.push_back(std::move(info));
}

// Only the first entry with that id is removed. Freeing it leaves any pointer earlier returned for
// it dangling.
void UnregisterFileFormat(TIEFormatId formatId) {
  for (auto it = g_registry.begin(); it != g_registry.end(); ++it) {
    if ((*it)->FormatId == formatId) {
      g_registry.erase(it);
      return;
    }
  }
}

TIEFileFormatInfo* GetFileFormatInfo(TIEFormatId formatId) {
  for (const auto& info : g_registry) {
    if (info->FormatId == formatId) return info.get();
  }
  // An id with no entry gives nullptr.
  return nullptr;
}

// This removes and returns the first item of the list. For example, "JPG;JPEG" returns "JPG" and
// leaves "JPEG", and the next call returns "JPEG" and leaves "".
std::string PopExtension(std::string& extensions) {
  const size_t semicolon = extensions.find(';');
  if (semicolon == std::string::npos) {
    std::string last = std::move(extensions);
    extensions.clear();
    return last;
  }
  std::string first = extensions.substr(0, semicolon);
  extensions.erase(0, semicolon + 1);
  return first;
}

// The index is 0-based and the list is re-parsed from its start on every call. For example, TIFF
// with index 2 gives "FAX". A negative index, an out-of-range index or an unknown id gives "".
std::string GetFormatExtension(TIEFormatId formatId, int32_t index) {
  const TIEFileFormatInfo* info = GetFileFormatInfo(formatId);
  if (!info || index < 0) return {};
  std::string rest = info->Extensions;
  std::string item;
  for (int32_t i = 0; i <= index; ++i) {
    if (rest.empty()) return {};
    item = PopExtension(rest);
  }
  return item;
}

int32_t GetFormatExtensionCount(TIEFormatId formatId) {
  int32_t count = 0;
  while (!GetFormatExtension(formatId, count).empty()) ++count;
  return count;
}

// Matching ignores case and one leading dot. For example, ".JPG" becomes "jpg" and matches the
// JPEG row.
TIEFileFormatInfo* FindFormatInfoByExtension(const std::string& ext) {
  std::string wanted = LowerCase(ext);
  if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
  // The raw-bitmap entry has an empty list: an empty extension must not find it.
  if (wanted.empty()) return nullptr;
  for (const auto& info : g_registry) {
    std::string rest = info->Extensions;
    while (!rest.empty()) {
      if (LowerCase(PopExtension(rest)) == wanted) return info.get();
    }
  }
  return nullptr;
}

TIEFormatId FileFormatOfExtension(const std::string& ext) {
  const TIEFileFormatInfo* info = FindFormatInfoByExtension(ext);
  // An extension that no entry lists gives fiUnknown.
  return info ? info->FormatId : fiUnknown;
}
