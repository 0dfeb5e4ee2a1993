/*
 * Keeps a picture's single graphic and the table of file formats that pictures can load. Formats()
 * holds the extension table shared by every picture; LoadFromFile looks the normalized extension
 * up in it and NewGraphic builds an object of the class it finds. Every change of graphic goes
 * through Take, which moves the change handler from the old graphic to the new one and then
 * reports the change through OnChange.
 */
#include "platform/graphics/Picture.h"

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

namespace {

// Lookups scan this list from the front, so an entry appended later for an extension already
// present is never reached.
std::vector<TPictureFileFormat>& Formats() {
  // Built on first use, so nothing runs before main.
  static std::vector<TPictureFileFormat> formats{
      {"bmp", "Bitmaps", &TBitmap::StaticClass()},
      {"emf", "Enhanced Metafiles", &TMetafile::StaticClass()},
      {"wmf", "Metafiles", &TMetafile::StaticClass()}};
  return formats;
}

// Drops one leading dot and lowercases, so ".BMP" and "bmp" both give "bmp".
std::string NormalExtension(std::string extension) {
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  return LowerCase(extension);
}

// If the created object is not a TGraphic, the throw leaves `created` to destroy it; ownership
// moves to the result only after the check has passed.
std::unique_ptr<TGraphic> NewGraphic(const TPersistentClass& graphicClass) {
  std::unique_ptr<TPersistent> created = graphicClass.Create();
  auto* graphic = dynamic_cast<TGraphic*>(created.get());
  if (graphic == nullptr) throw EInvalidGraphic("Class " + graphicClass.ClassName() + " is not a graphic");
  created.release();
  return std::unique_ptr<TGraphic>(graphic);
}

}  // namespace

TPicture::~TPicture() {
  // The graphic must not report its own destruction to a half-destroyed picture.
  if (graphic_) graphic_->OnChange = nullptr;
}

// Used for every replacement, including emptying; the old graphic loses its handler before it is
// destroyed, and OnChange fires even when the picture becomes empty.
void TPicture::Take(std::unique_ptr<TGraphic> graphic) {
  if (graphic_) graphic_->OnChange = nullptr;
  graphic_ = std::move(graphic);
  // The handler captures this; the destructor and the next Take clear it, so it never outlives the
  // picture.
  if (graphic_) graphic_->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

void TPicture::SetGraphic(const TGraphic* graphic) {
  if (graphic == nullptr) {
    Take(nullptr);
    return;
  }
  // Passing the picture's own graphic leaves everything as is and fires no OnChange.
  if (graphic == graphic_.get()) return;
  std::unique_ptr<TGraphic> copy = NewGraphic(graphic->ClassType());
  copy->Assign(graphic);
  Take(std::move(copy));
}

TBitmap* TPicture::Bitmap() {
  if (dynamic_cast<TBitmap*>(graphic_.get()) == nullptr) Take(std::make_unique<TBitmap>());
  // The check above guarantees graphic_ now holds a TBitmap.
  return static_cast<TBitmap*>(graphic_.get());
}

void TPicture::LoadFromFile(const std::string& fileName) {
  const std::string ext = NormalExtension(ExtractFileExt(fileName));
  const TPersistentClass* graphicClass = nullptr;
  for (const TPictureFileFormat& f : Formats()) {
    if (f.Extension == ext) {
      graphicClass = f.GraphicClass;
      break;
    }
  }
  if (graphicClass == nullptr) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  // Loading into a fresh object before Take means a load that throws leaves the old graphic and
  // fires no OnChange.
  std::unique_ptr<TGraphic> loaded = NewGraphic(*graphicClass);
  loaded->LoadFromFile(fileName);
  Take(std::move(loaded));
}

void TPicture::SaveToFile(const std::string& fileName) const {
  if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::Assign(const TPersistent* source) {
  if (source == nullptr) {
    SetGraphic(nullptr);
  } else if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
    // Assigning a picture to itself is skipped.
    if (picture != this) SetGraphic(picture->Graphic());
  } else if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
    SetGraphic(graphic);
  } else {
    TPersistent::Assign(source);
  }
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TPersistentClass& graphicClass) {
  Formats().push_back({NormalExtension(extension), description, &graphicClass});
}

const std::vector<TPictureFileFormat>& TPicture::RegisteredFileFormats() { return Formats(); }
