#pragma once
// Conversion of metafiles into SVG; shared by the files of the Metafile unit only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct _wmfAPI;
struct _wmfFunctionReference;

namespace graphics_detail {

struct MetafileSvg {
  std::string Svg;
  // The part of the SVG's user space that the picture covers.
  double ViewWidth = 0, ViewHeight = 0;
  // libwmf's own size of the picture at 96 DPI (WMF only).
  int DisplayWidth = 0, DisplayHeight = 0;
};

// Checks the records, then converts; empty on success, else why not (a record's claim, the
// library's refusal or its memory budget).
std::string WmfToSvg(const uint8_t* data, size_t size, MetafileSvg& out);
std::string EmfToSvg(const uint8_t* data, size_t size, MetafileSvg& out);

// What the bitmaps of one metafile may decode to, together: a few bytes of run-length code or
// many small records must not make a converter allocate gigabytes or work for seconds.
constexpr int64_t kBitmapPixels = int64_t{1} << 26;
struct BitmapBudget {
  int64_t Left = kBitmapPixels;
  // Empty when the pixels fit what is left (and takes them), else why not.
  std::string Take(int64_t pixels);
};

// Checks a bitmap header and colour table of `infoSize` bytes and its rows of `bitsSize` bytes
// (a size of -1: the rows follow the colour table within `infoSize`); `used`, when given, gets
// the bytes of header and colour table. Empty when sound, else why not.
std::string CheckDib(const uint8_t* info, size_t infoSize, size_t bitsSize, BitmapBudget& budget, size_t* used);
std::string CheckPackedDib(const uint8_t* p, size_t size, BitmapBudget& budget);

// Bytes that stand for "<" and "&" in the strings of a checked WMF (see PrepareWmf).
constexpr uint8_t kWmfTextLess = 0x01, kWmfTextAmpersand = 0x02;

// The metafile as its converter is to read it, each record checked within its bytes: for a
// WMF a copy rebuilt record by record with a true header and its strings marked so that they
// cannot break the SVG; empty when sound, else why not.
std::string PrepareWmf(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
std::string PrepareEmf(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// libwmf's SVG device with its drawings preceded by "<!--kWmfColorMark fill pen text opacity-->"
// comments holding their exact colours and fill opacity (in thousandths), its arcs placed, and
// pattern blits drawn; `own` keeps the device's own functions and must outlive the API.
constexpr const char* kWmfColorMark = "gdi-colours";
void WrapWmfSvgDevice(_wmfAPI* api, _wmfFunctionReference& own);

// libwmf's SVG mended where it differs from GDI (fills under a transparent background mode,
// bitmaps scaled twice, colours by name), with images only from inside the metafile; empty
// when the SVG is not well-formed.
std::string FixWmfSvg(const std::string& svg);
// libemf2svg's SVG with images only from inside the metafile; empty when not well-formed.
std::string FixEmfSvg(const std::string& svg);

// The SVG without its text elements, for drawing where there is no font database (no
// QGuiApplication); empty when the SVG is not well-formed.
std::string SvgWithoutText(const std::string& svg);

}  // namespace graphics_detail
