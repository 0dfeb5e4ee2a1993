// The PDF writer: a PDF 1.4 document assembled in memory from the library's PDF objects, each
// page showing one picture as an image XObject scaled to the paper from its top-left corner.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/tiflzw.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/TextCodecs.h"

namespace {

using TDict = TIEPDFDictionaryObject;

TIEPDFNameObject* Name(const char* name) { return new TIEPDFNameObject(name); }
TIEPDFNumericObject* Number(double value) { return new TIEPDFNumericObject(value); }

TIEPDFArrayObject* NumberArray(std::initializer_list<double> values) {
  auto* array = new TIEPDFArrayObject;
  for (double v : values) array->Add(Number(v));
  return array;
}

// K is -1 for Group 4 data and 1 for Group 3 data with two-dimensional rows, the two ways
// EncodeCCITTPage codes a page. Columns and Rows repeat the picture size, and the decoder is told
// not to expect end-of-line codes, byte-aligned rows or an end-of-block code.
void AddCCITTKeys(TDict* dict, int32_t k, int32_t width, int32_t height) {
  dict->Add("Filter", Name("CCITTFaxDecode"));
  auto* parms = new TDict;
  parms->Add("K", Number(k));
  parms->Add("BlackIs1", new TIEPDFBooleanObject(true));
  parms->Add("Columns", Number(width));
  parms->Add("Rows", Number(height));
  parms->Add("EndOfLine", new TIEPDFBooleanObject(false));
  parms->Add("Uncompressed", new TIEPDFBooleanObject(true));
  parms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
  parms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
  dict->Add("DecodeParms", parms);
}

// Rows through the parameters' LZW compressor, one call per row and a closing call.
std::vector<uint8_t> LZWRows(int32_t height, int32_t rowBytes, const TIOParamsVals& params,
                             TIEProgressRec& progress, const std::function<const uint8_t*(int32_t)>& row) {
  // A compressor set in the parameters replaces the library's own. `state` starts null and goes to
  // every call, so the compressor can keep its dictionary between rows; the last call, with no row
  // and no bytes, lets it finish the code stream.
  TTIFFLZWCompressFunc compress = params.TIFF_LZWCompress ? params.TIFF_LZWCompress : TIFFLZWCompress;
  TMemoryStream out;
  void* state = nullptr;
  for (int32_t y = 0; y < height; ++y) {
    compress(row(y), rowBytes, &out, state);
    IEProgressRow(progress);
  }
  compress(nullptr, 0, &out, state);
  const auto* data = static_cast<const uint8_t*>(out.Memory());
  return std::vector<uint8_t>(data, data + out.Size());
}

// The image's data and its filter and colour keys.
bool BuildImage(TIEPDFStreamObject* image, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  // Fills the image's Data and adds Filter, ColorSpace and BitsPerComponent to its dictionary; the
  // caller adds the size keys. False means the progress record was aborted, and the caller then
  // drops the image.
  TDict* dict = image->Dictionary;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  std::vector<uint8_t>& data = image->Data;
  IEProgressStart(progress, h);
  if (bitmap->PixelFormat() == ie1g) {
    // 1-bit codes are 0 raw, 1 run-length, 2 Group 4, 3 Group 3 and 5 LZW. The colour JPEG code 4
    // becomes Group 3, anything above 5 becomes Group 4, and a negative value falls through to
    // LZW.
    int32_t c = params.PDF_Compression;
    if (c > 5) c = 2;
    if (c == 4) c = 3;
    // Rows hold packed bits, eight pixels a byte, so a width of 10 gives 2 bytes a row.
    const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
    const auto row = [&](int32_t y) { return static_cast<const uint8_t*>(bitmap->GetScanLine(y)); };
    if (c == 0 || c == 1) {
      std::vector<uint8_t> rows(rowBytes * h);
      for (int32_t y = 0; y < h; ++y) std::memcpy(rows.data() + rowBytes * y, row(y), rowBytes);
      if (c == 0) {
        data = std::move(rows);
      } else {
        data.resize(static_cast<size_t>(RunLengthBufferBound(static_cast<int64_t>(rows.size()))));
        data.resize(static_cast<size_t>(RunLengthEncodeBuffer(rows.data(), static_cast<int64_t>(rows.size()), data.data())));
        auto* filters = new TIEPDFArrayObject;
        filters->Add(Name("RunLengthDecode"));
        dict->Add("Filter", filters);
      }
    } else if (c == 2 || c == 3) {
      data = EncodeCCITTPage(bitmap, c == 2, progress);
      AddCCITTKeys(dict, c == 2 ? -1 : 1, w, h);
    } else {
      data = LZWRows(h, static_cast<int32_t>(rowBytes), params, progress, row);
      dict->Add("Filter", Name("LZWDecode"));
    }
    dict->Add("ColorSpace", Name("DeviceGray"));
    dict->Add("BitsPerComponent", Number(1));
    return !IEAborted(progress);
  }
  // Colour codes are 5 for LZW and 4 for JPEG, and every other value gives raw samples; colour has
  // no run-length or CCITT choice.
  const int32_t c = params.PDF_Compression;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  // `row` turns a scan line's blue-green-red order into red-green-blue in one reused buffer, so
  // each pointer it returns holds only until the next call. LZWRows and the raw copy both finish
  // with a row before asking for the next.
  const auto row = [&](int32_t y) {
    CopySwapRB(rgb.data(), bitmap->GetScanLine(y), w);
    return static_cast<const uint8_t*>(rgb.data());
  };
  const char* space = "DeviceRGB";
  if (c == 5) {
    data = LZWRows(h, w * 3, params, progress, row);
    dict->Add("Filter", Name("LZWDecode"));
  } else if (c == 4) {
    TMemoryStream jpeg;
    try {
      WriteJPEGStream(&jpeg, bitmap, params, progress);
    } catch (const EIEJpegException&) {
      IESetAbort(progress);
      return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(jpeg.Memory());
    data.assign(bytes, bytes + jpeg.Size());
    dict->Add("Filter", Name("DCTDecode"));
    if (params.JPEG_ColorSpace == 1) space = "DeviceGray";
  } else {
    // Raw data is width x 3 bytes a row, so a 4 x 2 picture gives 24 bytes.
    data.resize(rgb.size() * h);
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(data.data() + rgb.size() * y, row(y), rgb.size());
      IEProgressRow(progress);
    }
  }
  dict->Add("ColorSpace", Name(space));
  dict->Add("BitsPerComponent", Number(8));
  return !IEAborted(progress);
}

// The text is D: followed by fourteen digits, year to second; milliseconds are dropped and no time
// zone is written.
std::string PDFDateText(double dateTime) {
  int32_t year, month, day, hour, minute, second, ms;
  DecodeDate(dateTime, year, month, day);
  DecodeTime(dateTime, hour, minute, second, ms);
  char text[32];
  std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
  return text;
}

}  // namespace

