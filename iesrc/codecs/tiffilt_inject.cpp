// InjectEXIFTags: the EXIF part of a parameter set copied into a page of an existing TIFF.
#include <memory>
#include <string>

#include "iesrc/codecs/hyieutils_exifio.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/core/hyieutils_tiff.h"

namespace {

// The descriptive IFD0 tags and the EXIF and GPS directories.
constexpr uint16_t kInjectedTags[] = {271,   272,   306,   274,   282,   283,   296,   305,
                                      315,   318,   531,   319,   529,   532,   33432, 18246,
                                      40091, 40092, 40093, 40094, 40095, 34665, 34853};

constexpr uint16_t kHDPhotoMagic = 0x01BC;

// HD Photo readers take a text of directory 0 only with its terminating zero, which the short
// inline texts of a TIFF go without.
void TerminateTexts(TIETIFFHandler& target, int32_t pageIndex) {
  if (target.Magic() != kHDPhotoMagic || pageIndex < 0 || pageIndex >= target.PageCount()) return;
  TIETIFFTagList& page = target.Page(pageIndex);
  for (uint16_t code : kInjectedTags) {
    const int32_t index = target.FindTagInList(page, code);
    if (index < 0 || target.Type(*page[index]) != 2) continue;
    std::string text;
    for (uint32_t k = 0; k < target.Count(*page[index]); ++k) {
      const uint8_t* c = target.GetValuePointer(*page[index], k);
      if (!c) break;
      text += static_cast<char>(*c);
    }
    if (!text.empty() && text.back() == '\0') continue;
    target.SetValue(page, code, 2, 0, text);
  }
}

}  // namespace

bool InjectEXIFTags(TStream* source, TStream* destination, const std::string& sourceFileName,
                    const TIOParamsVals& params, int32_t pageIndex, const std::string& destinationFileName) {
  const std::string block = SaveExifToBuffer(params, false);
  TIEMemStream exifStream(block.data(), static_cast<int64_t>(block.size()));
  const std::unique_ptr<TIETIFFHandler> exif = TIETIFFHandler::CreateFromStream(&exifStream);
  const int64_t sourcePosition = source ? source->Position() : 0;
  const std::unique_ptr<TIETIFFHandler> target =
      source ? TIETIFFHandler::CreateFromStream(source) : TIETIFFHandler::CreateFromFile(sourceFileName);
  // The block is little-endian: CopyTag keeps byte orders apart, so a big-endian target stays.
  if (exif->PageCount() > 0) {
    for (uint16_t tag : kInjectedTags) {
      const int32_t index = exif->FindTag(0, tag);
      if (index >= 0) target->CopyTag(0, index, *exif, pageIndex);
    }
    TerminateTexts(*target, pageIndex);
  }
  if (destination) {
    if (destination == source) destination->SetPosition(sourcePosition);
    target->WriteStream(destination, -1);
  } else {
    target->WriteFile(destinationFileName, -1);
  }
  return true;
}
