// Base64 lines, the quick sort over callbacks, and the clipboard and system tests.
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <thread>

#include "iesrc/core/hyieutils.h"

// Count is the number of real bytes in source, 1 to 3, and each missing byte becomes an '=' pad;
// with count 1 the bytes {0x4D, 0, 0} give "TQ==".
void Base64EncodeTriple(const uint8_t source[3], char target[4], int32_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  target[0] = kAlphabet[source[0] >> 2];
  target[1] = kAlphabet[((source[0] & 0x03) << 4) | (source[1] >> 4)];
  target[2] = count < 2 ? '=' : kAlphabet[((source[1] & 0x0F) << 2) | (source[2] >> 6)];
  target[3] = count < 3 ? '=' : kAlphabet[source[2] & 0x3F];
}

void WriteStreamAsBase64Lines(TStream* stream, std::ostream& textFile, int32_t lineLength) {
  // A line takes whole groups of four characters, so a line length of 76 allows 19 groups per
  // line.
  const double groupsPerLine = lineLength / 4.0;
  bool more = stream->Position() < stream->Size();
  while (more) {
    int groups = 0;
    do {
      uint8_t bytes[3] = {0, 0, 0};
      int32_t count = 0;
      for (int i = 0; i < 3; ++i) {
        if (stream->Read(&bytes[i], 1) == 1) {
          ++count;
        } else {
          bytes[i] = 0;
        }
      }
      if (count == 0) break;  // a stream that stops short of its size ends the text
      char chars[4];
      Base64EncodeTriple(bytes, chars, count);
      textFile.write(chars, 4);
      ++groups;
      // Only a full triple with bytes still left goes on, so any '=' padding only ever appears in
      // the last group of the text.
      more = count == 3 && stream->Position() < stream->Size();
    } while (groups < groupsPerLine && more);
    // When nothing was encoded, no line break is written, so the text never ends with an empty
    // line.
    if (groups == 0) break;
    textFile << '\n';
  }
}

namespace {

void QuickSortRange(int32_t lo, int32_t hi, const std::function<int(int32_t, int32_t)>& compare,
                    const std::function<void(int32_t, int32_t)>& exchange) {
  // The left part recursively, the right part in this loop.
  for (;;) {
    int32_t i = lo;
    int32_t j = hi;
    // The pivot is the middle index of the range, and elements are reached only through the
    // callbacks.
    int32_t pivot = lo + (hi - lo) / 2;
    do {
      while (compare(i, pivot) < 0) ++i;
      while (compare(j, pivot) > 0) --j;
      if (i <= j) {
        // The pivot is known by index only: when it moves, follow it.
        if (i == pivot) {
          pivot = j;
        } else if (j == pivot) {
          pivot = i;
        }
        exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) QuickSortRange(lo, j, compare, exchange);
    // Once i has passed hi the right part is empty, so the range is done.
    if (i >= hi) return;
    lo = i;
  }
}

}  // namespace

void QuickSortByCallbacks(int32_t count, const std::function<int(int32_t, int32_t)>& compare,
                          const std::function<void(int32_t, int32_t)>& exchange) {
  // A count of zero or less never calls the callbacks.
  if (count <= 0) return;
  QuickSortRange(0, count - 1, compare, exchange);
}

bool OpenClipboardRetry() {
  // Tries up to 10 times, 20 ms apart, which is about 200 ms at most before giving up.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (QGuiApplication::instance() && QGuiApplication::clipboard()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool IsRemoteSession() {
  for (const char* variable : {"XRDP_SESSION", "SSH_CONNECTION", "SSH_CLIENT"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  // An X display on another host ("host:0") is remote; ":0" and "unix:0" are local.
  const char* display = std::getenv("DISPLAY");
  if (display && *display && display[0] != ':') {
    const char* colon = std::strchr(display, ':');
    // A DISPLAY that starts with '/' is a socket path and counts as local.
    if (colon && std::strncmp(display, "unix:", 5) != 0 && display[0] != '/') return true;
  }
  return false;
}

bool IsMMXAvailable() {
#if defined(__x86_64__) || defined(__i386__)
  // On x86 the compiler builtin checks the running CPU; on any other architecture the answer is
  // always false.
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}
