// Texture images: the base class, the blank and float-data images and the two registries.
#include "glstage/Source/GLTexture.h"

#include <vector>

#include "glstage/Source/Base/ApplicationFileIO.h"
#include "glstage/Source/Base/GLUtils.h"
#include "glstage/Source/PictureRegisteredFormats.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Formats.h"
#include "platform/rtl/StringList.h"

namespace {

// The registries are function-local statics, so they are constructed before the first registration
// whatever the initialisation order.
std::vector<const TPersistentClass*>& ImageClasses() {
  static std::vector<const TPersistentClass*> classes;
  return classes;
}

struct TGraphicExtension {
  std::string extension;
  const TPersistentClass* graphicClass;
};
std::vector<TGraphicExtension>& GraphicExtensions() {
  static std::vector<TGraphicExtension> extensions;
  return extensions;
}

// Writes "[Section]\r\nWidth=w\r\nHeight=h" with no line break after the last line.
void SaveSizeFile(const std::string& fileName, const char* section, int32_t width, int32_t height) {
  WriteTextFile(fileName, std::string(section) + "\r\nWidth=" + IntToStr(width) + "\r\nHeight=" + IntToStr(height));
}

// Both sizes are read before either is stored, so a bad number changes nothing. Sizes below 1
// would later fail the bitmap's assertion; they become 1.
void LoadSizeFile(const std::string& fileName, const std::function<void(std::string&)>& ask,
                  int32_t& width, int32_t& height) {
  // The name is copied so the handler can redirect it without changing the caller's string.
  std::string name = fileName;
  ask(name);
  Assert(FileIOExists(name), Format("Could not open file: %s", fileName));
  TStringList lines;
  lines.SetText(ReadTextFile(name));
  // StrToInt throws on a value that is not a number before either output is assigned.
  const int32_t w = StrToInt(lines.Values("Width"));
  const int32_t h = StrToInt(lines.Values("Height"));
  // For example, Width=0 or Width=-3 is read as 1.
  width = w <= 0 ? 1 : w;
  height = h <= 0 ? 1 : h;
}

}  // namespace

// ----- registries -----

void RegisterGLTextureImageClass(const TPersistentClass& imageClass) { ImageClasses().push_back(&imageClass); }

const TPersistentClass* FindGLTextureImageClass(const std::string& className) {
  // A linear search in registration order, where the first exact and case-sensitive match wins.
  for (const TPersistentClass* c : ImageClasses())
    if (c->ClassName() == className) return c;
  return nullptr;
}

void RegisterGraphicClassFileExtension(const std::string& extension, const TPersistentClass& graphicClass) {
  // Stored lower-cased so ".BMP" files match. Duplicate extensions are appended, and the first one
  // registered wins in lookup.
  GraphicExtensions().push_back({LowerCase(extension), &graphicClass});
}

std::unique_ptr<TGraphic> CreateGraphicFromFile(const std::string& fileName) {
  if (!FileIOExists(fileName)) return nullptr;
  const std::string ext = LowerCase(ExtractFileExt(fileName));
  const TPersistentClass* graphicClass = nullptr;
  for (const TGraphicExtension& e : GraphicExtensions()) {
    if (e.extension == ext) {
      graphicClass = e.graphicClass;
      break;
    }
  }
  // When the extension is not registered here, the platform's own picture-format registry is
  // asked.
  if (graphicClass == nullptr) graphicClass = GetGraphicClassForExtension(ext);
  if (graphicClass == nullptr) return nullptr;
  std::unique_ptr<TPersistent> created = graphicClass->Create();
  auto* graphic = dynamic_cast<TGraphic*>(created.get());
  // If the created object is not a TGraphic, `created` still owns it and deletes it on return.
  if (graphic == nullptr) return nullptr;
  // Ownership is released only after the cast succeeds, so the object moves to `result` without
  // being deleted twice.
  created.release();
  std::unique_ptr<TGraphic> result(graphic);
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  // Loading errors propagate, and `result` then deletes the half-loaded graphic.
  result->LoadFromStream(stream.get());
  return result;
}

void InitGLTexture() {
  RegisterGLTextureImageClass(TGLBlankImage::StaticClass());
  RegisterGLTextureImageClass(TGLPersistentImage::StaticClass());
  RegisterGLTextureImageClass(TGLPicFileImage::StaticClass());
  RegisterGLTextureImageClass(TGLCubeMapImage::StaticClass());
  RegisterGLTextureImageClass(TGLFloatDataImage::StaticClass());
  RegisterGraphicClassFileExtension(".bmp", TBitmap::StaticClass());
}

