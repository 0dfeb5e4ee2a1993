// Texture images held in pictures: the persistent image, the picture-file image and the cube map.
#include <cstring>

#include "glstage/Source/Base/ApplicationFileIO.h"
#include "glstage/Source/Base/GLUtils.h"
#include "glstage/Source/GLTexture.h"
#include "platform/rtl/Formats.h"
#include "platform/rtl/TextCodecs.h"

// ----- TGLPictureImage -----

TGLPictureImage::~TGLPictureImage() {
  bitmap_.reset();
  // Unhooked before picture_ is destroyed, so its change callback cannot call Invalidate on an
  // object being torn down.
  if (picture_) picture_->OnChange = nullptr;
}

void TGLPictureImage::BindPicture() {
  // Any change to the picture invalidates the image, which drops the cached bitmap.
  picture_->OnChange = [this](TObject*) { Invalidate(); };
}

TPicture* TGLPictureImage::Picture() {
  // Created on first use, and hooked to Invalidate at the same moment.
  if (!picture_) {
    picture_ = std::make_unique<TPicture>();
    BindPicture();
  }
  return picture_.get();
}

TGLPictureImage::MutePicture::MutePicture(TGLPictureImage* image) : image_(image) {
  // Silences OnChange for the guard's lifetime, so the image can change its own picture without
  // invalidating itself. Calling Picture() here creates the picture if needed.
  TPicture* picture = image_->Picture();
  wasBound_ = static_cast<bool>(picture->OnChange);
  picture->OnChange = nullptr;
}

TGLPictureImage::MutePicture::~MutePicture() {
  // Rebinds only if a handler was there before, so a picture muted by an outer guard stays muted.
  if (wasBound_) image_->BindPicture();
}

void TGLPictureImage::Assign(const TPersistent* source) {
  if (const auto* persistent = dynamic_cast<const TGLPersistentImage*>(source)) {
    // Assigning to itself would copy a picture onto itself, so it returns.
    if (persistent == this) return;
    const auto* other = static_cast<const TGLPictureImage*>(persistent);
    Picture()->Assign(other->picture_.get());
  } else if (dynamic_cast<const TGraphic*>(source) != nullptr || dynamic_cast<const TPicture*>(source) != nullptr) {
    Picture()->Assign(source);
  } else if (const auto* rgba = dynamic_cast<const TGLBitmap32*>(source)) {
    // A TGLBitmap32 source is first turned into a 32-bit bitmap, which then becomes the picture's
    // graphic.
    std::unique_ptr<TBitmap> bitmap = rgba->Create32BitsBitmap();
    Picture()->SetGraphic(bitmap.get());
  } else {
    TGLTextureImage::Assign(source);
  }
}

TGLBitmap32* TGLPictureImage::GetBitmap32(GLenum target) {
  (void)target;
  // The target is ignored, and the converted bitmap stays cached until ReleaseBitmap32 or an
  // invalidation drops it.
  if (bitmap_) return bitmap_.get();
  auto bitmap = std::make_unique<TGLBitmap32>();
  {
    MutePicture mute(this);
    bitmap->Assign(Picture()->Graphic());
  }
  bitmap_ = std::move(bitmap);
  return bitmap_.get();
}

// ----- TGLPersistentImage -----

std::string TGLPersistentImage::FriendlyDescription() const {
  return "Image data is stored in its original format with other form resources,ie. in the DFM at design-time, "
         "and embedded in the EXE at run-time.";
}

void TGLPersistentImage::SaveToFile(const std::string& fileName) { Picture()->SaveToFile(fileName); }

void TGLPersistentImage::LoadFromFile(const std::string& fileName) {
  std::string name = fileName;
  // The handler may rewrite name, but the error message still shows the name originally asked for.
  FireTextureNeeded(name);
  if (FileIOHooksInstalled()) {
    // With hooks installed, a null graphic falls through to the clear-and-throw below.
    if (std::unique_ptr<TGraphic> graphic = CreateGraphicFromFile(name)) {
      Picture()->SetGraphic(graphic.get());
      return;
    }
  } else if (FileIOExists(name)) {
    Picture()->LoadFromFile(name);
    return;
  }
  // A failed load leaves the picture empty before ETexture is thrown.
  Picture()->SetGraphic(nullptr);
  throw ETexture(Format("Could not open file: %s", fileName));
}

// ----- TGLPicFileImage -----

void TGLPicFileImage::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TGLPicFileImage*>(source)) {
    // Only the file name is copied; the pixels are read again from that file when needed.
    SetPictureFileName(other->pictureFileName_);
  } else {
    TGLPictureImage::Assign(source);
  }
}

void TGLPicFileImage::SetPictureFileName(const std::string& name) {
  if (name == pictureFileName_) return;
  pictureFileName_ = name;
  // The new name may be missing too, so its one warning is allowed again.
  alreadyWarned_ = false;
  Invalidate();
}

void TGLPicFileImage::Invalidate() {
  {
    // Muted because the picture's OnChange calls Invalidate, which would recurse back here.
    MutePicture mute(this);
    Picture()->Assign(nullptr);
  }
  // The picture was dropped after the last load, so only the file can give the pixels again.
  loadedWidth_ = 0;
  loadedHeight_ = 0;
  ReleaseBitmap32();
  TGLPictureImage::Invalidate();
}

