// ICC colour profiles over lcms2, opened with dlopen so that the library works (keeping and
// writing profile bytes, converting nothing) on a system without it. Only lcms2's declarations
// and layout macros come from its header; nothing links against it.
#include "iesrc/core/hyieutils_icc.h"

#include <dlfcn.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Numbers.h"

bool IEForceNoColorManagement = false;

namespace {

// The entry points taken from the library.
struct ColorLibrary {
  decltype(&cmsOpenProfileFromMem) OpenProfileFromMem = nullptr;
  decltype(&cmsCloseProfile) CloseProfile = nullptr;
  decltype(&cmsCreate_sRGBProfile) Create_sRGBProfile = nullptr;
  decltype(&cmsCreateTransform) CreateTransform = nullptr;
  decltype(&cmsDeleteTransform) DeleteTransform = nullptr;
  decltype(&cmsDoTransform) DoTransform = nullptr;
};

ColorLibrary g_lib;
bool g_loaded = false;
bool g_tried = false;
// Counts the loads: handles made under an earlier load are not handed to the current one.
uint32_t g_generation = 1;
uint64_t g_profileSerial = 0;

std::mutex& LoadLock() {
  static std::mutex lock;
  return lock;
}

template <typename F>
bool Bind(void* handle, const char* name, F& target) {
  target = reinterpret_cast<F>(dlsym(handle, name));
  return target != nullptr;
}

// lcms2 layout and bytes per pixel of each format code of Transform.
bool LayoutOf(int32_t code, cmsUInt32Number& layout, int32_t& bytes) {
  switch (code) {
    case 0: layout = TYPE_RGB_8; bytes = 3; return true;
    case 1: layout = TYPE_BGR_8; bytes = 3; return true;
    case 2: layout = TYPE_CMYK_8_REV; bytes = 4; return true;
    case 3: layout = TYPE_CMYK_8 | EXTRA_SH(2); bytes = 6; return true;
    // Lab bytes go through doubles: the byte layout (L scaled to 0..255) is not one of lcms2's.
    case 4: layout = TYPE_Lab_DBL; bytes = 3; return true;
    case 5: layout = TYPE_GRAY_8; bytes = 1; return true;
    case 6: layout = TYPE_RGB_16; bytes = 6; return true;
    case 7: layout = TYPE_RGB_16_SE; bytes = 6; return true;
    case 8: layout = CHANNELS_SH(3) | BYTES_SH(1); bytes = 3; return true;
    case 9: layout = TYPE_CMYK_16; bytes = 8; return true;
    default: return false;
  }
}

constexpr int32_t kLabFormat = 4;

void LabBytesToDoubles(const uint8_t* p, int32_t n, cmsCIELab* lab) {
  for (int32_t i = 0; i < n; ++i, p += 3) {
    lab[i].L = p[0] * 100.0 / 255.0;
    lab[i].a = static_cast<int8_t>(p[1]);
    lab[i].b = static_cast<int8_t>(p[2]);
  }
}

void LabDoublesToBytes(const cmsCIELab* lab, int32_t n, uint8_t* p) {
  for (int32_t i = 0; i < n; ++i, p += 3) {
    p[0] = static_cast<uint8_t>(EnsureRange<int64_t>(Round(lab[i].L * 255.0 / 100.0), 0, 255));
    p[1] = static_cast<uint8_t>(static_cast<int8_t>(EnsureRange<int64_t>(Round(lab[i].a), -128, 127)));
    p[2] = static_cast<uint8_t>(static_cast<int8_t>(EnsureRange<int64_t>(Round(lab[i].b), -128, 127)));
  }
}

// Format code of a bitmap's pixel format for TransformBitmap, -1 for none.
int32_t BitmapFormatCode(TIEPixelFormat format) {
  switch (format) {
    case ie8g: return 5;
    case ie24RGB: return 1;
    case ieCMYK: return 2;
    case ieRGB48: return 6;
    case ieCIELab: return 4;
    default: return -1;
  }
}

// ---------------------------------------------------------------------------------------------
// Profile texts. Every read is bounded by the profile's length: offsets, sizes and texts come
// from the file.

constexpr int64_t kMaxTextLength = 1000;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The zero-terminated bytes from `start`, cut at `end`; empty unless under the length limit.
std::string TagText(const uint8_t* profile, int64_t start, int64_t end) {
  if (start >= end) return {};
  const uint8_t* p = profile + start;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - start)));
  const int64_t length = zero ? zero - p : end - start;
  if (length >= kMaxTextLength) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
}

