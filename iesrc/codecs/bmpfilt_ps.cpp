// The PostScript writer: a Level 2 document whose pages each show one picture, scaled to the
// paper from its top-left corner, its samples as ASCII85 text over run-length, CCITT or JPEG data.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/tifccitt.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/DateTime.h"

namespace {

constexpr const char* kPSCreator = "%%Creator: iesrc image library, TOBRI PROJECT";

// Control characters would end the comment line and turn the rest into program text.
std::string CommentText(std::string text) {
  // Each byte below 32, and DEL, becomes a space, so the text keeps its length.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  return text;
}

// The count is padded to six characters so AddPSPage can rewrite the line in place without moving
// what follows. A count of 3 gives "%%Pages: 3" and five spaces, 15 characters, the length
// AddPSPage reads back.
std::string PagesLine(int32_t count) {
  std::string number = std::to_string(count);
  if (number.size() < 6) number.append(6 - number.size(), ' ');
  return "%%Pages: " + number;
}

// The ASCII85 text of a block, counting its encoded characters into `counter`.
void AppendASCII85(std::vector<char>& out, const uint8_t* data, int64_t length, int64_t& counter) {
  // Grows `out` to the encoder's worst case, encodes straight into it, then cuts it to the length
  // written.
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(ASCII85BufferBound(length)));
  const int64_t n = ASCII85EncodeBuffer(data, length, out.data() + start, counter);
  out.resize(start + static_cast<size_t>(n));
}

void AppendRunLengthASCII85(std::vector<char>& out, const uint8_t* data, int64_t length,
                            std::vector<uint8_t>& scratch, int64_t& counter) {
  scratch.resize(static_cast<size_t>(RunLengthBufferBound(length)));
  const int64_t n = RunLengthEncodeBuffer(data, length, scratch.data());
  AppendASCII85(out, scratch.data(), n, counter);
}

// Works out one page's data-source lines and encoded samples from a bitmap already in ie1g or
// ie24RGB. It keeps references to the caller's params and progress, and reads SamplesPerPixel and
// BitsPerSample as AddPSPage sets them.
class TPSPage {
 public:
  TPSPage(TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress)
      : bitmap_(bitmap), params_(params), progress_(progress) {}
  // The lines before "%%BeginData:" that name the data source, and whether it is "colorimage".
  std::vector<std::string> SourceLines(bool& colour) const;
  // The page data; `counter` receives its ASCII85 character count.
  std::vector<char> Data(int64_t& counter);

 private:
  bool OneBit() const { return params_.SamplesPerPixel == 1; }
  int32_t Coding() const;

  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressRec& progress_;
};

// 0 run-length, 1 Group 4, 2 Group 3 for 1-bit pictures; 3 JPEG, other run-length for colour.
int32_t TPSPage::Coding() const {
  // PS_Compression 4 on a 1-bit picture gives 1, Group 4; on colour, 1 or 2 give 0, run-length. A
  // negative value on a 1-bit picture is returned as is, and SourceLines and Data both treat it as
  // Group 3.
  const int32_t c = params_.PS_Compression;
  if (OneBit()) return c >= 3 ? 1 : c;
  return c == 3 ? 3 : 0;
}

