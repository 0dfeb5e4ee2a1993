#pragma once
// Wang imaging annotations: the marks (lines, texts, embedded pictures) that imaging tools keep
// in TIFF tag 32932, as a list of objects and back to the tag's block.
// Belongs to the hyieutils unit (hyieutils_annot.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/rtl/Objects.h"

class TIOParamsVals;

// The screen's resolution in dots per inch, as the view unit records it; 96 until a screen does.
extern int32_t ScreenResolutionX;
extern int32_t ScreenResolutionY;

// One mark: its 164-byte attribute record as the file holds it (the type in bytes 0..3, the
// font's height in bytes 48..51), and by its type a point list, a text or a picture.
class TIEImagingObject : public TObject {
 public:
  uint8_t Attributes[164] = {};
  std::vector<int32_t> Points;  // x, y pairs
  std::string Text;             // without its zero
  bool HasText = false;
  std::unique_ptr<TIEBitmap> Image;

  int32_t MarkType() const;
  int32_t PointCount() const { return static_cast<int32_t>(Points.size() / 2); }
};

class TIEImagingAnnot : public TObject {
 public:
  explicit TIEImagingAnnot(TIOParamsVals* parent) : parent_(parent) {}
  TIOParamsVals* Parent() const { return parent_; }

  int32_t Count() const { return static_cast<int32_t>(objects_.size()); }
  TIEImagingObject* Objects(int32_t index) const { return objects_[index].get(); }
  // Appends an object and keeps it.
  TIEImagingObject* Add();
  void Clear() { objects_.clear(); }
  void Assign(const TIEImagingAnnot& other);
  // Appends the marks of a tag 32932 block; a record that passes the block's end ends the
  // reading (the marks so far are kept). Text marks' font heights are scaled from the block's
  // creation scale to the screen's resolution.
  void LoadFromBuffer(const void* buffer, int32_t length);
  // The objects as a tag 32932 block; empty without objects.
  std::vector<uint8_t> SaveToBuffer() const;
  bool UserChanged() const { return userChanged_; }
  void SetUserChanged(bool value) { userChanged_ = value; }

 private:
  TIOParamsVals* parent_;
  std::vector<std::unique_ptr<TIEImagingObject>> objects_;
  bool userChanged_ = false;
};
