// The per-format load and save members: one family rule, each format's differences as a row of
// data; the members that choose a format by id, by content or by name; parameters without
// pixels; the 12-byte stream headers.
#include <cstring>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/giffilter.h"
#include "iesrc/codecs/hyieutils_exifio.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"
#include "iesrc/codecs/ieraw.h"
#include "iesrc/codecs/iej2000.h"
#include "iesrc/codecs/iewic.h"
#include "iesrc/codecs/iepsd.h"
#include "iesrc/codecs/ietgafil.h"
#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/pcxfilter.h"
#include "iesrc/codecs/pngfilt.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Exceptions.h"


// roradirio_psd.cpp
void ReadPSDMember(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
                   std::unique_ptr<TIEMask>& mask);
void WritePSDMember(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask* mask);
// The view variants take the attached view as well, so PSD layers can go along; only the PSD row
// names them, in ReadWithView and WriteWithView.
void ReadPSDWithView(TIEViewLink* view, TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r);
void WritePSDWithView(TIEViewLink* view, TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r);

namespace {

using TMemberRead = void (*)(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params,
                             TIEProgressRec& progress, bool preview, std::unique_ptr<TIEMask>& mask);
using TMemberWrite = void (*)(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params,
                              TIEProgressRec& progress, TIEMask* mask);

// How a format's members differ from the family rule.
struct TFormatRow {
  // RowOf scans the table in order and returns the first row with this id.
  TIEFormatId Id;
  // Null for the write-only PS and PDF rows; LoadMember then refuses, and HasRasterStreamReader
  // reports false.
  TMemberRead Read;
  // Null for the DICOM, CUR, BMPRAW and RAW rows; SaveMember refuses them.
  TMemberWrite Write;
  bool StreamDpiView;     // stream loads apply the resolution to an attached view
  bool PresetBackground;  // file loads give the reader the component's background first
  bool TakeBackground;    // the component's background follows the file's after a load
  bool SaveAs24Unless1g;  // savers convert every other format to ie24RGB
  bool BufferedFile;      // file loads read through an 8 KB buffer
  const char* StreamMagic;  // the stream header's magic (stream saves with StreamHeaders), or null
  void (*BeforeSave)(TIOParamsVals& params);  // work on the parameters before the writer, or null
  // Set by the BMP, PS, PDF and DCX rows; SaveMember then names the file after Finished returns,
  // whether or not the save went through.
  bool NamesAfterFinish = false;  // file savers set FileName and FileType after the finish
  bool ReturnsCount = false;      // loads return the file's frame count (ImageCount)
  // The colour the component's background takes after a load, or null.
  TIEColorTriple (*BackgroundOf)(const TIOParamsVals& params) = nullptr;
  // Stream loads take the header only under StreamHeaders ("PCX2" with its length, or a plain
  // "PCX" before the whole stream); stream saves write it back only when the save went through.
  bool HeaderOnRequest = false;
  // Only the TIFF row sets it; with StreamHeaders on, a TIFF stream without a "TIFF" header loads
  // nothing.
  bool HeaderOnlyWhenSet = false;  // stream loads take the header only under StreamHeaders, and then need it
  bool FileDpiView = true;        // file loads apply the resolution to an attached view
  bool AdjustsDPI = true;         // loads run AdjustDPI when AutoAdjustDPI
  bool FileKeepsRGB48 = false;    // the file saver writes ieRGB48 as it is
  // Off for DICOM and BMPRAW, which then skip FixDefaultDPI, AdjustDPI and ApplyDPIToView whatever
  // the other flags say.
  bool DpiHandling = true;        // loads fix, adjust and apply the resolution
  // Loads and saves that take the attached view's layers along, instead of Read and Write.
  void (*ReadWithView)(TIEViewLink* view, TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&) = nullptr;
  void (*WriteWithView)(TIEViewLink* view, TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&) = nullptr;
};

// The bytes that belong to a PCX picture read by a stream load: the length its stream header
// gives, or -1 for the rest of the stream.
thread_local int64_t g_pcxDataSize = -1;

void ReadTGA(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>& mask) {
  // Parameter-only reads neither fill the bitmap nor make a mask.
  ReadTGAStream(s, b, p, r, preview, mask, preview);
}

void ReadBMP(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>& mask) {
  // Parameter-only reads ignore alpha and take the whole stream as the picture's data.
  if (preview) return ReadBMPStream(s, b, s->Size(), p, r, true, false, mask, true);
  ReadBMPStream(s, b, 0, p, r, false, false, mask, !p.BMP_HandleTransparency);
}
void WriteBMP(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  // The same BMP_HandleTransparency flag that makes full loads keep alpha decides whether the
  // writer handles transparency.
  WriteBMPStream(s, b, p, p.BMP_HandleTransparency, r);
}

void ReadPNG(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>&) {
  ReadPNGStream(*s, *b, p, r, preview);
}
void WritePNG(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask* mask) {
  WritePNGStream(*s, *b, p, r, mask);
}

// The caller's flags of the component's loads: ICC, drop applied ICC, metadata.
void ReadJPEG(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
              std::unique_ptr<TIEMask>&) {
  ReadJPEGStream(s, nullptr, b, p.NativePixelFormat, -1, true, true, false, true, false, preview, r, p);
}
void WriteJPEG(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  WriteJPEGStream(s, b, p, r);
}
// Runs as the JPEG row's BeforeSave on every JPEG save, in this order: the resolution is patched
// into the existing APP13 marker first, then UpdateAPP13IPTC may rewrite or delete that marker
// from the IPTC list, then the Exif and XMP markers are updated.
void JPEGMarkerWork(TIOParamsVals& params) {
  UpdateAPP13Resolution(params);
  UpdateAPP13IPTC(params);
  UpdateJPEGExifXmpMarkers(params);
}
void WritePS(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  WritePSStream(s, b, p, r);
}
void WritePDF(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  WritePDFStream(s, b, p, r);
}

// The component's loads read offsets from the data's start.
void ReadTIFF(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
              std::unique_ptr<TIEMask>& mask) {
  int32_t pages = 0;
  // The page count is dropped here; LoadFromFileTIFF and LoadFromStreamTIFF return
  // params.TIFF_ImageCount instead.
  ReadTIFFStream(b, s, pages, false, preview, true, mask, preview, r, p);
}
void WriteTIFF(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  WriteTIFFStream(s, false, b, r, p);
}

// Buffered reads count positions from the stream's start or, with BufferedReadOption, from
// where the load began.
void ReadDICOM(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
               std::unique_ptr<TIEMask>&) {
  ReadDICOMStream(s, p, b, preview, r, BufferedReadOption);
}

void ReadGIF(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>& mask) {
  // Full loads compose the animation up to GIF_ImageIndex through ReadComposedGIF, whose frame
  // count is dropped because LoadMember returns ImageCount for this row; parameter-only reads take
  // one frame's data with ReadGIFStream.
  if (!preview) {
    ReadComposedGIF(s, b, p, r);
    return;
  }
  int32_t frames = 0;
  ReadGIFStream(s, b, frames, true, mask, true, r, p);
}
void WriteGIF(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) { WriteGIFStream(s, b, p, r); }
// The flagged transparent colour wins over the file's background; LoadMember hands the result to
// SetBackground after each GIF load.
TIEColorTriple GIFBackground(const TIOParamsVals& p) {
  return p.GIF_FlagTranspColor ? p.GIF_TranspColor : p.GIF_Background;
}

void ReadPCX(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview, std::unique_ptr<TIEMask>&) {
  // A stream header's length bounds the read; otherwise the rest of the stream from the current
  // position is taken, e.g. 4000 bytes for a 5000-byte stream positioned at 1000. File loads
  // always take the second form, since LoadMember resets g_pcxDataSize before reading.
  const int64_t size = g_pcxDataSize >= 0 ? g_pcxDataSize : s->Size() - s->Position();
  ReadPCXStream(s, b, p, preview, r, size);
}
void WritePCX(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) { WritePCXStream(s, b, p, r); }
void ReadDCX(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview, std::unique_ptr<TIEMask>&) {
  ReadDCXStream(s, b, p, preview, r);
}
void WriteDCX(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) { WriteDCXStream(s, b, p, r); }

void ReadPXM(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>&) {
  ReadPXMStream(s, b, p, preview, r);
}
void WritePXM(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  WritePXMStream(s, b, p, r);
}
void ReadWBMP(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
              std::unique_ptr<TIEMask>&) {
  ReadWBMPStream(s, b, p, preview, r);
}
void WriteWBMP(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  WriteWBMPStream(s, b, p, r);
}

// The component's loads keep transparency; its parameter-only reads make no mask.
void ReadICO(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>& mask) {
  ReadICOStream(s, b, p, preview, r, mask, preview);
}
void ReadCUR(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>& mask) {
  ReadCURStream(s, b, p, preview, r, mask, preview);
}
// The leading sizes of width above 0, each with its bit count.
void WriteICO(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  // Sizes are taken in order up to the first entry whose width is 0 or less, and ICO_BitCount is
  // read at the same index, so the two lists stay paired by position; widths 32, 16, 0, 48 give
  // two entries.
  std::vector<int32_t> bitCounts;
  std::vector<TIOParamsVals::TIconSize> sizes;
  for (size_t i = 0; i < p.ICO_Sizes.size() && p.ICO_Sizes[i].Width > 0; ++i) {
    sizes.push_back(p.ICO_Sizes[i]);
    bitCounts.push_back(p.ICO_BitCount[i]);
  }
  WriteICOStream(s, b, p, bitCounts, sizes, r);
}

// Raw pixels go into the target as it is sized; a parameter-only read has nothing to read.
void ReadBMPRAW(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
                std::unique_ptr<TIEMask>&) {
  // With the preview flag nothing is read and the parameters stay as they were.
  if (!preview) ReadBMPRAWStream(s, b, p, r);
}

void ReadRAW(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>&) {
  ReadRAWStream(s, b, p, r, preview);
}
void ReadJ2000(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
               std::unique_ptr<TIEMask>&) {
  ReadJ2000Stream(s, b, p, preview, r);
}
// JP2 and J2K share ReadJ2000 for reading; their writers differ only in the fourth argument, 0 for
// JP2 and 1 for J2K.
void WriteJP2(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) { WriteJ2000Stream(s, b, p, 0, r); }
void WriteJ2K(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) { WriteJ2000Stream(s, b, p, 1, r); }
// Parameter-only reads take the header alone.
void ReadHDP(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
             std::unique_ptr<TIEMask>&) {
  if (preview) return ReadHDPParams(s, p, r);
  ReadHDPStream(s, b, p, false, r);
}
void WriteHDP(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) { WriteHDPStream(s, b, p, r); }

// Rows written positionally fill the fields in declaration order up to NamesAfterFinish and leave
// the rest at their defaults; an id without a row here, such as WMF, EMF, AVI or the layer ids,
// has no member, so LoadMember and SaveMember refuse it.
const TFormatRow kRows[] = {
    {fiTGA, ReadTGA, WriteTGAStream, false, false, false, true, false, nullptr, nullptr},
    {fiBMP, ReadBMP, WriteBMP, true, false, false, false, false, nullptr, nullptr, true},
    {fiPNG, ReadPNG, WritePNG, true, true, true, false, false, nullptr, nullptr},
    {fiJPEG, ReadJPEG, WriteJPEG, true, false, false, true, true, "JFIF", JPEGMarkerWork},
    {.Id = fiTIFF, .Read = ReadTIFF, .Write = WriteTIFF, .StreamDpiView = true, .PresetBackground = false,
     .TakeBackground = false, .SaveAs24Unless1g = false, .BufferedFile = true, .StreamMagic = "TIFF",
     .BeforeSave = nullptr, .HeaderOnlyWhenSet = true},
    {.Id = fiDICOM, .Read = ReadDICOM, .Write = nullptr, .StreamDpiView = false, .PresetBackground = false,
     .TakeBackground = false, .SaveAs24Unless1g = false, .BufferedFile = false, .StreamMagic = nullptr,
     .BeforeSave = nullptr, .DpiHandling = false},
    {fiPS, nullptr, WritePS, false, false, false, true, false, nullptr, nullptr, true},
    {fiPDF, nullptr, WritePDF, false, false, false, true, false, nullptr, nullptr, true},
    {.Id = fiGIF, .Read = ReadGIF, .Write = WriteGIF, .StreamDpiView = false, .PresetBackground = false,
     .TakeBackground = false, .SaveAs24Unless1g = false, .BufferedFile = false, .StreamMagic = nullptr,
     .BeforeSave = nullptr, .ReturnsCount = true, .BackgroundOf = GIFBackground, .FileDpiView = false},
    {.Id = fiPCX, .Read = ReadPCX, .Write = WritePCX, .StreamDpiView = true, .PresetBackground = false,
     .TakeBackground = false, .SaveAs24Unless1g = true, .BufferedFile = false, .StreamMagic = "PCX2",
     .BeforeSave = nullptr, .HeaderOnRequest = true},
    {fiDCX, ReadDCX, WriteDCX, true, false, false, false, false, nullptr, nullptr, true},
    {.Id = fiPXM, .Read = ReadPXM, .Write = WritePXM, .StreamDpiView = false, .PresetBackground = false,
     .TakeBackground = false, .SaveAs24Unless1g = true, .BufferedFile = false, .StreamMagic = nullptr,
     .BeforeSave = nullptr, .FileDpiView = false, .AdjustsDPI = true, .FileKeepsRGB48 = true},
    {.Id = fiWBMP, .Read = ReadWBMP, .Write = WriteWBMP, .StreamDpiView = false, .PresetBackground = false,
     .TakeBackground = false, .SaveAs24Unless1g = true, .BufferedFile = false, .StreamMagic = nullptr,
     .BeforeSave = nullptr, .FileDpiView = false, .AdjustsDPI = false},
    {fiICO, ReadICO, WriteICO, false, false, false, true, false, nullptr, nullptr},
    {fiCUR, ReadCUR, nullptr, false, false, false, false, false, nullptr, nullptr},
    {.Id = fiBMPRAW, .Read = ReadBMPRAW, .Write = nullptr, .StreamDpiView = false, .PresetBackground = false,
     .TakeBackground = false, .SaveAs24Unless1g = false, .BufferedFile = false, .StreamMagic = nullptr,
     .BeforeSave = nullptr, .FileDpiView = false, .AdjustsDPI = false, .DpiHandling = false},
    {fiRAW, ReadRAW, nullptr, false, false, false, false, false, nullptr, nullptr},
    {fiJP2, ReadJ2000, WriteJP2, false, false, false, true, false, nullptr, nullptr},
    {fiJ2K, ReadJ2000, WriteJ2K, false, false, false, true, false, nullptr, nullptr},
    {fiHDP, ReadHDP, WriteHDP, false, false, false, false, false, nullptr, nullptr},
    {.Id = fiPSD, .Read = ReadPSDMember, .Write = WritePSDMember, .StreamDpiView = true, .PresetBackground = false,
     .TakeBackground = false, .SaveAs24Unless1g = false, .BufferedFile = false, .StreamMagic = nullptr,
     .BeforeSave = nullptr, .ReadWithView = ReadPSDWithView, .WriteWithView = WritePSDWithView},
};

// A linear scan over kRows; null means the id has no member.
const TFormatRow* RowOf(TIEFormatId id) {
  for (const TFormatRow& row : kRows) {
    if (row.Id == id) return &row;
  }
  return nullptr;
}

}  // namespace