std::vector<std::string> TPSPage::SourceLines(bool& colour) const {
  const std::string w = std::to_string(bitmap_->Width()), h = std::to_string(bitmap_->Height());
  colour = !OneBit();
  if (!colour) {
    // K -1 asks the CCITT filter for Group 4 and K 1 for Group 3, matching what Data encodes.
    if (Coding() == 0) return {"currentfile /ASCII85Decode filter /RunLengthDecode filter"};
    return {"currentfile /ASCII85Decode filter << /K " + std::string(Coding() == 1 ? "-1" : "1") +
            " /BlackIs1 true /Columns " + w + " /Rows " + h +
            " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
            "/CCITTFaxDecode filter"};
  }
  // Colour is drawn with colorimage. JPEG data is one source giving all three components ("false
  // 3"), while run-length data uses three procedures, one per plane, each reading width bytes into
  // its own string ("true 3").
  if (Coding() == 3) return {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", "false 3"};
  std::vector<std::string> lines;
  for (const char* s : {"rstr", "gstr", "bstr"}) lines.push_back("/" + std::string(s) + " " + w + " string def");
  // Each procedure opens a new filter chain on currentfile, which is why Data encodes every plane
  // of every row as a block of its own.
  for (const char* s : {"rstr", "gstr", "bstr"}) {
    lines.push_back("{currentfile /ASCII85Decode filter /RunLengthDecode filter " + std::string(s) +
                    " readstring pop}");
  }
  lines.push_back("true 3");
  return lines;
}

std::vector<char> TPSPage::Data(int64_t& counter) {
  std::vector<char> out;
  out.reserve(8 << 20);
  const int32_t width = bitmap_->Width(), height = bitmap_->Height();
  IEProgressStart(progress_, height);
  std::vector<uint8_t> scratch;
  if (OneBit()) {
    if (params_.BitsPerSample != 1) return out;
    if (Coding() == 0) {
      const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
      std::vector<uint8_t> rows(rowBytes * height);
      for (int32_t y = 0; y < height; ++y) {
        std::memcpy(rows.data() + rowBytes * y, bitmap_->GetScanLine(y), rowBytes);
      }
      AppendRunLengthASCII85(out, rows.data(), static_cast<int64_t>(rows.size()), scratch, counter);
    } else {
      const std::vector<uint8_t> coded = EncodeCCITTPage(bitmap_, Coding() == 1, progress_);
      AppendASCII85(out, coded.data(), static_cast<int64_t>(coded.size()), counter);
    }
    return out;
  }
  if (Coding() == 3) {
    TMemoryStream jpeg;
    try {
      WriteJPEGStream(&jpeg, bitmap_, params_, progress_);
    } catch (const EIEJpegException&) {
      IESetAbort(progress_);
      return out;
    }
    AppendASCII85(out, static_cast<const uint8_t*>(jpeg.Memory()), jpeg.Size(), counter);
    return out;
  }
  // Each scan line is blue-green-red and is split into red, green and blue planes in the order the
  // three procedures read. A row B0 G0 R0 B1 G1 R1 becomes R0 R1, G0 G1, B0 B1.
  std::vector<uint8_t> planes(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height && !IEAborted(progress_); ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap_->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      planes[x] = row[3 * x + 2];
      planes[width + x] = row[3 * x + 1];
      planes[2 * width + x] = row[3 * x];
    }
    for (int32_t p = 0; p < 3; ++p) AppendRunLengthASCII85(out, planes.data() + p * width, width, scratch, counter);
    IEProgressRow(progress_);
  }
  return out;
}

bool PaperUsable(const TIOParamsVals& params) { return params.PS_PaperWidth >= 1 && params.PS_PaperHeight >= 1; }

}  // namespace

std::string PSDateText(double dateTime) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int32_t year, month, day, hour, minute, second, ms;
  DecodeDate(dateTime, year, month, day);
  DecodeTime(dateTime, hour, minute, second, ms);
  // A month below 1 is taken as January so kMonths is never read before its start.
  if (month < 1) month = 1;
  // Day 0 (30 December 1899) was a Saturday.
  const auto days = static_cast<int64_t>(dateTime);
  // The weekday comes from the whole days since day 0: day 0 gives (0 + 6) mod 7 = 6, Sat; day 1
  // gives Sun; day -1 gives 5, Fri, the second mod keeping negatives in range.
  const int64_t weekday = ((days + 6) % 7 + 7) % 7;
  char text[40];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[weekday], kMonths[month - 1],
                day, hour, minute, second, year);
  return text;
}

std::vector<uint8_t> EncodeCCITTPage(TIEBitmap* bitmap, bool group4, TIEProgressRec& progress) {
  TMemoryStream coded;
  bool aborting = false;
  // The reference row and the bits not yet filling a byte are carried from row to row through the
  // lambda's captures.
  std::vector<uint8_t> reference;
  int32_t pendingCount = 0;
  uint8_t pendingByte = 0;
  const int32_t width = bitmap->Width();
  const auto code = [&](const uint8_t* row) {
    if (group4) {
      EncodeT6Row(row, width, &coded, 1, aborting, reference, pendingCount, pendingByte);
    } else {
      EncodeT4Row2D(row, width, &coded, 1, aborting, reference, pendingCount, pendingByte);
    }
  };
  for (int32_t y = 0; y < bitmap->Height() && !aborting; ++y) {
    code(static_cast<const uint8_t*>(bitmap->GetScanLine(y)));
    IEProgressRow(progress);
  }
  // The closing call with no row lets the coder flush what is pending; a stop from the coder then
  // aborts the progress record.
  code(nullptr);
  if (aborting) IESetAbort(progress);
  std::vector<uint8_t> out(static_cast<const uint8_t*>(coded.Memory()),
                           static_cast<const uint8_t*>(coded.Memory()) + coded.Size());
  // The output is padded with zero bytes to a multiple of 4, so 10 bytes become 12.
  out.resize((out.size() + 3) / 4 * 4, 0);
  return out;
}

