/*
 * Lists the picture formats registered with TPicture as "ext=description" lines and finds a
 * format's graphic class by its extension. A string list can only attach TObject pointers, so each
 * class is wrapped in a TClassHolder kept in a function-static vector. HolderOf hands back the
 * same holder for the same class, so repeated listings reuse one holder per class and never free
 * them.
 */
#include "glstage/Source/PictureRegisteredFormats.h"

#include <memory>
#include <vector>

#include "platform/graphics/Picture.h"

namespace {

// A class reference is no TObject; the list carries it in a small holder that lives as long as
// the registered formats do.
struct TClassHolder : TObject {
  explicit TClassHolder(const TPersistentClass* c) : graphicClass(c) {}
  const TPersistentClass* graphicClass;
};

const TClassHolder* HolderOf(const TPersistentClass* graphicClass) {
  static std::vector<std::unique_ptr<TClassHolder>> holders;
  for (const auto& h : holders)
    if (h->graphicClass == graphicClass) return h.get();
  holders.push_back(std::make_unique<TClassHolder>(graphicClass));
  return holders.back().get();
}

}  // namespace

void ListRegisteredPictureFormats(TStringList& list) {
  for (const TPictureFileFormat& f : TPicture::RegisteredFileFormats())
    list.AddObject(f.Extension + "=" + f.Description, const_cast<TClassHolder*>(HolderOf(f.GraphicClass)));
}

const TPersistentClass* GetGraphicClassForExtension(const std::string& extension) {
  std::string ext = extension;
  // Only one leading dot is dropped: ".png" becomes "png", but "..png" becomes ".png" and does not
  // match.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  TStringList list;
  ListRegisteredPictureFormats(list);
  // IndexOfName compares the part before "=", so the description plays no part in the match.
  const int index = list.IndexOfName(ext);
  if (index < 0) return nullptr;
  return static_cast<const TClassHolder*>(list.Objects(index))->graphicClass;
}
