/*
 * Archivable objects and a list that archives the objects it holds. SaveToStream writes the
 * class's raw signature, if it has one, and then hands a writer to WriteToFiler. LoadFromStream
 * checks the same bytes before it calls ReadFromFiler. The file and string forms only wrap a
 * stream around these two. Assign copies between objects of one exact class by saving one object
 * into a memory stream and loading the other from it. TPersistentObjectList keeps its count and
 * capacity apart from its storage vector, and archives each item behind its class name or the
 * index of that name.
 */
#include "glstage/Source/Base/PersistentClasses.h"

#include <algorithm>

#include <typeinfo>

#include "glstage/Source/Base/ApplicationFileIO.h"

namespace {

// Message of every exception that TPersistentObjectList::ReadFromFiler raises for a malformed list
// archive.
const char* const kBrokenObjectList = "Broken ObjectList archive";

}  // namespace

void RaiseFilerException(const std::string& className, int32_t archiveVersion) {
  throw EFilerException(className + " : unknown archive version " + std::to_string(archiveVersion));
}

// ---------------------------------------------------------------------------------------------------
// TPersistentObject
// ---------------------------------------------------------------------------------------------------

void TPersistentObject::RaiseFilerException(int32_t archiveVersion) const {
  ::RaiseFilerException(ClassName(), archiveVersion);
}

std::unique_ptr<TPersistentObject> TPersistentObject::CreateClone() const {
  // The registry creates a default object of this object's exact class, and the cast then checks
  // that this object is archivable.
  std::unique_ptr<TPersistent> created = ClassType().Create();
  auto* clone = dynamic_cast<TPersistentObject*>(created.get());
  Assert(clone != nullptr, "CreateClone: " + ClassName() + " is not archivable");
  // Released only after the cast has been checked, and then wrapped again under its archivable
  // type.
  created.release();
  std::unique_ptr<TPersistentObject> result(clone);
  // Clone and source have the same class, so Assign takes the archive path: the clone reads what
  // this object writes.
  result->Assign(this);
  return result;
}

void TPersistentObject::WriteToFiler(TVirtualWriter* writer) const {
  // The root part of an archive is empty; this only checks the writer.
  Assert(writer != nullptr, "Assertion failed (PersistentClasses, line 673)");
}

void TPersistentObject::ReadFromFiler(TVirtualReader* reader) {
  // Likewise reads nothing, so the root part takes no bytes.
  Assert(reader != nullptr, "Assertion failed (PersistentClasses, line 681)");
}

void TPersistentObject::SaveToStream(TStream* stream, TVirtualWriterClass writerClass) const {
  // With no format given, the value-tag writer is used, whereas SaveToFile falls back to the
  // class's BinaryWriterClass.
  if (writerClass == nullptr) writerClass = &WriterClassOf<TBinaryWriter>;
  std::unique_ptr<TVirtualWriter> writer = writerClass(stream);
  const std::string signature = FileSignature();
  // The signature goes out raw, with no tag, ahead of the archive.
  if (!signature.empty()) writer->Write(signature.data(), static_cast<int64_t>(signature.size()));
  WriteToFiler(writer.get());
}

void TPersistentObject::LoadFromStream(TStream* stream, TVirtualReaderClass readerClass) {
  if (readerClass == nullptr) readerClass = &ReaderClassOf<TBinaryReader>;
  std::unique_ptr<TVirtualReader> reader = readerClass(stream);
  const std::string signature = FileSignature();
  if (!signature.empty()) {
    // Sized to the signature, so the comparison covers exactly that many bytes.
    std::string found(signature.size(), '\0');
    // A stream too short for the signature cannot hold it either.
    if (stream->Read(found.data(), static_cast<int64_t>(found.size())) != static_cast<int64_t>(found.size()) ||
        found != signature) {
      // Nothing of the archive is read after a mismatch.
      throw EInvalidFileSignature("Invalid file signature");
    }
  }
  // The reader picks up right after the signature bytes that were read straight from the stream.
  ReadFromFiler(reader.get());
}

void TPersistentObject::SaveToFile(const std::string& fileName, TVirtualWriterClass writerClass) const {
  // Here a missing format falls back to the virtual BinaryWriterClass, so a class can choose its
  // own file format.
  if (writerClass == nullptr) writerClass = BinaryWriterClass();
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmCreate);
  SaveToStream(stream.get(), writerClass);
}