// Pure ASCII text goes out unchanged. A byte of 128 or more turns the whole string into UTF-16
// big-endian after the FE FF mark, each unit high byte first, so "é" becomes FE FF 00 E9.
std::string PDFTextString(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 128;
  if (ascii) return text;
  std::string out = "\xFE\xFF";
  for (char16_t u : Utf8ToUtf16(text)) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

TIEPDFFile::~TIEPDFFile() {
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) delete *it;
}

std::unique_ptr<TIEPDFFile> BeginPDFFile() {
  auto handle = std::make_unique<TIEPDFFile>();
  // One resource dictionary serves every page, holding the PDF and ImageB procedure sets and an
  // XObject dictionary that AddPDFPage fills; it is flagged OwnedElsewhere and registered once in
  // Objects.
  handle->Catalog = CreatePDFCatalog(handle->Objects);
  handle->Resources = new TDict;
  handle->Resources->OwnedElsewhere = true;
  auto* procSet = new TIEPDFArrayObject;
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  handle->Resources->Add("ProcSet", procSet);
  handle->XObjects = new TDict;
  handle->Resources->Add("XObject", handle->XObjects);
  AddPDFObject(handle->Objects, handle->Resources);
  return handle;
}

// A page whose picture or paper is empty aborts the progress record and adds nothing. Other pixel
// formats are first converted to ie24RGB in a copy. The caller's params then get BitsPerSample and
// SamplesPerPixel of 1 and 1 for ie1g, or 8 and 3 otherwise.
void AddPDFPage(TIEPDFFile* handle, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  if (!handle) return;
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1 || params.PDF_PaperWidth < 1 ||
      params.PDF_PaperHeight < 1) {
    return IESetAbort(progress);
  }
  IECodecGuard(progress, [&] {
    std::unique_ptr<TIEBitmap> copy;
    if (bitmap->PixelFormat() != ie1g && bitmap->PixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>();
      if (!copy->AssignImage(bitmap) || !copy->SetPixelFormat(ie24RGB)) return IESetAbort(progress);
      bitmap = copy.get();
    }
    const bool oneBit = bitmap->PixelFormat() == ie1g;
    params.BitsPerSample = oneBit ? 1 : 8;
    params.SamplesPerPixel = oneBit ? 1 : 3;

    auto image = std::make_unique<TIEPDFStreamObject>();
    image->Dictionary->Items.insert(image->Dictionary->Items.begin(),
                                    {{"Type", Name("XObject")}, {"Subtype", Name("Image")}});
    // An image that failed or was aborted is freed by its unique_ptr and never registered.
    if (!BuildImage(image.get(), bitmap, params, progress)) return;
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    image->Dictionary->Add("Width", Number(w));
    image->Dictionary->Add("Height", Number(h));
    AddPDFObject(handle->Objects, image.get());
    handle->Images.push_back(image.release());
    // The XObject name is lm plus the image count, so the third page's image is lm3. That name
    // appears both in the content stream and as the XObject key.
    const std::string n = std::to_string(handle->Images.size());

    // The matrix stretches the unit square to fw x fh with its lower edge at PaperHeight - fh. PDF
    // measures up from the bottom, so the picture's top meets the paper's top: a 400 x 200 fit on
    // paper 842 high spans y 642 to 842.
    int32_t fw = w, fh = h;
    FitSizeKeepAspect(w, h, params.PDF_PaperWidth, params.PDF_PaperHeight, fw, fh);
    const std::string text = "q\n" + std::to_string(fw) + " 0 0 " + std::to_string(fh) + " 0 " +
                             std::to_string(params.PDF_PaperHeight - fh) + " cm\n/lm" + n + " Do\nQ";
    TIEPDFStreamObject* contents = TIEPDFStreamObject::CreateFromBuffer(text.data(), static_cast<int64_t>(text.size()));
    AddPDFObject(handle->Objects, contents);
    handle->Contents.push_back(contents);
    handle->XObjects->Add("lm" + n, new TIEPDFRefObject(handle->Images.back()->Number, 0));
    CreatePDFPage(handle->Objects, handle->Pages, handle->Resources,
                  NumberArray({0, 0, double(params.PDF_PaperWidth), double(params.PDF_PaperHeight)}),
                  contents->Number);
  });
}

