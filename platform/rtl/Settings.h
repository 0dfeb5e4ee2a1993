#pragma once
// The settings store that stands in for the registry: named sections of named, typed values kept in
// an INI text file (by default $XDG_CONFIG_HOME/TOBRI PROJECT/PELU.ini).
//
// Reading never fails: a missing, unreadable, oversized or malformed file reads as empty, and a value
// whose text does not parse as the requested type reads as the caller's default. Section and value
// names are matched without regard to ASCII case (as the registry does) and are written exactly as
// first given, spaces included ("Maximized Window").
//
// The store works in memory: Write*, DeleteKey and EraseSection change nothing on disk until
// UpdateFile(), which writes a temporary file in the same folder and renames it over the old one, so
// a failed write leaves the previous file as it was. UpdateFile() reports failure by returning false
// (LastError() says why); the destructor writes nothing.
//
// File format: "[Section]" lines, then "Name=value" lines; lines starting with ';' or '#' and lines
// without '=' are skipped. Booleans are the texts "0"/"1", integers decimal, doubles the shortest text
// that reads back to the same bits ("0.1", "2", "nan", "-inf"), all independent of the locale.
// Blanks around a value are ignored on reading; in a text value backslash, line feed, carriage
// return, NUL and tab are stored as \\, \n, \r, \0 and \t, and a space at either end as \s.
// Names are written as they are, so a name must be non-empty, free of line breaks and NUL and of
// blanks at either end; a section name must not hold ']', a value name neither '=' nor start with
// '[', ';' or '#'. Writing under any other name raises EInvalidOperation; reading it gives the default.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TSettingsStore {
 public:
  // The user's store at DefaultPath(), read at once.
  TSettingsStore();
  // A store at `path` (tests, tools), read at once.
  explicit TSettingsStore(std::string path);

  // $XDG_CONFIG_HOME/TOBRI PROJECT/PELU.ini; $HOME/.config when XDG_CONFIG_HOME is unset, empty or
  // not absolute.
  static std::string DefaultPath();

  const std::string& FileName() const { return path_; }

  int32_t ReadInteger(const std::string& section, const std::string& name, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& name, int32_t value);
  // Reads the value as an integer: any value other than 0 is true; text that is no integer gives def.
  bool ReadBool(const std::string& section, const std::string& name, bool def) const;
  // Stores "1" or "0".
  void WriteBool(const std::string& section, const std::string& name, bool value);
  double ReadFloat(const std::string& section, const std::string& name, double def) const;
  void WriteFloat(const std::string& section, const std::string& name, double value);
  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& def) const;
  void WriteString(const std::string& section, const std::string& name, const std::string& value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& name) const;
  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // Value names of one section in file order (empty when the section is missing).
  std::vector<std::string> ReadSection(const std::string& section) const;
  void DeleteKey(const std::string& section, const std::string& name);
  void EraseSection(const std::string& section);

  // Drops the changes in memory and reads the file again.
  void Reload();
  // Writes the whole store to the file atomically, creating its folder when missing.
  // Returns false, with the reason in LastError(), when it could not; the old file is then unchanged.
  bool UpdateFile();
  const std::string& LastError() const { return lastError_; }

  // Files larger than this are not read (a settings file is a few hundred bytes), and UpdateFile
  // refuses to write one.
  static constexpr size_t kMaxFileSize = 1 << 20;
  // The bytes UpdateFile would write now.
  size_t TextSize() const { return Serialize().size(); }

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // name, raw text
    std::unordered_map<std::string, size_t> index;            // folded name -> position
  };

  void Load();
  void Parse(const std::string& text);
  std::string Serialize() const;
  const std::string* Find(const std::string& section, const std::string& name) const;
  void Store(const std::string& section, const std::string& name, std::string raw);
  Section* FindSection(const std::string& section);
  const Section* FindSection(const std::string& section) const;

  std::string path_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_;  // folded name -> position
  std::string lastError_;
};
