// Pixel-format conversion of TIEBitmap: the pixel colour of every format, and the conversion
// that runs a row converter per row (hyieutils_bitmap_convert_rows.cpp); a pair without its own
// converter goes through ie24RGB when both legs exist.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

namespace {

bool CanConvert(TIEPixelFormat from, TIEPixelFormat to, uint8_t ditherMethod) {
  return from == to || FindConverter(from, to, ditherMethod) ||
         (FindConverter(from, ie24RGB, ditherMethod) && FindConverter(ie24RGB, to, ditherMethod));
}

}  // namespace

TIEColorTriple TIEBitmap::RowPixelAsRGB(const uint8_t* row, int32_t x) const {
  switch (d_.format) {
    case ie1g: {
      const uint8_t v = iebitmap_detail::GetBit(row, x) ? 255 : 0;
      return TIEColorTriple{v, v, v};
    }
    case ie8p: return PaletteEntry(row[x]);
    case ie8g: return TIEColorTriple{row[x], row[x], row[x]};
    case ie16g: {
      const auto v = static_cast<uint8_t>(LoadAt<uint16_t>(row + 2 * x) >> 8);
      return TIEColorTriple{v, v, v};
    }
    case ie24RGB: return TIEColorTriple{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case ie32RGB: return TIEColorTriple{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    case ie32f: {
      const auto v = static_cast<uint8_t>(std::clamp<int64_t>(Trunc(LoadAt<float>(row + 4 * x) * 255.0), 0, 255));
      return TIEColorTriple{v, v, v};
    }
    case ieCMYK: return CMYKToRGB(row + 4 * x);
    case ieRGB48: {
      const uint8_t* p = row + 6 * x;
      return TIEColorTriple{static_cast<uint8_t>(LoadAt<uint16_t>(p + 4) >> 8),
                            static_cast<uint8_t>(LoadAt<uint16_t>(p + 2) >> 8),
                            static_cast<uint8_t>(LoadAt<uint16_t>(p) >> 8)};
    }
    case ieCIELab: return CIELabToRGB(row + 3 * x);
    default: return {};
  }
}

TIEColorTriple TIEBitmap::GetPixelAsRGB(int32_t x, int32_t y) {
  return RowPixelAsRGB(static_cast<const uint8_t*>(GetScanLine(y)), x);
}

bool TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  if (format == GetPixelFormat()) return true;
  return ConvertToPixelFormat(format);
}

bool TIEBitmap::ConvertToPixelFormat(TIEPixelFormat format) {
  UpdateFromTBitmap();
  if (format == d_.format) return true;
  if (format == ieNull || format >= IEPixelFormatCount) return false;
  if (IsEmpty()) {
    d_.format = format;
    return true;
  }
  if (d_.location == ieTBitmap) {
    const TIEPixelFormat f = format == ie16g ? ie8g : format;
    if (!IsVclFormat(f) || !CanConvert(d_.format, f, d_.ditherMethod)) return false;
    // Converted in memory, then copied back into a TBitmap of the new depth.
    TIEBitmap work;
    work.d_.location = ieMemory;
    work.MinFileSize = INT64_MAX;
    work.d_.ditherMethod = d_.ditherMethod;
    work.BlackValue = BlackValue;
    work.WhiteValue = WhiteValue;
    if (!work.Allocate(d_.width, d_.height, d_.format)) return false;
    work.CopyRowsFrom(this);
    CopyPaletteTo(&work);
    if (!work.ConvertToPixelFormat(f) || !AssignToVcl(&work)) return false;
    CopyRowsFrom(&work);
    work.CopyPaletteTo(this);
    full_ = false;
    return true;
  }
  if (!CanConvert(d_.format, format, d_.ditherMethod)) return false;
  TIEBitmap old;
  MoveDataTo(&old);
  if (!Allocate(old.d_.width, old.d_.height, format) || !CopyAndConvertFormat(&old)) {
    // Storage for the new format, or for the step through ie24RGB, could not be had.
    old.MoveDataTo(this);
    return false;
  }
  return true;
}

bool TIEBitmap::CopyAndConvertFormat(TIEBitmap* source) {
  if (!source || d_.location == ieTBitmap) return false;
  source->UpdateFromTBitmap();
  if (source->d_.width != d_.width || source->d_.height != d_.height) return false;
  const TIEPixelFormat to = d_.format;
  if (source->d_.format != to) {
    const uint8_t method = d_.ditherMethod;
    RowConverter convert = FindConverter(source->d_.format, to, method);
    if (!convert) {
      if (!FindConverter(source->d_.format, ie24RGB, method) || !FindConverter(ie24RGB, to, method)) return false;
      if (!source->ConvertToPixelFormat(ie24RGB)) return false;
      convert = FindConverter(ie24RGB, to, method);
    }
    std::unique_ptr<TIEPaletteMapper> quantizer;
    if (to == ie8p && d_.palette) {
      if (source->d_.format == ie24RGB) {
        // The quantizer's palette for as many colours as the palette is to use.
        quantizer = RequireProcessing(ProcessingHooks().MakePaletteMapper)(source, PaletteUsed);
        std::memcpy(d_.palette.get(), quantizer->Palette(), 3 * 256);
      } else {
        // Grey sources index a grey ramp; 1-bit ones black and white.
        for (int32_t i = 0; i < 256; ++i) {
          const auto v = static_cast<uint8_t>(source->d_.format == ie1g ? (i == 1 ? 255 : 0) : i);
          std::memset(d_.palette.get() + 3 * i, v, 3);
        }
      }
    }
    const uint8_t sourceMode = source->access_, ownMode = access_;
    source->access_ = iedRead;
    access_ = iedWrite;
    if (to == ie1g && d_.ditherMethod != 0) {
      // White from the luminance of the image's mean colour on.
      RequireProcessing(ProcessingHooks().ConvertTo1Bit)(source, this, -1, nullptr);
    } else {
      // Converters write every whole byte of their pixels; the rest of a row is cleared.
      const int64_t written = static_cast<int64_t>(d_.width) * d_.bitCount / 8;
      for (int32_t y = 0; y < d_.height; ++y) {
        const auto* s = static_cast<const uint8_t*>(source->GetScanLine(y));
        auto* t = static_cast<uint8_t*>(GetScanLine(y));
        std::memset(t + written, 0, static_cast<size_t>(d_.rowLen - written));
        convert(Job{source, this, s, t, d_.width, y, quantizer.get()});
      }
    }
    source->FlushWorkingRow();
    FlushWorkingRow();
    source->access_ = sourceMode;
    access_ = ownMode;
  }
  d_.alpha = std::move(source->d_.alpha);
  return true;
}
