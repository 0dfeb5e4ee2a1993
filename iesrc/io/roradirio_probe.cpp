// Recognising a picture by its content: the fixed header tests, the codecs' probes in their
// order, the registered probes and the reconciliation of a file's content with its extension.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/ielayer.h"
#include "iesrc/codecs/iedicom.h"
#include "iesrc/codecs/iej2000.h"
#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/ietgafil.h"
#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/pcxfilter.h"
#include "iesrc/codecs/pngfilt.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/codecs/ieraw.h"
#include "iesrc/codecs/iepsd.h"
#include "iesrc/io/roradirio.h"

namespace {

// Puts the stream back where it was, also when a test raises.
class TPositionGuard {
 public:
  // The position is taken once, here; the destructor puts the stream back to it whether the test
  // returned or raised.
  explicit TPositionGuard(TStream* stream) : stream_(stream), position_(stream->Position()) {}
  // The catch is needed because a destructor that throws while another exception is unwinding ends
  // the program.
  ~TPositionGuard() {
    try {
      stream_->SetPosition(position_);
    } catch (...) {
    }
  }
  // Copying is disabled because a copy would restore the position a second time, from its own
  // destructor.
  TPositionGuard(const TPositionGuard&) = delete;
  TPositionGuard& operator=(const TPositionGuard&) = delete;
  int64_t Position() const { return position_; }

 private:
  TStream* stream_;
  int64_t position_;
};

// The first `length` bytes taken as a zero-terminated text.
std::string ZeroTerminated(const uint8_t* bytes, size_t length) {
  // strnlen stops at the first zero byte inside `length`. For example, "JFIF" followed by a zero
  // gives "JFIF", while five letters with no zero give all five.
  const auto* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, length));
}

// TIFF containers that hold camera RAW are refused here, so the RAW row, tried last, can claim
// them.
bool IsTIFFNotRAW(TStream* stream) { return IsTIFFStream(stream) && !IsRAWInTIFF(stream); }
bool IsAVIProbe(TStream* stream) { return IsAVIStream(stream); }
bool IsPNGProbe(TStream* stream) { return IsPNGStream(*stream); }
bool IsJPEGProbe(TStream* stream) { return FindJPEGStart(stream) >= 0; }

// RunProbe tries the rows in this order. A SizeAbove of -1 sets no size floor, because `remaining`
// is never negative. Rows with no probe never match. The RAW row must stay last: FindStreamFormat
// runs it on its own, after the registered probes.
std::array<TIEStreamProbe, StreamProbeCount> g_probes = {{
    {"IsHDPhotoTIFF", fiHDP, -1, IsHDPhotoTIFF},
    {"IsTIFFStream and not IsRAWInTIFF", fiTIFF, -1, IsTIFFNotRAW},
    {"IsPNGStream", fiPNG, 8, IsPNGProbe},
    {"IsDICOMStream", fiDICOM, -1, IsDICOMStream},
    {"IsICOStream", fiICO, -1, IsICOStream},
    {"IsCURStream", fiCUR, -1, IsCURStream},
    {"IsTGAStream", fiTGA, -1, IsTGAStream},
    {"IsPXMStream", fiPXM, -1, IsPXMStream},
    {"FindJPEGStart", fiJPEG, -1, IsJPEGProbe},
    {"IsJP2Stream", fiJP2, -1, IsJP2Stream},
    {"IsJ2KStream", fiJ2K, -1, IsJ2KStream},
    {"IsAVIStream", fiAVI, -1, IsAVIProbe},
    {"IsDCXStream", fiDCX, -1, IsDCXStream},
    {"IsWMFStream", fiWMF, -1, IsWMFStream},
    {"IsEMFStream", fiEMF, -1, IsEMFStream},
    {"IsPSDStream", fiPSD, -1, IsPSDStream},
    {"IsIEVStream", fiIEV, -1, nullptr},
    {"IsLayersStream", fiLYR, -1, IsLayersStream},
    {"IsAllStream", fiALL, -1, nullptr},
    {"IsRAWStream", fiRAW, -1, IsRAWStream},
}};