// Builds the page tree, then an Info dictionary with each non-empty text field and always a
// CreationDate. Then it writes the header, the objects, and the cross-reference with trailer in
// that order; resetting the handle deletes every object.
void FinishPDFFile(std::unique_ptr<TIEPDFFile>& handle, TStream* stream, TIOParamsVals& params) {
  if (!handle) return;
  CreatePDFPages(handle->Objects, handle->Pages);
  auto* info = new TDict;
  const std::pair<const char*, const std::string*> fields[] = {
      {"Title", &params.PDF_Title},       {"Author", &params.PDF_Author},   {"Subject", &params.PDF_Subject},
      {"Keywords", &params.PDF_Keywords}, {"Creator", &params.PDF_Creator}, {"Producer", &params.PDF_Producer},
  };
  for (const auto& [key, value] : fields) {
    if (!value->empty()) info->Add(key, new TIEPDFStringObject(PDFTextString(*value)));
  }
  info->Add("CreationDate", new TIEPDFStringObject(PDFDateText(Now())));
  AddPDFObject(handle->Objects, info);
  WritePDFHeader(stream);
  WritePDFObjects(stream, handle->Objects);
  WritePDFXRefAndTrailer(stream, handle->Objects, info);
  handle.reset();
}

// When the page fails, nothing reaches the stream and the objects are freed with the handle.
void WritePDFStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  std::unique_ptr<TIEPDFFile> handle = BeginPDFFile();
  AddPDFPage(handle.get(), bitmap, params, progress);
  if (IEAborted(progress) || handle->Pages.empty()) return IESetAbort(progress);
  FinishPDFFile(handle, stream, params);
}
