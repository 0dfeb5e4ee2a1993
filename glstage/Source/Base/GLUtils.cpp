/*
 * Small standalone helpers; the only shared state is the square-root table, which is filled on
 * first request.
 */
#include "glstage/Source/Base/GLUtils.h"

#include <sys/stat.h>

#include <cmath>
#include <memory>

#include "glstage/Source/Base/ApplicationFileIO.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Numbers.h"

namespace {
uint8_t g_sqrtTable[256];
}

int32_t NextPowerOfTwo(int32_t n) {
  // 64 bits: the doubling past 2^30 would overflow a 32-bit value.
  int64_t result = 1;
  while (result < n) result *= 2;
  // Example: n = 5 doubles 1, 2, 4, 8 and returns 8; n = 2^30 + 1 reaches 2^31 and fails the
  // assertion.
  Assert(result <= INT32_MAX, "NextPowerOfTwo: " + std::to_string(n) + " is above 2^30");
  return static_cast<int32_t>(result);
}

void WriteTextFile(const std::string& fileName, const std::string& bytes) {
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmCreate);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::string ReadTextFile(const std::string& fileName) {
  if (!FileExists(fileName)) return {};
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmOpenRead | fmShareDenyNone);
  // The buffer is sized from the stream before reading, so a zero-length file returns an empty
  // string without a read.
  std::string bytes(static_cast<size_t>(stream->Size()), '\0');
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

int64_t FileSizeOf(const std::string& fileName) {
  struct stat st;
  // A failing stat also yields 0, so 0 does not tell an empty file from one that cannot be
  // examined.
  if (!FileExists(fileName) || ::stat(fileName.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

const uint8_t* SqrtByteTable() {
  // The table is rebuilt whenever its last entry is not 255, which covers the zero-filled state
  // before first use.
  if (g_sqrtTable[255] != 255) {
    const long double step = 1.0L / 255;
    for (int i = 0; i < 256; ++i) {
      const float v = static_cast<float>(std::sqrt(i * step) * 255);
      g_sqrtTable[i] = static_cast<uint8_t>(TruncToInt(v));
    }
  }
  return g_sqrtTable;
}