// A row decides for every built-in format it lists; any other id counts only when the registry
// holds a non-internal entry with a reader, so internal formats without a row, such as the
// metafiles, report false.
bool HasRasterStreamReader(TIEFormatId id) {
  if (const TFormatRow* row = RowOf(id)) return row->Read != nullptr;
  const TIEFileFormatInfo* info = GetFileFormatInfo(id);
  return info && !info->Internal && info->ReadProc;
}

bool HasRasterStreamWriter(TIEFormatId id) {
  if (const TFormatRow* row = RowOf(id)) return row->Write != nullptr;
  const TIEFileFormatInfo* info = GetFileFormatInfo(id);
  return info && !info->Internal && info->WriteProc;
}

namespace {

// Ids with no file loader of their own: AVI, PostScript, PDF and the two unused ids.
bool LoadsThroughLoadFromFile(TIEFormatId id) {
  return id == fiAVI || id == fiPS || id == fiPDF || id == 22 || id == 23;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The family rule

int32_t TRoradIrIO::LoadMember(TIEFormatId id, TStream* stream, const std::string& fileName) {
  // Queued mode hands the call to QueueMember and returns whatever it returns. A null stream marks
  // a file load, where fileName is opened; for stream loads fileName is ignored and the stream is
  // read from its current position.
  if (RunsQueued()) return QueueMember(id, stream, fileName, false);
  const TFormatRow* row = RowOf(id);
  const bool fromFile = stream == nullptr;
  if (!row || !row->Read) {
    Refuse();
    return 0;
  }
  Finished([&] {
    // Set before any check so every early return below (no target bitmap, missing stream header)
    // counts as failure; it is cleared only once the reader is about to run.
    aborting_ = true;
    if (!CheckTargetBitmap()) return;
    params_->ClearMetadata();
    // Declared file first so that buffered, which reads through it, is destroyed before it.
    std::unique_ptr<TStream> file, buffered;
    if (fromFile) {
      file = std::make_unique<TIEWideFileStream>(fileName, 0x20);
      stream = file.get();
      if (row->BufferedFile) {
        buffered = std::make_unique<TIEBufferedReadStream>(stream, false, 8192);
        stream = buffered.get();
      }
    }
    // A stream loader takes a stream header when one is there, and then ends after its data.
    int64_t dataEnd = -1;
    // Only the JPEG and TIFF rows reach this test, as PCX has its own rule below: JPEG takes a
    // "JFIF" header whenever one is there, TIFF looks only with StreamHeaders. A header at
    // position 100 giving length 5000 sets dataEnd to 100 + 12 + 5000 = 5112.
    if (!fromFile && row->StreamMagic && !row->HeaderOnRequest && (StreamHeaders || !row->HeaderOnlyWhenSet)) {
      const int64_t start = stream->Position();
      int64_t length = 0;
      if (ReadStreamHeader(stream, row->StreamMagic, length)) {
        dataEnd = start + 12 + length;
      } else if (row->HeaderOnlyWhenSet) {
        return;
      }
    }
    // Reset on every load so ReadPCX on this thread sees -1 unless the "PCX2" header below sets a
    // length.
    g_pcxDataSize = -1;
    // With StreamHeaders, a PCX stream must start with either header, and one with neither returns
    // with aborting_ still true; without StreamHeaders the whole rest of the stream is the
    // picture.
    if (!fromFile && row->HeaderOnRequest && StreamHeaders) {
      const int64_t start = stream->Position();
      int64_t length = 0;
      if (ReadStreamHeader(stream, row->StreamMagic, length)) {
        // A negative length, from a top byte of 0x80 or more, counts as 0, so dataEnd becomes
        // start + 12 and ReadPCX is given no bytes.
        dataEnd = start + 12 + std::max<int64_t>(0, length);
        g_pcxDataSize = std::max<int64_t>(0, length);
      } else if (ReadStreamHeader(stream, "PCX", length)) {
        stream->SetPosition(start + 4);
      } else {
        return;
      }
    }
    aborting_ = false;
    TIEProgressRec progress = MakeProgressRec();
    // The previous picture's alpha channel is removed so a file without transparency does not
    // inherit it; a mask from the reader is put back below.
    target_->RemoveAlphaChannel(false, clWhite);
    // Only the PNG row presets; the reader sees the component's background as PNG_Background.
    if (fromFile && row->PresetBackground) params_->PNG_Background = ColorToTriple(Background());
    std::unique_ptr<TIEMask> mask;
    if (row->ReadWithView) {
      row->ReadWithView(view_, stream, target_, *params_, progress);
    } else {
      row->Read(stream, target_, *params_, progress, false, mask);
    }
    // Cleared again right after the read so a later load on this thread does not reuse the length.
    g_pcxDataSize = -1;
    // The stream is left just past the header's data, whatever the reader consumed, so a following
    // read starts at the next item.
    if (dataEnd >= 0) stream->SetPosition(dataEnd);
    if (row->DpiHandling) FixDefaultDPI();
    // A mask handed back by the reader is copied into the target's alpha channel and then freed.
    if (mask) {
      target_->GetAlphaChannel()->CopyFromTIEMask(mask.get());
      mask.reset();
    }
    if (AutoAdjustDPI && row->AdjustsDPI && row->DpiHandling) AdjustDPI();
    // Stream loads leave FileName empty.
    params_->FileName = fromFile ? fileName : std::string();
    params_->FileType = id;
    // Files use FileDpiView and streams StreamDpiView: a TGA file load applies the resolution to
    // the view, a TGA stream load does not.
    if (row->DpiHandling && (fromFile ? row->FileDpiView : row->StreamDpiView)) ApplyDPIToView(params_->DpiX(), params_->DpiY());
    // PNG sets TakeBackground and GIF BackgroundOf; no row sets both, so at most one SetBackground
    // runs.
    if (row->TakeBackground) SetBackground(TripleToColor(params_->PNG_Background));
    if (row->BackgroundOf) SetBackground(TripleToColor(row->BackgroundOf(*params_)));
    UpdateAttached();
  });
  // Only GIF returns a count, read from ImageCount after the load whether or not it succeeded;
  // every other row returns 0.
  return row->ReturnsCount ? params_->ImageCount() : 0;
}

// Queued saves go to QueueMember. A null stream marks a file save, which goes through
// WriteFileSafely; a stream save writes straight to the caller's stream from its current position
// and never sets FileName or FileType.
void TRoradIrIO::SaveMember(TIEFormatId id, TStream* stream, const std::string& fileName) {
  if (RunsQueued()) {
    QueueMember(id, stream, fileName, true);
    return;
  }
  const TFormatRow* row = RowOf(id);
  if (!row || !row->Write) return Refuse();
  const bool toFile = stream == nullptr;
  Finished([&] {
    aborting_ = true;
    if (!CheckTargetBitmap()) return;
    const TIEPixelFormat format = target_->PixelFormat();
    // Formats with SaveAs24Unless1g keep ie24RGB and ie1g, and PXM file saves also keep ieRGB48:
    // an ie8g picture saved as PCX becomes ie24RGB, and an ieRGB48 picture is kept for a PXM file
    // but converted for a PXM stream.
    const bool kept = format == ie24RGB || format == ie1g || (toFile && row->FileKeepsRGB48 && format == ieRGB48);
    // The conversion changes the target itself and outlasts the save.
    if (row->SaveAs24Unless1g && !kept) target_->SetPixelFormat(ie24RGB);
    const auto write = [&](TStream* out) {
      // Cleared inside the writer so WriteFileSafely commits the file only when neither the flush
      // nor the writer set aborting_ again.
      aborting_ = false;
      TIEProgressRec progress = MakeProgressRec();
      std::unique_ptr<TIEMask> mask;
      // Any alpha channel goes to the writer as a mask; writers that take none ignore it.
      if (target_->HasAlphaChannel()) {
        mask = std::make_unique<TIEMask>();
        target_->GetAlphaChannel()->CopyToTIEMask(mask.get());
      }
      // BeforeSave works on the shared parameters, so the JPEG marker changes stay in params_
      // after the save.
      if (row->BeforeSave) row->BeforeSave(*params_);
      const bool header = !toFile && row->StreamMagic && StreamHeaders;
      // Only stream saves of JPEG, TIFF and PCX under StreamHeaders get one: 12 zero bytes are
      // written first and filled in by EndStreamHeader once the data's length is known.
      const int64_t start = header ? BeginStreamHeader(out) : 0;
      if (row->WriteWithView) {
        row->WriteWithView(view_, out, target_, *params_, progress);
      } else {
        row->Write(out, target_, *params_, progress, mask.get());
      }
      // A PCX save that aborted leaves the 12 zero bytes as they are; the other formats fill in
      // the header whatever the outcome.
      if (header && !(row->HeaderOnRequest && aborting_)) EndStreamHeader(out, start, row->StreamMagic);
    };
    if (!toFile) return write(stream);
    WriteFileSafely(fileName, write);
    // For the rows with NamesAfterFinish the names are set below, outside the Finished body.
    if (row->NamesAfterFinish) return;
    params_->FileName = fileName;
    params_->FileType = id;
  });
  if (toFile && row->NamesAfterFinish) {
    params_->FileName = fileName;
    params_->FileType = id;
  }
}

void TRoradIrIO::LoadFromFileTGA(const std::string& fileName) { LoadMember(fiTGA, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamTGA(TStream* stream) { LoadMember(fiTGA, stream, {}); }
void TRoradIrIO::SaveToFileTGA(const std::string& fileName) { SaveMember(fiTGA, nullptr, fileName); }
void TRoradIrIO::SaveToStreamTGA(TStream* stream) { SaveMember(fiTGA, stream, {}); }
void TRoradIrIO::LoadFromFilePSD(const std::string& fileName) { LoadMember(fiPSD, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamPSD(TStream* stream) { LoadMember(fiPSD, stream, {}); }
void TRoradIrIO::SaveToFilePSD(const std::string& fileName) { SaveMember(fiPSD, nullptr, fileName); }
void TRoradIrIO::SaveToStreamPSD(TStream* stream) { SaveMember(fiPSD, stream, {}); }
void TRoradIrIO::LoadFromFileBMP(const std::string& fileName) { LoadMember(fiBMP, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamBMP(TStream* stream) { LoadMember(fiBMP, stream, {}); }
void TRoradIrIO::SaveToFileBMP(const std::string& fileName) { SaveMember(fiBMP, nullptr, fileName); }
void TRoradIrIO::SaveToStreamBMP(TStream* stream) { SaveMember(fiBMP, stream, {}); }
void TRoradIrIO::LoadFromFilePNG(const std::string& fileName) { LoadMember(fiPNG, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamPNG(TStream* stream) { LoadMember(fiPNG, stream, {}); }
void TRoradIrIO::SaveToFilePNG(const std::string& fileName) { SaveMember(fiPNG, nullptr, fileName); }
void TRoradIrIO::SaveToStreamPNG(TStream* stream) { SaveMember(fiPNG, stream, {}); }
// A failed load returns 0 rather than a page count; -1 comes only when LoadMember itself returns a
// negative value.
int32_t TRoradIrIO::LoadFromFileTIFF(const std::string& fileName) {
  if (LoadMember(fiTIFF, nullptr, fileName) < 0) return -1;
  return aborting_ ? 0 : params_->TIFF_ImageCount;
}
int32_t TRoradIrIO::LoadFromStreamTIFF(TStream* stream) {
  if (LoadMember(fiTIFF, stream, {}) < 0) return -1;
  return aborting_ ? 0 : params_->TIFF_ImageCount;
}
void TRoradIrIO::SaveToFileTIFF(const std::string& fileName) { SaveMember(fiTIFF, nullptr, fileName); }
void TRoradIrIO::SaveToStreamTIFF(TStream* stream) { SaveMember(fiTIFF, stream, {}); }
void TRoradIrIO::LoadFromFileJpeg(const std::string& fileName) { LoadMember(fiJPEG, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamJpeg(TStream* stream) { LoadMember(fiJPEG, stream, {}); }
void TRoradIrIO::SaveToFileJpeg(const std::string& fileName) { SaveMember(fiJPEG, nullptr, fileName); }
void TRoradIrIO::SaveToStreamJpeg(TStream* stream) { SaveMember(fiJPEG, stream, {}); }
void TRoradIrIO::LoadFromFileDICOM(const std::string& fileName) { LoadMember(fiDICOM, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamDICOM(TStream* stream) { LoadMember(fiDICOM, stream, {}); }
void TRoradIrIO::SaveToFilePS(const std::string& fileName) { SaveMember(fiPS, nullptr, fileName); }
void TRoradIrIO::SaveToStreamPS(TStream* stream) { SaveMember(fiPS, stream, {}); }
void TRoradIrIO::SaveToFilePDF(const std::string& fileName) { SaveMember(fiPDF, nullptr, fileName); }
void TRoradIrIO::SaveToStreamPDF(TStream* stream) { SaveMember(fiPDF, stream, {}); }
// FinishPSFile runs only when psFile_ is set; the stream is released either way.
void TRoradIrIO::ClosePSFile() {
  if (psFile_) FinishPSFile(psFile_, psStream_.get());
  psStream_.reset();
}
// As ClosePSFile, with the parameters passed to FinishPDFFile as well.
void TRoradIrIO::ClosePDFFile() {
  if (pdfFile_) FinishPDFFile(pdfFile_, pdfStream_.get(), *params_);
  pdfStream_.reset();
}
int32_t TRoradIrIO::LoadFromFileGIF(const std::string& fileName) { return LoadMember(fiGIF, nullptr, fileName); }
int32_t TRoradIrIO::LoadFromStreamGIF(TStream* stream) { return LoadMember(fiGIF, stream, {}); }
void TRoradIrIO::SaveToFileGIF(const std::string& fileName) { SaveMember(fiGIF, nullptr, fileName); }
void TRoradIrIO::SaveToStreamGIF(TStream* stream) { SaveMember(fiGIF, stream, {}); }
void TRoradIrIO::LoadFromFilePCX(const std::string& fileName) { LoadMember(fiPCX, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamPCX(TStream* stream) { LoadMember(fiPCX, stream, {}); }
void TRoradIrIO::SaveToFilePCX(const std::string& fileName) { SaveMember(fiPCX, nullptr, fileName); }
void TRoradIrIO::SaveToStreamPCX(TStream* stream) { SaveMember(fiPCX, stream, {}); }
void TRoradIrIO::LoadFromFileDCX(const std::string& fileName) { LoadMember(fiDCX, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamDCX(TStream* stream) { LoadMember(fiDCX, stream, {}); }
void TRoradIrIO::SaveToFileDCX(const std::string& fileName) { SaveMember(fiDCX, nullptr, fileName); }
void TRoradIrIO::SaveToStreamDCX(TStream* stream) { SaveMember(fiDCX, stream, {}); }
void TRoradIrIO::LoadFromFilePXM(const std::string& fileName) { LoadMember(fiPXM, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamPXM(TStream* stream) { LoadMember(fiPXM, stream, {}); }
void TRoradIrIO::SaveToFilePXM(const std::string& fileName) { SaveMember(fiPXM, nullptr, fileName); }
void TRoradIrIO::SaveToStreamPXM(TStream* stream) { SaveMember(fiPXM, stream, {}); }
void TRoradIrIO::LoadFromFileICO(const std::string& fileName) { LoadMember(fiICO, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamICO(TStream* stream) { LoadMember(fiICO, stream, {}); }
void TRoradIrIO::SaveToFileICO(const std::string& fileName) { SaveMember(fiICO, nullptr, fileName); }
void TRoradIrIO::SaveToStreamICO(TStream* stream) { SaveMember(fiICO, stream, {}); }
void TRoradIrIO::LoadFromFileCUR(const std::string& fileName) { LoadMember(fiCUR, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamCUR(TStream* stream) { LoadMember(fiCUR, stream, {}); }
void TRoradIrIO::LoadFromFileBMPRAW(const std::string& fileName) { LoadMember(fiBMPRAW, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamBMPRAW(TStream* stream) { LoadMember(fiBMPRAW, stream, {}); }
void TRoradIrIO::LoadFromFileWBMP(const std::string& fileName) { LoadMember(fiWBMP, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamWBMP(TStream* stream) { LoadMember(fiWBMP, stream, {}); }
// Another format registered for the extension "RAW" reads these files in its place.
void TRoradIrIO::LoadFromFileRAW(const std::string& fileName) {
  // When the "RAW" extension is registered to another format, that format reads the file as a
  // stream, so FileName ends empty as after a stream load; otherwise the built-in RAW row loads
  // it.
  const TIEFileFormatInfo* info = FindFormatInfoByExtension("RAW");
  if (info && info->FormatId != fiRAW) {
    TIEWideFileStream stream(fileName, 0x20);
    return LoadFromStreamFormat(&stream, info->FormatId);
  }
  LoadMember(fiRAW, nullptr, fileName);
}
void TRoradIrIO::LoadFromStreamRAW(TStream* stream) {
  const TIEFileFormatInfo* info = FindFormatInfoByExtension("RAW");
  if (info && info->FormatId != fiRAW) return LoadFromStreamFormat(stream, info->FormatId);
  LoadMember(fiRAW, stream, {});
}
void TRoradIrIO::SaveToFileWBMP(const std::string& fileName) { SaveMember(fiWBMP, nullptr, fileName); }
void TRoradIrIO::SaveToStreamWBMP(TStream* stream) { SaveMember(fiWBMP, stream, {}); }
void TRoradIrIO::LoadFromFileJP2(const std::string& fileName) { LoadMember(fiJP2, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamJP2(TStream* stream) { LoadMember(fiJP2, stream, {}); }
void TRoradIrIO::SaveToFileJP2(const std::string& fileName) { SaveMember(fiJP2, nullptr, fileName); }
void TRoradIrIO::SaveToStreamJP2(TStream* stream) { SaveMember(fiJP2, stream, {}); }
void TRoradIrIO::LoadFromFileJ2K(const std::string& fileName) { LoadMember(fiJ2K, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamJ2K(TStream* stream) { LoadMember(fiJ2K, stream, {}); }
void TRoradIrIO::SaveToFileJ2K(const std::string& fileName) { SaveMember(fiJ2K, nullptr, fileName); }
void TRoradIrIO::SaveToStreamJ2K(TStream* stream) { SaveMember(fiJ2K, stream, {}); }
void TRoradIrIO::LoadFromFileHDP(const std::string& fileName) { LoadMember(fiHDP, nullptr, fileName); }
void TRoradIrIO::LoadFromStreamHDP(TStream* stream) { LoadMember(fiHDP, stream, {}); }
void TRoradIrIO::SaveToFileHDP(const std::string& fileName) { SaveMember(fiHDP, nullptr, fileName); }
void TRoradIrIO::SaveToStreamHDP(TStream* stream) { SaveMember(fiHDP, stream, {}); }

// ---------------------------------------------------------------------------------------------
// The marker work of a JPEG save

namespace {

// Two big-endian bytes to a value: 0x01, 0x2C gives 300.
uint32_t Get16BE(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
void Put16BE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// High half first: 0x012C0000 is written as 01 2C 00 00.
void Put32BE(uint8_t* p, uint32_t v) {
  Put16BE(p, v >> 16);
  Put16BE(p + 2, v & 0xFFFF);
}

}  // namespace

// Patches the resolution block of the first APP13 marker in place, leaving the list unchanged when
// there is no APP13 marker or no block with the six bytes of kTag; only the first such block is
// written.
void UpdateAPP13Resolution(TIOParamsVals& params) {
  TIEMarkerList& markers = params.JPEG_MarkerList;
  const int32_t index = markers.IndexOf(0xED);
  if (index < 0) return;
  uint8_t* data = markers.MarkerData(index);
  const int64_t length = markers.MarkerLength(index);
  static const uint8_t kTag[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  for (int64_t at = 0; at + 6 <= length; ++at) {
    if (std::memcmp(data + at, kTag, 6) != 0) continue;
    // The name's byte count, the name, the resource size, then the 16-byte block; each bounded
    // by the marker.
    int64_t p = at + 6;
    // Worked bounds: a tag at offset 10 puts the name count at 16; a count of 0 moves p to 18, the
    // four size bytes end at 22, and the 16-byte block needs a marker length of at least 38.
    if (p + 2 > length) return;
    p += 2 + Get16BE(data + p);
    if (p + 4 > length) return;
    const uint32_t size = (Get16BE(data + p) << 16) | Get16BE(data + p + 2);
    p += 4;
    if (size < 16 || p + 16 > length) return;
    // Each resolution is written as a 16.16 fixed-point number: 300 dpi becomes 300 × 65536 =
    // 19660800, bytes 01 2C 00 00; the two 16-bit words after each are set to 1.
    Put32BE(data + p, static_cast<uint32_t>(params.DpiX()) * 65536u);
    Put16BE(data + p + 4, 1);
    Put16BE(data + p + 6, 1);
    Put32BE(data + p + 8, static_cast<uint32_t>(params.DpiY()) * 65536u);
    Put16BE(data + p + 12, 1);
    Put16BE(data + p + 14, 1);
    return;
  }
}

void UpdateAPP13IPTC(TIOParamsVals& params) {
  TIEMarkerList& markers = params.JPEG_MarkerList;
  const TIEIPTCInfoList& iptc = params.IPTC_Info;
  // The marker is rebuilt only when the IPTC list was changed by the user, or when it has entries
  // and the marker list is empty; otherwise the APP13 read from the file is kept as it was.
  if (!iptc.UserChanged() && !(iptc.Count() > 0 && markers.Count() == 0)) return;
  std::unique_ptr<uint8_t[]> buffer;
  int32_t size = 0;
  iptc.SaveToBuffer(buffer, size, true);
  const int32_t index = markers.IndexOf(0xED);
  // An empty IPTC buffer deletes the first APP13 marker; otherwise that marker's data is replaced,
  // or a new one added when there is none.
  if (size == 0) {
    if (index >= 0) markers.DeleteMarker(index);
  } else if (index >= 0) {
    markers.SetMarker(index, 0xED, buffer.get(), size);
  } else {
    markers.AddMarker(0xED, buffer.get(), size);
  }
}

// ---------------------------------------------------------------------------------------------
// Dispatching members

void TRoradIrIO::LoadFromFileFormat(const std::string& fileName, TIEFormatId formatId) {
  // Queued calls go through the thread helper. The order matters: registered formats first, then
  // the ids LoadFromFile handles (which chooses again by the file's extension, not by formatId),
  // the metafiles at their own size with alpha, the ids from fiIEV through fiALL, and last the
  // per-format members. An id with no registry entry returns with nothing done.
  if (RunsQueued()) return TIEIOThread::CreateForFileIntProc(*this, &TRoradIrIO::LoadFromFileFormat, fileName, formatId);
  // AVI has no registry entry: LoadFromFile knows it by the name.
  if (formatId == fiAVI) return LoadFromFile(fileName);
  const TIEFileFormatInfo* info = GetFileFormatInfo(formatId);
  if (!info) return;
  if (!info->Internal) return LoadRegistered(fileName, *info);
  if (LoadsThroughLoadFromFile(formatId)) return LoadFromFile(fileName);
  if (formatId == fiWMF || formatId == fiEMF) return LoadFromFileMetafile(fileName, -1, -1, true);
  if (formatId >= fiIEV && formatId <= fiALL) return LoadFromFileObjectsLayers(fileName, formatId);
  LoadMember(formatId, nullptr, fileName);
}

void TRoradIrIO::LoadFromFileAuto(const std::string& fileName) {
  // Content detection comes first; a file it cannot identify falls back to the extension rules of
  // LoadFromFile.
  const TIEFormatId id = FindFileFormat(fileName, false);
  if (id != fiUnknown) return LoadFromFileFormat(fileName, id);
  LoadFromFile(fileName);
}

void TRoradIrIO::LoadFromStream(TStream* stream) {
  if (RunsQueued()) return TIEIOThread::CreateForStreamProc(*this, &TRoradIrIO::LoadFromStream, stream);
  if (!stream) return Refuse();
  // The position is restored after detection so the chosen reader starts where the caller left the
  // stream.
  const int64_t position = stream->Position();
  const TIEFormatId id = FindStreamFormat(stream);
  stream->SetPosition(position);
  LoadFromStreamFormat(stream, id == fiUnknown ? -1 : id);
}

void TRoradIrIO::LoadFromStreamFormat(TStream* stream, TIEFormatId formatId) {
  if (RunsQueued()) return TIEIOThread::CreateForStreamIntProc(*this, &TRoradIrIO::LoadFromStreamFormat, stream, formatId);
  // An unknown id sends the stream through detection in LoadFromStream.
  if (formatId == fiUnknown) return LoadFromStream(stream);
  const TIEFileFormatInfo* info = GetFileFormatInfo(formatId);
  if (!stream || !info) return Refuse();
  if (!info->Internal) return LoadRegisteredStream(stream, *info);
  if (formatId >= fiIEV && formatId <= fiALL) return LoadFromStreamObjectsLayers(stream, formatId);
  LoadMember(formatId, stream, {});
}

// As LoadRegistered but on the caller's stream: no stream is opened and FileName stays empty; an
// exception from the reader only marks the load as aborted.
void TRoradIrIO::LoadRegisteredStream(TStream* stream, const TIEFileFormatInfo& info) {
  params_->FileName.clear();
  params_->FileType = fiUnknown;
  params_->ClearMetadata();
  if (!info.ReadProc) return Refuse();
  const TIEReadImageStream read = info.ReadProc;
  const TIEFormatId id = info.FormatId;
  Finished([&] {
    aborting_ = true;
    if (!CheckTargetBitmap()) return;
    aborting_ = false;
    TIEProgressRec progress = MakeProgressRec();
    params_->FileType = id;
    try {
      read(stream, target_, *params_, progress, false);
    } catch (...) {
      aborting_ = true;
    }
    if (!aborting_) {
      if (AutoAdjustDPI) AdjustDPI();
      ApplyDPIToView(params_->DpiX(), params_->DpiY());
    }
    UpdateAttached();
  });
}

void TRoradIrIO::LoadFromBuffer(const void* buffer, int64_t size, TIEFormatId formatId) {
  if (RunsQueued()) return QueueBufferLoad(buffer, size, formatId);
  // The memory stream wraps the caller's buffer and lives only for this call; queued loads go
  // through QueueBufferLoad instead.
  TIEMemStream stream(buffer, size);
  if (formatId == fiUnknown) return LoadFromStream(&stream);
  LoadFromStreamFormat(&stream, formatId);
}

void TRoradIrIO::SaveToStreamFormat(TStream* stream, TIEFormatId formatId) {
  if (RunsQueued()) return TIEIOThread::CreateForStreamIntProc(*this, &TRoradIrIO::SaveToStreamFormat, stream, formatId);
  if (!stream) return Refuse();
  // Formats with a row go through SaveMember and so get its stream header; a registered writer
  // gets a picture converted to ie24RGB unless it is ie1g, with no header and no change of
  // FileName or FileType.
  if (RowOf(formatId)) return SaveMember(formatId, stream, {});
  const TIEFileFormatInfo* info = GetFileFormatInfo(formatId);
  // Built-in formats whose writer has not landed, and those without one (IEV, layers), write
  // nothing; so does an id without an entry.
  if (!info || info->Internal || !info->WriteProc) return Refuse();
  const TIEWriteImageStream write = info->WriteProc;
  Finished([&] {
    aborting_ = true;
    if (!CheckTargetBitmap()) return;
    const TIEPixelFormat format = target_->PixelFormat();
    if (format != ie24RGB && format != ie1g) target_->SetPixelFormat(ie24RGB);
    aborting_ = false;
    TIEProgressRec progress = MakeProgressRec();
    write(stream, target_, *params_, progress);
  });
}

// ---------------------------------------------------------------------------------------------
// Parameters without pixels

void TRoradIrIO::ParamsMember(TIEFormatId id, TStream* stream) {
  // Runs the reader with the preview flag outside Finished and without CheckTargetBitmap; a
  // returned mask is dropped along with the scratch bitmap. An id with neither a row reader nor a
  // registered reader sets aborting_.
  aborting_ = false;
  TIEProgressRec progress = MakeProgressRec();
  std::unique_ptr<TIEMask> mask;
  // The readers leave the bitmap alone with the preview flag; give them none of the target's.
  TIEBitmap unused;
  if (const TFormatRow* row = RowOf(id); row && row->Read) {
    row->Read(stream, &unused, *params_, progress, true, mask);
  } else if (const TIEFileFormatInfo* info = GetFileFormatInfo(id); info && !info->Internal && info->ReadProc) {
    info->ReadProc(stream, &unused, *params_, progress, true);
  } else {
    aborting_ = true;
  }
}

void TRoradIrIO::ParamsFromFileFormat(const std::string& fileName, TIEFormatId formatId) {
  params_->ClearMetadata();
  TIEWideFileStream stream(fileName, 0x20);
  ParamsMember(formatId, &stream);
  // FileName and FileType are set afterwards even when ParamsMember found no reader.
  params_->FileName = fileName;
  params_->FileType = formatId;
}

void TRoradIrIO::ParamsFromStreamFormat(TStream* stream, TIEFormatId formatId) {
  params_->ClearMetadata();
  ParamsMember(formatId, stream);
  params_->FileName.clear();
  params_->FileType = formatId;
}

void TRoradIrIO::ParamsFromFile(const std::string& fileName) {
  try {
    // Detection, opening and reading may throw; any exception is swallowed here and leaves
    // FileType as fiUnknown.
    ParamsFromFileFormat(fileName, FindFileFormat(fileName, true));
  } catch (...) {
    params_->FileType = fiUnknown;
  }
}

void TRoradIrIO::ParamsFromStream(TStream* stream) {
  try {
    ParamsFromStreamFormat(stream, FindStreamFormat(stream));
  } catch (...) {
    params_->FileType = fiUnknown;
  }
}

// ---------------------------------------------------------------------------------------------
// Stream headers

int64_t BeginStreamHeader(TStream* stream) {
  // Returns where the header starts, for EndStreamHeader.
  const int64_t start = stream->Position();
  const uint8_t zeros[12] = {};
  stream->WriteBuffer(zeros, sizeof zeros);
  return start;
}

void EndStreamHeader(TStream* stream, int64_t start, const char* magic) {
  const int64_t end = stream->Position();
  // The header holds the magic in bytes 0 to 3, zero-padded, zeros in bytes 4 to 7 and the data
  // length little-endian in bytes 8 to 11; a header at 100 and an end at 1112 give length 1000,
  // stored E8 03 00 00. The stream is left at the end of the data.
  const int64_t length = end - start - 12;
  uint8_t header[12] = {};
  std::memcpy(header, magic, std::min<size_t>(4, std::strlen(magic)));
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  stream->SetPosition(start);
  stream->WriteBuffer(header, sizeof header);
  stream->SetPosition(end);
}

bool ReadStreamHeader(TStream* stream, const char* magic, int64_t& length) {
  const int64_t start = stream->Position();
  uint8_t header[12] = {};
  // Only strlen(magic) bytes are compared, so "PCX" also matches a "PCX2" header. On success the
  // stream sits just past the 12 bytes; on a short read or a mismatch it is rewound to where it
  // was.
  if (stream->Read(header, sizeof header) == 12 && std::memcmp(header, magic, std::strlen(magic)) == 0) {
    // The length is read as a signed 32-bit value, so a top byte of 0x80 or more gives a negative
    // length.
    length = static_cast<int32_t>(header[8] | (header[9] << 8) | (header[10] << 16) |
                                  (static_cast<uint32_t>(header[11]) << 24));
    return true;
  }
  stream->SetPosition(start);
  return false;
}