// Writes the document comments up to %%EndComments and records two positions: where the %%Pages
// line starts, so AddPSPage can rewrite it, and where the header ends, where the first page goes.
// Unusable paper aborts the progress record and writes nothing.
std::unique_ptr<TIEPSFile> BeginPSFile(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress) {
  if (!PaperUsable(params)) {
    IESetAbort(progress);
    return nullptr;
  }
  auto handle = std::make_unique<TIEPSFile>();
  WriteLineToStream(stream, "%!PS-Adobe-3.0");
  WriteLineToStream(stream, kPSCreator);
  WriteLineToStream(stream, "%%Title: " + CommentText(params.PS_Title));
  WriteLineToStream(stream, "%%CreationDate: " + PSDateText(Now()));
  WriteLineToStream(stream, "%%DocumentData: Clean7Bit");
  WriteLineToStream(stream, "%%LanguageLevel: 2");
  handle->PagesLine = stream->Position();
  WriteLineToStream(stream, PagesLine(0));
  WriteLineToStream(stream, "%%BoundingBox: 0 0 " + std::to_string(params.PS_PaperWidth - 1) + " " +
                                std::to_string(params.PS_PaperHeight - 1));
  WriteLineToStream(stream, "%%EndComments");
  handle->End = stream->Position();
  return handle;
}

void AddPSPage(TIEPSFile* handle, TStream* stream, TIEBitmap* bitmap, TIEProgressRec& progress,
               TIOParamsVals& params) {
  if (!handle) return;
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1 || !PaperUsable(params)) {
    IESetAbort(progress);
    return;
  }
  IECodecGuard(progress, [&] {
    // Colour pictures other than ie24RGB are written from a converted copy.
    std::unique_ptr<TIEBitmap> copy;
    if (bitmap->PixelFormat() != ie1g && bitmap->PixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>();
      if (!copy->AssignImage(bitmap) || !copy->SetPixelFormat(ie24RGB)) return IESetAbort(progress);
      bitmap = copy.get();
    }
    const bool oneBit = bitmap->PixelFormat() == ie1g;
    params.BitsPerSample = oneBit ? 1 : 8;
    params.SamplesPerPixel = oneBit ? 1 : 3;

    const int32_t w = bitmap->Width(), h = bitmap->Height();
    int32_t fw = w, fh = h;
    FitSizeKeepAspect(w, h, params.PS_PaperWidth, params.PS_PaperHeight, fw, fh);
    TPSPage page(bitmap, params, progress);
    int64_t counter = 0;
    // The page is encoded in full before anything is written, so an abort during encoding leaves
    // the stream as it was.
    const std::vector<char> data = page.Data(counter);
    if (IEAborted(progress)) return;
    bool colour = false;
    const std::vector<std::string> sources = page.SourceLines(colour);

    char field[15] = {};
    // The count is read back from the stream: the five characters after "%%Pages: " are trimmed
    // and parsed, so "0" gives this page 1. An unparsable count is taken as 1, making this page 2,
    // and the stream must be readable and seekable.
    stream->SetPosition(handle->PagesLine);
    stream->Read(field, 15);
    const std::string number = TrimAnsi(std::string(field + 9, 5));
    const int32_t pages = StrToIntDefAnsi(number, 1) + 1;
    stream->SetPosition(handle->PagesLine);
    WriteLineToStream(stream, PagesLine(pages));

    stream->SetPosition(handle->End);
    const std::string n = std::to_string(pages);
    WriteLineToStream(stream, "%%Page: " + n + " " + n);
    // The origin moves to the paper's top-left and y is flipped. The image matrix puts the first
    // row at y 0, which the negative scale sends to the top, so the picture is drawn downward from
    // the top-left corner at fw x fh.
    WriteLineToStream(stream, "0 " + std::to_string(params.PS_PaperHeight) + " translate");
    WriteLineToStream(stream, std::to_string(fw) + " -" + std::to_string(fh) + " scale");
    WriteLineToStream(stream, std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(params.BitsPerSample));
    WriteLineToStream(stream, "[ " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 ]");
    for (const std::string& line : sources) WriteLineToStream(stream, line);
    WriteLineToStream(stream, "%%BeginData:      " + std::to_string(counter) + " ASCII Bytes");
    WriteLineToStream(stream, colour ? "colorimage" : "image");
    bool aborting = false;
    // On a write failure End is not moved, so a later page or the trailer is written over this
    // partial page.
    WriteToStreamChecked(stream, aborting, data.data(), static_cast<int64_t>(data.size()));
    if (aborting) return IESetAbort(progress);
    WriteLineToStream(stream, "%%EndData");
    WriteLineToStream(stream, "showpage");
    handle->End = stream->Position();
  });
}

void FinishPSFile(std::unique_ptr<TIEPSFile>& handle, TStream* stream) {
  if (!handle) return;
  stream->SetPosition(handle->End);
  WriteLineToStream(stream, "%%Trailer");
  WriteLineToStream(stream, "%%EOF");
  handle.reset();
}

// The trailer is written even when the page was aborted, leaving a header and trailer with no page
// between them.
void WritePSStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return IESetAbort(progress);
  std::unique_ptr<TIEPSFile> handle = BeginPSFile(stream, params, progress);
  if (!handle) return;
  AddPSPage(handle.get(), stream, bitmap, progress, params);
  FinishPSFile(handle, stream);
}
