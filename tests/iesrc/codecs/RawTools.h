#pragma once
// A RAW decoder context over bytes held by the test, read through the bounded reader.
#include <memory>
#include <string>

#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Streams.h"

namespace pelutest {

struct RawFixture {
  explicit RawFixture(std::string data = std::string(64, '\0')) : bytes(std::move(data)), stream(bytes) {
    progress.AbortFlag = &aborting;
    reader = std::make_unique<TIEBoundedReader>(&stream, progress);
    ctx = std::make_unique<RawContext>();
    ctx->Stream = reader.get();
  }
  std::string bytes;
  TStringStream stream;
  bool aborting = false;
  TIEProgressRec progress;
  std::unique_ptr<TIEBoundedReader> reader;
  std::unique_ptr<RawContext> ctx;
};

}  // namespace pelutest
