#pragma once
// TStringList: a list of texts with optional object references, sorting, name=value lookup and
// the editor's text-file rules.
//
// Texts are held as UTF-8. Files are written in the 8-bit code page (Windows-1252, see
// TextCodecs.h): characters the page lacks become "?", every line ends with CR LF, no
// byte-order mark. Files are read honouring a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark;
// without one the bytes are taken as UTF-8 when they are valid UTF-8 (which every ASCII file is)
// and as the 8-bit code page otherwise. CR LF, a lone CR and a lone LF each end a line.
#include <string>
#include <vector>

#include "platform/rtl/TextCodecs.h"

#include "platform/rtl/Objects.h"

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TPersistent {
 public:
  TStringList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  // Line i (0-based); EStringListError "List index out of bounds (i)" outside the list.
  const std::string& Strings(int index) const { return Get(index); }
  const std::string& operator[](int index) const { return Get(index); }
  const std::string& Get(int index) const;
  // Replaces line i; not allowed on a sorted list.
  void Put(int index, const std::string& text);
  TObject* Objects(int index) const;
  void PutObject(int index, TObject* object);

  // Appends (or, when sorted, inserts in order subject to Duplicates); returns the index.
  int Add(const std::string& text) { return AddObject(text, nullptr); }
  int AddObject(const std::string& text, TObject* object);
  // Inserts before line i (i = Count appends); EStringListError on a sorted list.
  void Insert(int index, const std::string& text) { InsertObject(index, text, nullptr); }
  void InsertObject(int index, const std::string& text, TObject* object);
  void Delete(int index);
  void Clear() { items_.clear(); }
  // First line equal to `text` ignoring ASCII case; -1 when none.
  int IndexOf(const std::string& text) const;
  // Binary search of a sorted list: true when found; `index` is the first match or the place
  // where `text` would go.
  bool Find(const std::string& text, int& index) const;

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines; CR LF, CR and LF end a line, and a final line break adds no empty line.
  void SetText(const std::string& text);

  bool Sorted() const { return sorted_; }
  // Turning sorting on sorts the list.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  // Orders the lines by CompareText (ASCII case folded); equal lines keep their order.
  void Sort();

  // "name=value" lines: the name of line i ("" without "="), the value of the first line with
  // that name (ignoring ASCII case), and its index.
  std::string Names(int index) const;
  std::string Values(const std::string& name) const;
  // Sets or adds "name=value"; an empty value deletes the line.
  void SetValue(const std::string& name, const std::string& value);
  int IndexOfName(const std::string& name) const;

  // Reads from the stream's position to its end, replacing the lines.
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream* stream) const;
  void SaveToFile(const std::string& fileName) const;

  // Copies the lines and objects of another TStringList (into this list's order when sorted).
  void Assign(const TPersistent* source) override;

 private:
  struct TItem {
    std::string text;
    TObject* object = nullptr;
  };
  void CheckIndex(int index) const;
  void InsertItem(int index, const std::string& text, TObject* object);

  std::vector<TItem> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