void DoneGLTexture() {
  // After this, FindGLTextureImageClass returns null and only the platform registry serves
  // extensions.
  ImageClasses().clear();
  GraphicExtensions().clear();
}

// ----- TGLTextureImage -----

TGLTextureImage::TGLTextureImage(TPersistent* owner) : TGLUpdateAbleObject(owner), ownerTexture_(nullptr) {
  if (owner != nullptr) {
    // A null owner is allowed; an owner that is not a TGLTexture throws.
    ownerTexture_ = dynamic_cast<TGLTexture*>(owner);
    if (ownerTexture_ == nullptr) throw EInvalidCast("Invalid class typecast");
  }
}

TGLTextureImage::~TGLTextureImage() = default;

void TGLTextureImage::NotifyChange(TObject* sender) {
  (void)sender;
  if (ownerTexture_ != nullptr) ownerTexture_->NotifyImageChange();
}

void TGLTextureImage::LoadFromFile(const std::string& fileName) {
  std::string name = fileName;
  FireTextureNeeded(name);
}

void TGLTextureImage::Invalidate() {
  // The cached bitmap is dropped before the texture is notified, so its rebuild gets a freshly
  // made bitmap from GetBitmap32.
  ReleaseBitmap32();
  NotifyChange(this);
}

// ----- TGLBlankImage -----

void TGLBlankImage::Assign(const TPersistent* source) {
  // Only the same image class copies the sizes; any other source goes to the base Assign.
  if (const auto* other = dynamic_cast<const TGLBlankImage*>(source)) {
    width_ = other->width_;
    height_ = other->height_;
    Invalidate();
  } else {
    TGLTextureImage::Assign(source);
  }
}

void TGLBlankImage::SetWidth(int32_t value) {
  if (value == width_) return;
  // For example, -5 becomes 1. The comparison happens before clamping.
  width_ = value <= 0 ? 1 : value;
  Invalidate();
}

void TGLBlankImage::SetHeight(int32_t value) {
  if (value == height_) return;
  height_ = value <= 0 ? 1 : value;
  Invalidate();
}

TGLBitmap32* TGLBlankImage::GetBitmap32(GLenum target) {
  (void)target;
  // The target is ignored: every target shares one cached bitmap, built at the current sizes.
  if (!bitmap_) {
    // Sized before it is kept: a size the bitmap refuses leaves no half-made cache.
    auto bitmap = std::make_unique<TGLBitmap32>();
    bitmap->SetWidth(width_);
    bitmap->SetHeight(height_);
    bitmap_ = std::move(bitmap);
  }
  return bitmap_.get();
}

void TGLBlankImage::SaveToFile(const std::string& fileName) { SaveSizeFile(fileName, "[BlankImage]", width_, height_); }

void TGLBlankImage::LoadFromFile(const std::string& fileName) {
  // LoadSizeFile writes width_ and height_ directly, so no Invalidate runs and any cached bitmap
  // keeps its old size.
  LoadSizeFile(fileName, [this](std::string& name) { FireTextureNeeded(name); }, width_, height_);
}

// ----- TGLFloatDataImage -----

void TGLFloatDataImage::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TGLFloatDataImage*>(source)) {
    width_ = other->width_;
    height_ = other->height_;
    Invalidate();
  } else {
    TGLTextureImage::Assign(source);
  }
}

void TGLFloatDataImage::SetWidth(int32_t value) {
  if (value == width_) return;
  width_ = value <= 0 ? 1 : value;
  Invalidate();
}

void TGLFloatDataImage::SetHeight(int32_t value) {
  if (value == height_) return;
  height_ = value <= 0 ? 1 : value;
  Invalidate();
}

TGLBitmap32* TGLFloatDataImage::GetBitmap32(GLenum target) {
  (void)target;
  if (!bitmap_) {
    auto bitmap = std::make_unique<TGLBitmap32>();
    // The blank flag is set before sizing, so sizing only reserves pixels and fills none.
    bitmap->SetBlank(true);
    bitmap->SetWidth(width_);
    bitmap->SetHeight(height_);
    bitmap_ = std::move(bitmap);
  }
  return bitmap_.get();
}

void TGLFloatDataImage::SaveToFile(const std::string& fileName) {
  SaveSizeFile(fileName, "[FloatDataImage]", width_, height_);
}

void TGLFloatDataImage::LoadFromFile(const std::string& fileName) {
  LoadSizeFile(fileName, [this](std::string& name) { FireTextureNeeded(name); }, width_, height_);
}
