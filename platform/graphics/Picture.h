#pragma once
// A picture holds one graphic of any registered class and loads files by their extension.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

// A graphic class that pictures can load, with its file extension and description.
struct TPictureFileFormat {
  std::string Extension;    // lower case, without the dot ("bmp")
  std::string Description;  // "Bitmaps"
  const TPersistentClass* GraphicClass = nullptr;
};

class TPicture : public TPersistent {
 public:
  TPicture() = default;
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // The graphic, or none. Changes of the graphic reach OnChange.
  TGraphic* Graphic() const { return graphic_.get(); }
  // A copy of `graphic` (a new object of its class, assigned from it) becomes the graphic; none
  // empties the picture.
  void SetGraphic(const TGraphic* graphic);
  // The graphic as a bitmap; a graphic of another class (or none) is replaced by an empty TBitmap.
  TBitmap* Bitmap();

  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // A new graphic of the class registered for the file's extension (case ignored) loads the file
  // and replaces the old one; when loading fails the picture stays as it was. An extension that
  // no class is registered for raises EInvalidGraphic "Unknown picture file extension (.ext)".
  void LoadFromFile(const std::string& fileName);
  // The graphic saves itself in its own format; an empty picture writes nothing.
  void SaveToFile(const std::string& fileName) const;

  // From a picture, a graphic or none (empties); other sources raise the conversion error.
  void Assign(const TPersistent* source) override;

  // Registers a graphic class for an extension (with or without its dot). The table starts with
  // "bmp" for TBitmap ("Bitmaps"), "emf" ("Enhanced Metafiles") and "wmf" ("Metafiles") for
  // TMetafile; later registrations come after them, and the first one for an extension is used.
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const TPersistentClass& graphicClass);
  // In registration order.
  static const std::vector<TPictureFileFormat>& RegisteredFileFormats();

  TNotifyEvent OnChange;

 private:
  void Take(std::unique_ptr<TGraphic> graphic);
  void Changed() { if (OnChange) OnChange(this); }

  std::unique_ptr<TGraphic> graphic_;
};
