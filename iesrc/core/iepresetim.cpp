/*
 * Builds the global PresetImages list from the compiled-in PresetPictures, giving each the inner
 * rectangle from kInner at the same index.
 */
#include "iesrc/core/iepresetim.h"

std::vector<std::unique_ptr<TIEPresetImage>>* PresetImages = nullptr;

namespace {

constexpr TRect kInner[PresetImageCount] = {
    {18, 29, 140, 119},
    {13, 1, 95, 98},
    {30, 14, 147, 92},
    {17, 17, 131, 131},
};

}  // namespace

void PresetImagesInit() {
  // Any earlier list is freed first, so a second call replaces it.
  PresetImagesFinal();
  PresetImages = new std::vector<std::unique_ptr<TIEPresetImage>>();
  for (int i = 0; i < PresetImageCount; ++i) {
    auto image = std::make_unique<TIEPresetImage>();
    image->DataSize = PresetPictures[i].Size;
    image->Data = PresetPictures[i].Data;
    image->Format = 8;
    image->Inner = kInner[i];
    PresetImages->push_back(std::move(image));
  }
}

void PresetImagesFinal() {
  delete PresetImages;
  PresetImages = nullptr;
}
