// Feeds arbitrary bytes to the engine's archive reader. The first byte chooses what reads them:
// single values, an object list (which creates registered list classes by name), a vector list,
// an integer list or an XCollection. Every outcome must be a clean exception or a result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "glstage/Source/Base/PersistentClasses.h"
#include "glstage/Source/Base/VectorLists.h"
#include "glstage/Source/Base/XCollection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

class TFuzzItem : public TXCollectionItem {
  PELU_CLASS(TFuzzItem, TXCollectionItem)
 public:
  explicit TFuzzItem(TXCollection* owner, const TXCollectionItemClass& c = XCollectionItemClassOf<TFuzzItem>())
      : TXCollectionItem(owner, c) {}
  static std::string FriendlyName() { return "Fuzz"; }
};

void ReadValues(TBinaryReader& reader) {
  for (int i = 0; i < 64; ++i) {
    switch (reader.NextValue()) {
      case vaInt8:
      case vaInt16:
      case vaInt32:
        reader.ReadInteger();
        break;
      case vaFalse:
      case vaTrue:
        reader.ReadBoolean();
        break;
      case vaExtended:
        reader.ReadFloat();
        break;
      case vaList:
        reader.ReadListBegin();
        break;
      case vaNull:
        reader.ReadListEnd();
        break;
      default:
        reader.ReadString();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterVectorListClasses();
  RegisterXCollectionItemClass(XCollectionItemClassOf<TFuzzItem>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TStringStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    switch (data[0] % 5) {
      case 0: {
        TBinaryReader reader(&stream);
        ReadValues(reader);
        break;
      }
      case 1: {
        TPersistentObjectList list;
        try {
          list.LoadFromStream(&stream);
        } catch (...) {
          list.Clean();
          throw;
        }
        list.Clean();
        break;
      }
      case 2: {
        TAffineVectorList list;
        list.LoadFromStream(&stream);
        break;
      }
      case 3: {
        TIntegerList list;
        list.LoadFromStream(&stream);
        break;
      }
      default: {
        TXCollection collection(nullptr);
        TBinaryReader reader(&stream);
        collection.ReadFromFiler(&reader);
      }
    }
  } catch (const Exception&) {
    // A clean failure is a correct answer to a broken archive.
  }
  return 0;
}
