// CMYK pixels through an optional CMYK profile: the conversions that bitmaps, codecs and drawing
// call per pixel, with the plain formulas when no profile is set or usable.
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_icc.h"

bool UseCMYKProfile = true;

namespace {

// TIEICC layouts used here.
constexpr int32_t kRGB8 = 0;
constexpr int32_t kInvertedCMYK8 = 2;
constexpr int32_t kRGB16 = 6;
constexpr int32_t kCMYK16 = 9;

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string g_profileFile;
std::unique_ptr<TIEICC> g_cmyk;
std::unique_ptr<TIEICC> g_srgb;
// InitCMYKProfiles ran for the current file, and what it found. Pixel conversions may run on
// several threads: the plain path reads only these two, the profile path holds the lock, as the
// holders cache their transforms.
std::atomic<bool> g_tried{false};
std::atomic<bool> g_ready{false};

std::mutex& ProfileLock() {
  static std::mutex lock;
  return lock;
}

bool InitLocked() {
  if (g_tried) return g_ready;
  g_tried = true;
  if (g_profileFile.empty()) return false;
  const std::vector<uint8_t> bytes = ReadWholeFile(g_profileFile);
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  g_cmyk = std::make_unique<TIEICC>();
  g_cmyk->LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (!g_cmyk->IsValid()) return false;
  g_srgb = std::make_unique<TIEICC>();
  g_srgb->LoadSRGB();
  // A transform call without pixels only builds it; a profile that is not CMYK builds none.
  g_ready = g_cmyk->Transform(g_srgb.get(), kInvertedCMYK8, 0, nullptr, nullptr, 0, 0, kRGB16) &&
            g_srgb->Transform(g_cmyk.get(), kRGB8, 0, nullptr, nullptr, 0, 0, kCMYK16);
  return g_ready;
}

bool ProfileInUse() { return UseCMYKProfile && (g_tried ? g_ready.load() : InitCMYKProfiles()); }

}  // namespace

const std::string& CMYKProfileFile() { return g_profileFile; }

void SetCMYKProfileFile(const std::string& fileName) {
  FreeCMYKProfiles();
  std::lock_guard<std::mutex> guard(ProfileLock());
  g_profileFile = fileName;
}

void FreeCMYKProfiles() {
  std::lock_guard<std::mutex> guard(ProfileLock());
  g_cmyk.reset();
  g_srgb.reset();
  g_tried = false;
  g_ready = false;
}

bool InitCMYKProfiles() {
  std::lock_guard<std::mutex> guard(ProfileLock());
  return InitLocked();
}

TIEColorTriple CMYKToRGB(const uint8_t cmyk[4]) {
  if (!ProfileInUse()) return IECMYKToRGB(cmyk);
  // The 8-bit inverted layout enters the transform as 65535 - 257 x, each channel's ink.
  uint16_t rgb[3] = {};
  std::lock_guard<std::mutex> guard(ProfileLock());
  if (!g_ready) return IECMYKToRGB(cmyk);  // the file changed meanwhile
  g_cmyk->Transform(g_srgb.get(), kInvertedCMYK8, 1, rgb, cmyk, 0, 0, kRGB16);
  return TIEColorTriple{static_cast<uint8_t>(rgb[2] >> 8), static_cast<uint8_t>(rgb[1] >> 8),
                        static_cast<uint8_t>(rgb[0] >> 8)};
}

void RGBToCMYK(TIEColorTriple rgb, uint8_t cmyk[4]) {
  if (!ProfileInUse()) {
    IERGBToCMYK((int32_t{rgb.r} << 16) | (int32_t{rgb.g} << 8) | rgb.b, cmyk);
    return;
  }
  // 8-bit channels enter the transform as x * 257.
  const uint8_t in[3] = {rgb.r, rgb.g, rgb.b};
  uint16_t ink[4] = {};
  std::lock_guard<std::mutex> guard(ProfileLock());
  if (!g_ready) return IERGBToCMYK((int32_t{rgb.r} << 16) | (int32_t{rgb.g} << 8) | rgb.b, cmyk);
  g_srgb->Transform(g_cmyk.get(), kRGB8, 1, ink, in, 0, 0, kCMYK16);
  for (int i = 0; i < 4; ++i) cmyk[i] = static_cast<uint8_t>((ink[i] >> 8) ^ 255);
}