void TPersistentObject::LoadFromFile(const std::string& fileName, TVirtualReaderClass readerClass) {
  if (readerClass == nullptr) readerClass = BinaryReaderClass();
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream.get(), readerClass);
}

std::string TPersistentObject::SaveToString(TVirtualWriterClass writerClass) const {
  // Saves into an in-memory string stream and returns its raw bytes, signature included.
  TStringStream stream;
  SaveToStream(&stream, writerClass);
  return stream.DataString();
}

void TPersistentObject::LoadFromString(const std::string& data, TVirtualReaderClass readerClass) {
  // Loads from a string stream built on `data`, so the signature is checked here too.
  TStringStream stream(data);
  LoadFromStream(&stream, readerClass);
}

void TPersistentObject::Assign(const TPersistent* source) {
  // typeid compares dynamic types, so a source of a derived or parent class takes the TPersistent
  // path.
  if (source != nullptr && typeid(*source) == typeid(*this)) {
    TMemoryStream stream;
    // Saved with the default value-tag writer, signature and all, which LoadFromStream then checks
    // and skips.
    static_cast<const TPersistentObject*>(source)->SaveToStream(&stream);
    // Rewound so that the load starts at the signature; without this the reader would sit at the
    // end of the stream.
    stream.SetPosition(0);
    LoadFromStream(&stream);
  } else {
    TPersistent::Assign(source);
  }
}

// ---------------------------------------------------------------------------------------------------
// TPersistentObjectList
// ---------------------------------------------------------------------------------------------------

int32_t TPersistentObjectList::Add(TObject* item) {
  // A delta below 1 would leave a full list full.
  if (count_ == capacity_) SetCapacity(capacity_ + std::max(growthDelta_, 1));
  // Example: with capacity 16, count 16 and delta 16, the storage grows to 32 before the item goes
  // into slot 16.
  list_[static_cast<size_t>(count_)] = item;
  return count_++;
}

void TPersistentObjectList::Insert(int32_t index, TObject* item) {
  // `index` is not checked; the capacity is made at least count+1 before the shift.
  if (count_ == capacity_) SetCapacity(capacity_ + std::max(growthDelta_, 1));
  // Entries index..count-1 move up one place, last first, which frees slot `index`.
  std::move_backward(list_.begin() + index, list_.begin() + count_, list_.begin() + count_ + 1);
  list_[static_cast<size_t>(index)] = item;
  ++count_;
}

void TPersistentObjectList::Delete(int32_t index) {
  std::move(list_.begin() + index + 1, list_.begin() + count_, list_.begin() + index);
  --count_;
  // Clearing the slot left behind keeps every entry at count and above null.
  list_[static_cast<size_t>(count_)] = nullptr;
}

int32_t TPersistentObjectList::IndexOf(const TObject* item) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (list_[static_cast<size_t>(i)] == item) return i;
  }
  // Only the first match is found, since duplicates are allowed; -1 when the item is absent.
  return -1;
}

int32_t TPersistentObjectList::Remove(TObject* item) {
  const int32_t index = IndexOf(item);
  // Only the first occurrence is removed; -1 means the list is unchanged.
  if (index >= 0) Delete(index);
  return index;
}

TObject* TPersistentObjectList::Pop() {
  if (count_ == 0) return nullptr;
  TObject* item = list_[static_cast<size_t>(count_ - 1)];
  Delete(count_ - 1);
  return item;
}

void TPersistentObjectList::SetCount(int32_t value) {
  Assert(value >= 0, "Assertion failed (PersistentClasses)");
  if (value > capacity_) SetCapacity(value);
  // Growing fills the new entries with null; shrinking keeps the capacity and the old pointers
  // past count.
  for (int32_t i = count_; i < value; ++i) list_[static_cast<size_t>(i)] = nullptr;
  count_ = value;
}

void TPersistentObjectList::SetCapacity(int32_t value) {
  if (value == capacity_) return;
  Assert(value >= 0, "Assertion failed (PersistentClasses)");
  // A capacity below count cuts the count as well, which drops the last entries without freeing
  // them.
  if (value < count_) count_ = value;
  list_.resize(static_cast<size_t>(value), nullptr);
  list_.shrink_to_fit();
  capacity_ = value;
}

