// Feeds arbitrary bytes to TMetafile, directly and through a stream: a refused metafile must
// leave the old one as it was; an accepted one is drawn, stretched to a small bitmap and at a
// size far past it, which must cost no more than the bitmap.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

// The SVG drawing needs a GUI application (fonts); no display is needed.
void EnsureApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "metafile_fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  (void)application;
}

}  // namespace

// fontconfig keeps what Qt's font database asked it for until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureApplication();
  TMetafile metafile;
  bool loaded = true;
  try {
    metafile.LoadFromBytes(data, size);
  } catch (const EInvalidGraphic&) {
    loaded = false;
  }
  if (!loaded) {
    if (!metafile.Empty() || !metafile.Bytes().empty()) __builtin_trap();
  } else {
    if (metafile.Width() <= 0 || metafile.Height() <= 0) __builtin_trap();
    TBitmap bitmap(64, 48, pf24bit);
    bitmap.Canvas()->StretchDraw(Rect(0, 0, 64, 48), &metafile);
    bitmap.Canvas()->StretchDraw(Rect(-100000, -100000, 100000, 100000), &metafile);
    bitmap.Canvas()->Draw(3, 2, &metafile);
  }

  TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TMetafile fromStream;
  try {
    fromStream.LoadFromStream(&stream);
  } catch (const EInvalidGraphic&) {
    // A clean refusal is a correct answer to a broken metafile.
  } catch (const EReadError&) {
    __builtin_trap();  // the header's length is checked against the stream first
  }
  return 0;
}
