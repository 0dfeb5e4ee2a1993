// EXIF blocks: recognising one, and the orientation fix-up that brings a stored picture upright.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace {

// Exact quarter turn (positive: counter-clockwise) of the image and of its alpha channel, which
// the shear rotation leaves alone.
void Turn(TIEBitmap* bitmap, double angle) {
  RequireProcessing(ProcessingHooks().RotateByShear)(bitmap, false, nullptr, TIEColorTriple{0, 0, 0}, angle);
  if (bitmap->HasAlphaChannel()) {
    RequireProcessing(ProcessingHooks().RotateGray8ByShear)(bitmap->GetAlphaChannel(), false, 0, nullptr, angle);
  }
}

// A mirror (0) or an upside-down turn (1).
void Flip(TIEBitmap* bitmap, int32_t direction) { RequireProcessing(ProcessingHooks().FlipBitmap)(bitmap, direction); }

}  // namespace

void ApplyExifOrientation(TIEBitmap* bitmap, int32_t orientation) {
  if (!bitmap || bitmap->IsEmpty()) return;
  switch (orientation) {
    case 2:  // mirrored
      Flip(bitmap, 0);
      break;
    case 3:  // upside down
      Flip(bitmap, 1);
      Flip(bitmap, 0);
      break;
    case 4:  // upside down and mirrored
      Flip(bitmap, 1);
      break;
    case 5:  // stored transposed: the first row is the left column
      Turn(bitmap, -90);
      Flip(bitmap, 0);
      break;
    case 6:  // the first row is the right column
      Turn(bitmap, -90);
      break;
    case 7:  // stored transversed: the first row is the right column, read bottom-up
      Turn(bitmap, 90);
      Flip(bitmap, 0);
      break;
    case 8:  // the first row is the left column, read bottom-up
      Turn(bitmap, 90);
      break;
    default:
      break;
  }
}

bool IsExifBlock(const void* block, int64_t size) {
  static constexpr char Signature[] = "Exif";  // with its zero
  return block && size >= static_cast<int64_t>(sizeof Signature) &&
         std::memcmp(block, Signature, sizeof Signature) == 0;
}

namespace {

// The namespace identifier that starts an XMP APP1 block, with its zero: 29 bytes.
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr int64_t kTiffHeaderWindow = 131072;

}  // namespace

const uint8_t* FindXmpPacket(const void* block, int64_t size) {
  if (!block || size < 30 || std::memcmp(block, kXmpNamespace, 24) != 0) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(block);
  const void* zero = std::memchr(bytes, 0, static_cast<size_t>(size));
  return zero ? static_cast<const uint8_t*>(zero) + 1 : nullptr;
}

std::string XmpNamespaceBlock() { return std::string(kXmpNamespace, sizeof kXmpNamespace); }

int64_t FindTiffHeader(TStream* stream) {
  const int64_t position = stream->Position();
  const int64_t size = stream->Size();
  std::vector<uint8_t> window(static_cast<size_t>(kTiffHeaderWindow));
  const int64_t got = std::max<int64_t>(0, stream->Read(window.data(), kTiffHeaderWindow));
  stream->SetPosition(position);
  for (int64_t i = 0; i + 8 <= got; ++i) {
    const uint8_t* p = &window[static_cast<size_t>(i)];
    const bool ii = p[0] == 'I' && p[1] == 'I', mm = p[0] == 'M' && p[1] == 'M';
    if (!ii && !mm) continue;
    const uint32_t magic = ii ? p[2] | p[3] << 8 : p[2] << 8 | p[3];
    const int64_t first = static_cast<int32_t>(ii ? p[4] | p[5] << 8 | p[6] << 16 | uint32_t{p[7]} << 24
                                                  : uint32_t{p[4]} << 24 | p[5] << 16 | p[6] << 8 | p[7]);
    if (first >= 0 && first < size && (magic == 42 || magic == 20306 || magic == 21330)) return i;
  }
  return -1;
}