void TPersistentObjectList::Clear() {
  count_ = 0;
  capacity_ = 0;
  list_.clear();
  list_.shrink_to_fit();
}

void TPersistentObjectList::Clean() {
  // Freeing an object may remove others from this list: skip places that no longer exist.
  for (int32_t i = count_ - 1; i >= 0; --i) {
    if (i < count_) {
      TObject* item = list_[static_cast<size_t>(i)];
      // The slot is emptied before the object is freed, so code run by its destructor no longer
      // finds it in the list.
      list_[static_cast<size_t>(i)] = nullptr;
      delete item;
    }
  }
  // Clear then drops the storage, since no entries are left to free.
  Clear();
}

void TPersistentObjectList::RaiseIndexError(int32_t index) const {
  (void)index;
  throw EListError("Invalid list index");
}

void TPersistentObjectList::WriteToFiler(TVirtualWriter* writer) const {
  TPersistentObject::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  std::vector<std::string> classes;
  writer->WriteListBegin();
  for (int32_t i = 0; i < count_; ++i) {
    TObject* item = list_[static_cast<size_t>(i)];
    auto* object = dynamic_cast<TPersistentObject*>(item);
    if (object == nullptr) {
      // Foreign objects cannot be archived; they are written as no object.
      writer->WriteBoolean(false);
      // The 0 after false is the only value ReadFromFiler accepts in that place.
      writer->WriteInteger(0);
      continue;
    }
    // Example: items of classes A, B, A are written as the string A with A's fields, the string B
    // with B's fields, then the integer 0 with A's fields.
    const std::string name = object->ClassName();
    auto found = std::find(classes.begin(), classes.end(), name);
    if (found == classes.end()) {
      writer->WriteString(name);
      classes.push_back(name);
    } else {
      // Indices follow the order of first occurrence, the same order the reader builds.
      writer->WriteInteger(static_cast<int32_t>(found - classes.begin()));
    }
    object->WriteToFiler(writer);
  }
  writer->WriteListEnd();
}

void TPersistentObjectList::ReadFromFiler(TVirtualReader* reader) {
  // Objects already held are freed first, so the list ends up with only what the archive holds.
  Clean();
  TPersistentObject::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  std::vector<const TPersistentClass*> classes;
  reader->ReadListBegin();
  while (!reader->EndOfList()) {
    const TPersistentClass* itemClass = nullptr;
    // The tag is peeked, not consumed, and its top bit is ignored. Integers index a class named
    // earlier, texts name a new class and booleans mark an empty entry.
    switch (reader->NextValue() & 0x7F) {
      case vaInt8:
      case vaInt16:
      case vaInt32: {
        const int32_t index = reader->ReadInteger();
        // The index must refer to a class already named in this list.
        if (index < 0 || index >= static_cast<int32_t>(classes.size())) throw Exception(kBrokenObjectList);
        itemClass = classes[static_cast<size_t>(index)];
        break;
      }
      case vaString:
      case vaLString:
      case vaWString:
      case vaUTF8String: {
        itemClass = &FindClass(reader->ReadString());
        // FindClass resolves the name; a class that does not descend from TPersistentObject is
        // rejected.
        if (!itemClass->InheritsFrom(&TPersistentObject::StaticClass())) throw Exception(kBrokenObjectList);
        // Recorded so that later integer markers refer to this class by position.
        classes.push_back(itemClass);
        break;
      }
      case vaFalse:
      case vaTrue:
        reader->ReadBoolean();
        // References to objects outside the archive cannot be restored: only "no object" is valid.
        if (reader->ReadInteger() != 0) throw Exception(kBrokenObjectList);
        // The empty entry is kept as null, so positions match those the writer saw.
        Add(nullptr);
        continue;
      default:
        throw Exception(kBrokenObjectList);
    }
    std::unique_ptr<TPersistent> created = itemClass->Create();
    auto* object = dynamic_cast<TPersistentObject*>(created.get());
    if (object == nullptr) throw Exception(kBrokenObjectList);
    // Each new object is passed here before it reads its fields.
    AfterObjectRead(object);
    object->ReadFromFiler(reader);
    // Ownership leaves `created` only once the object is in the list; if ReadFromFiler throws,
    // `created` frees it.
    Add(object);
    created.release();
  }
  // EndOfList only peeks, so the closing tag is consumed here.
  reader->ReadListEnd();
}
