// Metafiles drawn into the target: sizing, the background and the key colour that finds the
// pixels the metafile leaves undrawn.
#include <algorithm>
#include <cstdint>

#include "iesrc/core/hyieutils.h"
#include "iesrc/io/roradirio.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Blue 1, green 2, red 3: a colour that metafiles hardly ever draw.
constexpr TColor kAlphaKey = 0x010203;

// Draws the metafile over a ground of `ground`.
void DrawOnGround(TIEDibbitmap& dib, TMetafile& metafile, TColor ground) {
  TCanvas* canvas = dib.Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(ground);
  canvas->FillRect(Rect(0, 0, dib.GetWidth(), dib.GetHeight()));
  canvas->Draw(0, 0, &metafile);
}

}  // namespace

void TRoradIrIO::LoadFromFileMetafile(const std::string& fileName, int32_t width, int32_t height,
                                      bool withAlpha) {
  // aborting_ starts true so that a load failure leaves it set; ImportMetafile clears it to false
  // as its first step.
  Finished([&] {
    aborting_ = true;
    lastError_.clear();
    TMetafile metafile;
    try {
      metafile.LoadFromFile(fileName);
    } catch (const EInvalidGraphic& e) {
      lastError_ = e.Message();  // not a metafile, or one whose records or converter refuse it
      return;
    }
    ImportMetafile(&metafile, width, height, withAlpha);
    // The name is stored after the import because ImportMetafile clears params_->FileName.
    params_->FileName = fileName;
  });
}

void TRoradIrIO::ImportMetafile(TMetafile* metafile, int32_t width, int32_t height, bool withAlpha) {
  aborting_ = false;
  // A zero width or height, a null metafile or a failed target check returns with aborting_ still
  // false.
  if (metafile == nullptr || width == 0 || height == 0 || !CheckTargetBitmap()) return;
  params_->ClearMetadata();
  const int64_t ownWidth = metafile->Width(), ownHeight = metafile->Height();
  int64_t w = width, h = height;
  // A negative side is taken from the metafile's aspect ratio, and two negative sides keep its own
  // size; a 400x200 metafile with width -1 and height 100 gives w = 100 * 400 / 200 = 200.
  if (width < 0 && height < 0) {
    w = ownWidth;
    h = ownHeight;
  } else if (width < 0) {
    w = ownHeight == 0 ? 0 : h * ownWidth / ownHeight;
  } else if (height < 0) {
    h = ownWidth == 0 ? 0 : ownHeight * w / ownWidth;
  }
  if (w <= 0 || h <= 0) {
    aborting_ = true;
    return;
  }
  // The limit is at least 1, so the divisions below never divide by zero.
  const int64_t limit = std::max<int32_t>(MetafileMaxSize, 1);
  // The longer side is clamped to the limit and the other scales with it; 3000x100 with a limit of
  // 1000 becomes 1000x33.
  if (w > limit || h > limit) {
    // A side of a very narrow picture keeps at least one pixel.
    if (w >= h) {
      h = std::max<int64_t>(1, h * limit / w);
      w = limit;
    } else {
      w = std::max<int64_t>(1, w * limit / h);
      h = limit;
    }
  }
  // Both sides are now at most the limit, which is an int32_t, so the casts keep their values.
  metafile->SetWidth(static_cast<int>(w));
  metafile->SetHeight(static_cast<int>(h));

  TIEDibbitmap dib;
  if (!dib.AllocateBits(static_cast<int32_t>(w), static_cast<int32_t>(h), 24)) {
    aborting_ = true;
    return;
  }
  params_->FileName.clear();
  params_->FileType = metafile->Enhanced() ? fiEMF : fiWMF;
  params_->BitsPerSample = 8;
  params_->SamplesPerPixel = 3;
  params_->Width = dib.GetWidth();
  params_->Height = dib.GetHeight();
  params_->SetDpiX(DefaultDpiX);
  params_->SetDpiY(DefaultDpiY);
  params_->FreeColorMap();
  ApplyDPIToView(params_->DpiX(), params_->DpiY());
  DrawOnGround(dib, *metafile, Background());
  target_->CopyFromTIEDibbitmap(&dib);
  // The target is made opaque here, so any alpha comes only from the key pass below.
  target_->RemoveAlphaChannel(false, clWhite);

  if (withAlpha) {
    // A second pass on the key colour: pixels still showing it were left undrawn and get alpha 0.
    // A pixel the metafile itself paints in exactly that colour also turns transparent.
    DrawOnGround(dib, *metafile, kAlphaKey);
    TIEBitmap* alpha = target_->GetAlphaChannel();
    for (int32_t y = 0; y < dib.GetHeight(); ++y) {
      const auto* drawn = static_cast<const uint8_t*>(dib.GetScanLine(y));
      auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
      for (int32_t x = 0; x < dib.GetWidth(); ++x, drawn += 3) {
        // 24-bit scan lines hold blue, green, red, matching the key's bytes 1, 2, 3.
        a[x] = drawn[0] == 1 && drawn[1] == 2 && drawn[2] == 3 ? 0 : 255;
      }
    }
    alpha->SyncFull();
  }
  UpdateAttached();
}