TGLBitmap32* TGLPicFileImage::GetBitmap32(GLenum target) {
  // A loaded width above 0 means the file has already been read. An empty name has no file, so the
  // base class's picture is used.
  if (loadedWidth_ > 0 || pictureFileName_.empty()) return TGLPictureImage::GetBitmap32(target);
  {
    MutePicture mute(this);
    std::string name = pictureFileName_;
    FireTextureNeeded(name);
    if (FileIOExists(name)) {
      std::unique_ptr<TGraphic> graphic = CreateGraphicFromFile(name);
      Picture()->SetGraphic(graphic.get());
    } else {
      Picture()->SetGraphic(nullptr);
      // Warns once per file name rather than on every call.
      if (!alreadyWarned_) {
        alreadyWarned_ = true;
        Assert(false, Format("Could not open file: %s", pictureFileName_));
      }
    }
  }
  // An image of width 0 leaves loadedWidth_ at 0, so the next call reads the file again.
  TGLBitmap32* bitmap = TGLPictureImage::GetBitmap32(target);
  loadedWidth_ = bitmap->Width();
  loadedHeight_ = bitmap->Height();
  // The decoded graphic is dropped once converted. Muting keeps this from invalidating the bitmap
  // just built.
  MutePicture mute(this);
  Picture()->SetGraphic(nullptr);
  return bitmap;
}

// Saves only the file name, as text, and not the pixels.
void TGLPicFileImage::SaveToFile(const std::string& fileName) { WriteTextFile(fileName, Utf8ToAnsi(pictureFileName_)); }

void TGLPicFileImage::LoadFromFile(const std::string& fileName) {
  TGLTextureImage::LoadFromFile(fileName);
  const int64_t size = FileSizeOf(fileName);
  // A file under 512 bytes with no NUL byte is taken as text holding the picture's file name. Any
  // other file is itself the picture.
  if (size < 512) {
    const std::string text = ReadTextFile(fileName);
    if (text.find('\0') == std::string::npos)
      SetPictureFileName(AnsiToUtf8(text));
    else
      SetPictureFileName(fileName);
  } else {
    SetPictureFileName(fileName);
  }
}

// ----- TGLCubeMapImage -----

TGLCubeMapImage::TGLCubeMapImage(TPersistent* owner) : TGLTextureImage(owner) {
  for (auto& picture : pictures_) {
    picture = std::make_unique<TPicture>();
    // A change to any face invalidates the whole cube.
    picture->OnChange = [this](TObject*) { Invalidate(); };
  }
}

TGLCubeMapImage::~TGLCubeMapImage() {
  bitmap_.reset();
  for (auto& picture : pictures_) picture->OnChange = nullptr;
}

void TGLCubeMapImage::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TGLCubeMapImage*>(source)) {
    if (other == this) return;
    // Each picture's Assign fires its own OnChange, and one more Invalidate follows.
    for (size_t i = 0; i < pictures_.size(); ++i) pictures_[i]->Assign(other->pictures_[i].get());
    Invalidate();
  } else {
    TGLTextureImage::Assign(source);
  }
}

TGLBitmap32* TGLCubeMapImage::GetBitmap32(GLenum target) {
  // +X and any unlisted target fall to face 0, so faces are stored in the order +X, -X, +Y, -Y,
  // +Z, -Z.
  int face = 0;
  switch (target) {
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_X: face = 1; break;
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Y: face = 2; break;
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y: face = 3; break;
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Z: face = 4; break;
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z: face = 5; break;
    default: face = 0; break;
  }
  bitmap_.reset();
  auto bitmap = std::make_unique<TGLBitmap32>();
  bitmap->SetVerticalReverseOnAssignFromBitmap(true);
  TPicture* picture = pictures_[static_cast<size_t>(face)].get();
  // OnChange is moved aside while reading and restored on both paths, so a conversion that throws
  // still leaves the face hooked.
  TNotifyEvent saved = std::move(picture->OnChange);
  picture->OnChange = nullptr;
  try {
    bitmap->Assign(picture->Graphic());
  } catch (...) {
    picture->OnChange = std::move(saved);
    throw;
  }
  picture->OnChange = std::move(saved);
  bitmap_ = std::move(bitmap);
  return bitmap_.get();
}

void TGLCubeMapImage::SaveToFile(const std::string& fileName) {
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmCreate);
  const uint8_t version[2] = {0x00, 0x01};  // 256, little-endian
  stream->WriteBuffer(version, 2);
  for (const auto& picture : pictures_) {
    TBitmap bitmap;
    // An empty face is written as an empty bitmap, so six bitmaps always follow the header.
    if (picture->Graphic() != nullptr) bitmap.Assign(picture->Graphic());
    bitmap.SaveToStream(stream.get());
  }
}

void TGLCubeMapImage::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  uint8_t version[2] = {0, 0};
  stream->ReadBuffer(version, 2);
  Assert(version[0] == 0x00 && version[1] == 0x01, "Assertion failed");
  std::array<TBitmap, 6> bitmaps;
  for (TBitmap& bitmap : bitmaps) bitmap.LoadFromStream(stream.get());
  // Faces are read in the same order SaveToFile wrote them, and each SetGraphic fires that face's
  // OnChange.
  for (size_t i = 0; i < pictures_.size(); ++i) pictures_[i]->SetGraphic(&bitmaps[i]);
}