// The header tests that need no codec. `remaining` counts the bytes from the position on, so a
// test never looks past the end of the data.
TIEFormatId HeaderFormat(const uint8_t* header, int64_t remaining) {
  // The header buffer is zero-filled, so a short stream shows zeros past its end. For example, a
  // 10-byte stream starting with "JFIF" fails `remaining > 12` and falls through to the codec
  // probes.
  const std::string first5 = ZeroTerminated(header, 5);
  if (remaining > 12 && first5 == "JFIF") return fiJPEG;
  if (remaining > 13 && std::memcmp(header, "GIF", 3) == 0) return fiGIF;
  if (remaining > 12 && first5 == "PCX2") return fiPCX;
  // This takes four bytes, so "PCX" needs a zero right after it; "PCX2" followed by a zero is
  // caught by the five-byte test above.
  if (remaining > 4 && ZeroTerminated(header, 4) == "PCX") return fiPCX;
  if (remaining > 14 && header[0] == 0x42 && header[1] == 0x4D) return fiBMP;
  if (remaining > 128 && header[0] == 0x0A && header[1] <= 5) return fiPCX;
  if (remaining > 12 && first5 == "TIFF") return fiTIFF;
  return fiUnknown;
}

bool RunProbe(TStream* stream, int64_t start, int64_t remaining, const TIEStreamProbe& row) {
  // Each probe starts from the original position, because an earlier probe may have moved the
  // stream.
  if (!row.Probe || remaining <= row.SizeAbove) return false;
  stream->SetPosition(start);
  return row.Probe(stream);
}

}  // namespace

std::array<TIEStreamProbe, StreamProbeCount>& StreamProbeTable() { return g_probes; }

TIEFormatId FindStreamFormat(TStream* stream) {
  if (!stream) return fiUnknown;
  try {
    TPositionGuard guard(stream);
    const int64_t start = guard.Position();
    // The count is clamped to zero when the position is already past the end.
    const int64_t remaining = std::max<int64_t>(0, stream->Size() - start);

    uint8_t header[16] = {};
    // At most 16 bytes are read; the rest of `header` stays zero.
    stream->Read(header, std::min<int64_t>(remaining, sizeof header));
    if (TIEFormatId id = HeaderFormat(header, remaining); id != fiUnknown) return id;

    // The last row (RAW) is held back until the registered formats have had their chance.
    for (int i = 0; i < StreamProbeCount - 1; ++i) {
      if (RunProbe(stream, start, remaining, g_probes[i])) return g_probes[i].FormatId;
    }
    // Built-in entries carry BuiltInProbe, which never matches, so only formats registered with a
    // probe of their own can win here. Each probe is given its own format id.
    for (const auto& info : FileFormatRegistry()) {
      if (!info->ProbeProc) continue;
      stream->SetPosition(start);
      if (info->ProbeProc(stream, info->FormatId)) return info->FormatId;
    }
    const TIEStreamProbe& raw = g_probes[StreamProbeCount - 1];
    if (RunProbe(stream, start, remaining, raw)) return raw.FormatId;
  } catch (...) {
    // A probe that fails on strange data says "not mine".
  }
  return fiUnknown;
}

bool IsAVIStream(TStream* stream) {
  if (!stream) return false;
  TPositionGuard guard(stream);
  uint8_t header[12] = {};
  // A stream shorter than 12 bytes is refused. Bytes 4 to 7 are not checked.
  if (stream->Read(header, sizeof header) != static_cast<int64_t>(sizeof header)) return false;
  return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "AVI ", 4) == 0;
}

TIEFormatId FindFileFormat(const std::string& fileName, bool verifyExtension) {
  if (fileName.empty() || !FileExistsWide(fileName)) return fiUnknown;
  TIEFormatId result = fiUnknown;
  try {
    TIEWideFileStream stream(fileName, 0x20);
    result = FindStreamFormat(&stream);
  } catch (const Exception&) {
    result = fiUnknown;
  }
  const TIEFileFormatInfo* info = FindFormatInfoByExtension(ExtractFileExtLowerWide(fileName, true));
  // Many camera RAW files are TIFF containers.
  if (info && info->FormatId == fiRAW && result == fiTIFF) return fiRAW;
  // An extension that belongs to a registered, non-built-in format decides the result, whatever
  // the content probed as.
  if (info && !info->Internal) return info->FormatId;
  // With verification on, the content must agree with the extension. For example, "a.png" holding
  // JPEG data gives fiUnknown, and "a.cur" holding icon data gives fiCUR. Content that probes as
  // unknown is returned as fiUnknown in either mode.
  if (verifyExtension && result != fiUnknown) {
    if (!info) return fiUnknown;
    // Icons and cursors share one header layout: either extension takes either content.
    const auto iconLike = [](TIEFormatId id) { return id == fiICO || id == fiCUR; };
    if (iconLike(result) && iconLike(info->FormatId)) return info->FormatId;
    if (result != info->FormatId) return fiUnknown;
  }
  return result;
}