void AppendUtf8(std::string& text, uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The first record of a multi-localized Unicode tag (version 4 profiles) as UTF-8.
std::string MlucText(const uint8_t* profile, int64_t tag, int64_t end) {
  // Type, reserved, record count, record size, then the first record: language, country,
  // byte length, offset from the tag's start.
  if (end - tag < 28) return {};
  const uint8_t* p = profile + tag;
  if (BigEndian32(p + 8) < 1 || BigEndian32(p + 12) < 12) return {};
  const int64_t length = BigEndian32(p + 20);
  const int64_t offset = BigEndian32(p + 24);
  if (offset > end - tag) return {};
  const int64_t start = tag + offset;
  const int64_t stop = std::min(end, start + length);
  std::string text;
  int64_t characters = 0;
  for (int64_t i = start; i + 2 <= stop; i += 2) {
    uint32_t c = (uint32_t{profile[i]} << 8) | profile[i + 1];
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 4 <= stop) {
      const uint32_t low = (uint32_t{profile[i + 2]} << 8) | profile[i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // a lone surrogate
    if (++characters >= kMaxTextLength) return {};
    AppendUtf8(text, c);
  }
  return text;
}

bool HasType(const uint8_t* profile, int64_t tag, int64_t end, const char* type) {
  return end - tag >= 4 && std::memcmp(profile + tag, type, 4) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The library

bool LoadColorManagementLibrary() {
  std::lock_guard<std::mutex> guard(LoadLock());
  if (IEForceNoColorManagement) return false;
  if (g_loaded && ColorManagementLibrary) return true;
  if (g_tried) return false;
  g_tried = true;
  void* handle = dlopen("liblcms2.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  ColorLibrary lib;
  if (!Bind(handle, "cmsOpenProfileFromMem", lib.OpenProfileFromMem) ||
      !Bind(handle, "cmsCloseProfile", lib.CloseProfile) ||
      !Bind(handle, "cmsCreate_sRGBProfile", lib.Create_sRGBProfile) ||
      !Bind(handle, "cmsCreateTransform", lib.CreateTransform) ||
      !Bind(handle, "cmsDeleteTransform", lib.DeleteTransform) ||
      !Bind(handle, "cmsDoTransform", lib.DoTransform)) {
    dlclose(handle);
    return false;
  }
  g_lib = lib;
  g_loaded = true;
  ColorManagementLibrary = handle;
  return true;
}

void ReleaseColorManagementLibrary() {
  std::lock_guard<std::mutex> guard(LoadLock());
  g_lib = ColorLibrary{};
  g_loaded = false;
  g_tried = false;
  ++g_generation;
}

// ---------------------------------------------------------------------------------------------
// TIEICC

TIEICC::~TIEICC() { Clear(); }

void TIEICC::LoadFromBuffer(const void* buffer, int32_t length) {
  // Copied before Clear, as the bytes may be this holder's own. Exactly `length` bytes, so that
  // a read past the profile is caught by the sanitizer build.
  std::unique_ptr<uint8_t[]> copy;
  if (buffer && length > 0) {
    copy.reset(new uint8_t[static_cast<size_t>(length)]);
    std::memcpy(copy.get(), buffer, static_cast<size_t>(length));
  }
  Clear();
  if (!copy) return;
  raw_ = std::move(copy);
  rawLength_ = length;
  OpenProfile();
}

void TIEICC::Assign(const TIEICC* source) {
  if (!source || source == this) return;
  LoadFromBuffer(source->raw_.get(), source->rawLength_);
}

void TIEICC::Clear() {
  CloseProfile();
  raw_.reset();
  rawLength_ = 0;
  applied_ = false;
  // The texts belong to the bytes just freed.
  description_.clear();
  copyright_.clear();
}

void TIEICC::LoadSRGB() {
  Clear();
  if (!LoadColorManagementLibrary()) return;
  profile_ = g_lib.Create_sRGBProfile();
  if (profile_) {
    serial_ = ++g_profileSerial;
    generation_ = g_generation;
  }
}

void TIEICC::SaveToStream(TStream* stream, bool withoutLength) {
  if (!stream) return;
  if (!withoutLength) {
    const uint32_t n = static_cast<uint32_t>(rawLength_);
    const uint8_t length[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    stream->WriteBuffer(length, 4);
  }
  if (rawLength_ > 0) stream->WriteBuffer(raw_.get(), rawLength_);
}

bool TIEICC::IsValid() const { return profile_ && generation_ == g_generation; }

bool TIEICC::IsTransforming() const { return transform_ && generation_ == g_generation; }

void TIEICC::FreeTransform() {
  if (!transform_) return;
  if (generation_ == g_generation) g_lib.DeleteTransform(transform_);
  transform_ = nullptr;
  applied_ = true;
}

void TIEICC::OpenProfile() {
  if (raw_ && LoadColorManagementLibrary()) {
    profile_ = g_lib.OpenProfileFromMem(raw_.get(), static_cast<cmsUInt32Number>(rawLength_));
    if (profile_) {
      serial_ = ++g_profileSerial;
      generation_ = g_generation;
    }
  }
  ReadProfileTexts();
}

void TIEICC::CloseProfile() {
  // Handles of a library that has been shut down since are dropped: their code is gone.
  const bool live = generation_ == g_generation;
  if (transform_ && live) g_lib.DeleteTransform(transform_);
  transform_ = nullptr;
  if (profile_ && live) g_lib.CloseProfile(profile_);
  profile_ = nullptr;
  serial_ = 0;
  inputFormat_ = outputFormat_ = intent_ = flags_ = 0;
  destinationSerial_ = 0;
}

bool TIEICC::Transform(TIEICC* destination, int32_t inputFormat, int32_t count, void* output,
                       const void* input, int32_t flags, int32_t intent, int32_t outputFormat) {
  if (!destination) return false;
  cmsUInt32Number inLayout = 0, outLayout = 0;
  int32_t inBytes = 0, outBytes = 0;
  const bool known = LayoutOf(inputFormat, inLayout, inBytes) && LayoutOf(outputFormat, outLayout, outBytes);
  // The destination is part of the key: a transform made for one profile is wrong for another.
  const uint64_t destinationSerial = destination->IsValid() ? destination->serial_ : 0;
  if (!IsTransforming() || inputFormat != inputFormat_ || outputFormat != outputFormat_ ||
      intent != intent_ || flags != flags_ || destinationSerial != destinationSerial_) {
    FreeTransform();
    inputFormat_ = inputFormat;
    outputFormat_ = outputFormat;
    intent_ = intent;
    flags_ = flags;
    destinationSerial_ = destinationSerial;
    if (known && IsValid() && destination->IsValid()) {
      transform_ = g_lib.CreateTransform(profile_, inLayout, destination->profile_, outLayout,
                                         static_cast<cmsUInt32Number>(intent),
                                         static_cast<cmsUInt32Number>(flags));
    }
  }
  if (!transform_) return false;
  if (count <= 0 || !input || !output) return true;

  // The input is only read; Lab bytes pass through double records a chunk at a time.
  constexpr int32_t kChunk = 4096;
  std::vector<cmsCIELab> labIn(inputFormat == kLabFormat ? kChunk : 0);
  std::vector<cmsCIELab> labOut(outputFormat == kLabFormat ? kChunk : 0);
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min(count - done, kChunk);
    const void* from = in + static_cast<int64_t>(done) * inBytes;
    void* to = out + static_cast<int64_t>(done) * outBytes;
    if (!labIn.empty()) {
      LabBytesToDoubles(static_cast<const uint8_t*>(from), n, labIn.data());
      from = labIn.data();
    }
    if (!labOut.empty()) to = labOut.data();
    g_lib.DoTransform(transform_, from, to, static_cast<cmsUInt32Number>(n));
    if (!labOut.empty()) LabDoublesToBytes(labOut.data(), n, out + static_cast<int64_t>(done) * 3);
    done += n;
  }
  return true;
}

bool TIEICC::TransformBitmap(TIEBitmap* bitmap, TIEPixelFormat targetFormat, TIEICC* destination) {
  if (!bitmap || !destination || bitmap->IsEmpty()) return false;
  const int32_t inCode = BitmapFormatCode(bitmap->GetPixelFormat());
  const int32_t outCode = BitmapFormatCode(targetFormat);
  if (inCode < 0 || outCode < 0) return false;
  const int32_t width = bitmap->GetWidth(), height = bitmap->GetHeight();
  TIEBitmap converted;
  if (!converted.CreateWithSize(width, height, targetFormat)) return false;
  // A file-held source need not write back the rows it lends, nor the target read its new ones.
  const uint8_t sourceMode = bitmap->AccessMode();
  bitmap->SetAccessMode(iedRead);
  converted.SetAccessMode(iedWrite);
  bool ok = true;
  for (int32_t y = 0; y < height && ok; ++y) {
    ok = Transform(destination, inCode, width, converted.GetScanLine(y), bitmap->GetScanLine(y), 0,
                   INTENT_PERCEPTUAL, outCode);
  }
  bitmap->SetAccessMode(sourceMode);
  converted.SetAccessMode(iedRead | iedWrite);
  // Without a transform the bitmap keeps its picture rather than taking blank rows.
  if (!ok) return false;
  FreeTransform();
  return bitmap->AssignImage(&converted);
}

void TIEICC::ReadProfileTexts() {
  description_.clear();
  copyright_.clear();
  if (!raw_ || rawLength_ <= 128) return;
  const uint8_t* p = raw_.get();
  const int64_t length = rawLength_;
  if (length < 132) return;
  const int32_t count = static_cast<int32_t>(BigEndian32(p + 128));
  if (count < 0 || count > 1000) return;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t entry = 132 + 12 * static_cast<int64_t>(i);
    if (entry + 12 > length) break;
    const int64_t offset = static_cast<int32_t>(BigEndian32(p + entry + 4));
    const int64_t size = static_cast<int32_t>(BigEndian32(p + entry + 8));
    if (offset < 0 || size < 0 || offset > length || size > length || offset + size > length) break;
    const int64_t end = offset + size;
    if (std::memcmp(p + entry, "cprt", 4) == 0) {
      copyright_ = HasType(p, offset, end, "mluc") ? MlucText(p, offset, end) : TagText(p, offset + 8, end);
    } else if (std::memcmp(p + entry, "desc", 4) == 0) {
      description_ = HasType(p, offset, end, "mluc") ? MlucText(p, offset, end) : TagText(p, offset + 12, end);
    }
  }
}
