#include <libwmf/api.h>
#include <libwmf/svg.h>
#include <emf2svg.h>

#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <new>
#include <vector>

#include "platform/graphics/Metafile_private.h"

namespace graphics_detail {

namespace {

// libwmf allocates through these, so that a hostile metafile cannot take more than the budget:
// past it an allocation fails, which libwmf reports as its insufficient-memory error.
struct WmfBudget {
  size_t Used = 0;
  size_t Limit = size_t{256} << 20;
};

constexpr size_t kHeader = 16;  // keeps the blocks 16-byte aligned

void* WmfMalloc(void* context, size_t size) {
  auto* budget = static_cast<WmfBudget*>(context);
  if (size > budget->Limit - budget->Used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->Used += size;
  return block + kHeader;
}

void WmfFree(void* context, void* mem) {
  if (mem == nullptr) return;
  auto* block = static_cast<unsigned char*>(mem) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  static_cast<WmfBudget*>(context)->Used -= size;
  std::free(block);
}

void* WmfRealloc(void* context, void* mem, size_t size) {
  if (mem == nullptr) return WmfMalloc(context, size);
  auto* budget = static_cast<WmfBudget*>(context);
  auto* block = static_cast<unsigned char*>(mem) - kHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old && size - old > budget->Limit - budget->Used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  budget->Used = budget->Used - old + size;
  return grown + kHeader;
}

// Releases the API (and every block libwmf still holds) on every path.
struct WmfSession {
  wmfAPI* Api = nullptr;
  ~WmfSession() {
    if (Api != nullptr) wmf_api_destroy(Api);
  }
};

int32_t Int32At(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
}

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Put16(std::vector<unsigned char>& out, int v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void PutRecord(std::vector<unsigned char>& out, uint16_t function, std::initializer_list<int> words) {
  const uint32_t size = 3 + static_cast<uint32_t>(words.size());
  Put16(out, static_cast<int>(size & 0xFFFF));
  Put16(out, static_cast<int>(size >> 16));
  Put16(out, function);
  for (int w : words) Put16(out, w);
}

// libwmf places its drawing by the box of what the records draw, so a placeable metafile whose
// drawing does not reach the edges of its box would be stretched to them. An invisible rectangle
// over the box, drawn once the metafile has set up its coordinates (after its leading mapping
// records, before any object exists), makes the box part of what is drawn. Empty when the
// records cannot be walked.
std::vector<unsigned char> WithPlaceableBox(const uint8_t* data, size_t size) {
  constexpr size_t kPlaceable = 22, kHeader = 18;
  if (size < kPlaceable + kHeader) return {};
  size_t at = kPlaceable + kHeader;
  for (;;) {
    if (size - at < 6) return {};
    const uint32_t words = U16At(data + at) | (uint32_t{U16At(data + at + 2)} << 16);
    const uint16_t function = U16At(data + at + 4);
    const bool mapping = function == 0x0103 || function == 0x020B || function == 0x020C || function == 0x020D ||
                         function == 0x020E || function == 0x020F || function == 0x0211 || function == 0x0410 ||
                         function == 0x0412;
    if (!mapping) break;
    if (words < 3 || words > (size - at) / 2) return {};
    at += size_t{words} * 2;
  }
  std::vector<unsigned char> probe;
  PutRecord(probe, 0x001E, {});                      // SAVEDC
  PutRecord(probe, 0x02FA, {5, 0, 0, 0, 0});         // CREATEPENINDIRECT: PS_NULL, object 0
  PutRecord(probe, 0x012D, {0});                     // SELECTOBJECT
  PutRecord(probe, 0x02FC, {1, 0, 0, 0});            // CREATEBRUSHINDIRECT: BS_NULL, object 1
  PutRecord(probe, 0x012D, {1});
  const int left = static_cast<int16_t>(U16At(data + 6)), top = static_cast<int16_t>(U16At(data + 8));
  const int right = static_cast<int16_t>(U16At(data + 10)), bottom = static_cast<int16_t>(U16At(data + 12));
  PutRecord(probe, 0x041B, {bottom, right, top, left});  // RECTANGLE
  PutRecord(probe, 0x0127, {-1});                    // RESTOREDC
  PutRecord(probe, 0x01F0, {0});                     // DELETEOBJECT
  PutRecord(probe, 0x01F0, {1});
  std::vector<unsigned char> out(data, data + at);
  out.insert(out.end(), probe.begin(), probe.end());
  out.insert(out.end(), data + at, data + size);
  // The header: the length in words and room for the two objects.
  unsigned char* header = out.data() + kPlaceable;
  const uint32_t fileWords = (U16At(header + 6) | (uint32_t{U16At(header + 8)} << 16)) +
                             static_cast<uint32_t>(probe.size() / 2);
  header[6] = static_cast<unsigned char>(fileWords);
  header[7] = static_cast<unsigned char>(fileWords >> 8);
  header[8] = static_cast<unsigned char>(fileWords >> 16);
  header[9] = static_cast<unsigned char>(fileWords >> 24);
  if (U16At(header + 10) < 2) {
    header[10] = 2;
    header[11] = 0;
  }
  return out;
}

}  // namespace

bool WmfToSvg(const uint8_t* data, size_t size, MetafileSvg& out) {
  if (size == 0 || size > static_cast<size_t>(LONG_MAX)) return false;
  WmfBudget budget;
  wmfAPI_Options options{};
  options.context = &budget;
  options.malloc = WmfMalloc;
  options.realloc = WmfRealloc;
  options.free = WmfFree;
  options.function = wmf_svg_function;
  const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL |
                              WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  WmfSession session;
  if (wmf_api_create(&session.Api, flags, &options) != wmf_E_None) return false;
  wmfAPI* api = session.Api;
  // libwmf reads from the block without changing it, but its signature wants it writable.
  std::vector<unsigned char> copy;
  if (size >= 4 && data[0] == 0xD7 && data[1] == 0xCD && data[2] == 0xC6 && data[3] == 0x9A) {
    copy = WithPlaceableBox(data, size);
  }
  if (copy.empty()) copy.assign(data, data + size);
  if (wmf_mem_open(api, copy.data(), static_cast<long>(copy.size())) != wmf_E_None) return false;
  wmfD_Rect box{};
  if (wmf_scan(api, 0, &box) != wmf_E_None || api->err != wmf_E_None) return false;
  unsigned int width = 0, height = 0;
  if (wmf_display_size(api, &width, &height, 96, 96) != wmf_E_None) return false;
  if (width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20) return false;

  wmf_svg_t* device = WMF_SVG_GetData(api);
  device->out = wmf_stream_create(api, nullptr);
  if (device->out == nullptr) return false;
  device->Description = const_cast<char*>("metafile");
  device->bbox = box;
  device->width = width;
  device->height = height;
  // Pictures inside the metafile go into the SVG, never into files.
  device->flags |= WMF_SVG_INLINE_IMAGES;
  const wmf_error_t played = wmf_play(api, 0, &box);
  char* text = nullptr;
  unsigned long length = 0;
  wmf_stream_destroy(api, device->out, &text, &length);
  device->out = nullptr;
  const bool ok = played == wmf_E_None && api->err == wmf_E_None && text != nullptr;
  if (ok) out.Svg.assign(text, length);
  if (text != nullptr) wmf_free(api, text);
  if (!ok) return false;
  out.ViewWidth = width;
  out.ViewHeight = height;
  out.DisplayWidth = static_cast<int>(width);
  out.DisplayHeight = static_cast<int>(height);
  return true;
}

bool EmfToSvg(const uint8_t* data, size_t size, MetafileSvg& out) {
  if (size < 88) return false;
  // The SVG is in device units from the bounds' top-left corner; the bounds include their
  // right and bottom edges.
  const int64_t left = Int32At(data + 8), top = Int32At(data + 12);
  const int64_t right = Int32At(data + 16), bottom = Int32At(data + 20);
  if (right < left || bottom < top) return false;
  generatorOptions options{};
  options.nameSpace = const_cast<char*>("");
  options.svgDelimiter = true;
  options.emfplus = false;
  std::vector<char> copy(data, data + size);
  char* text = nullptr;
  size_t length = 0;
  const int ok = emf2svg(copy.data(), copy.size(), &text, &length, &options);
  if (ok != 1 || text == nullptr) {
    std::free(text);
    return false;
  }
  out.Svg.assign(text, length);
  std::free(text);
  out.ViewWidth = static_cast<double>(right - left + 1);
  out.ViewHeight = static_cast<double>(bottom - top + 1);
  return true;
}

}  // namespace graphics_detail
