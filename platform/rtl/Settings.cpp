/*
 * Keeps the INI settings in memory. Load reads the file, which must be a regular file of at most
 * kMaxFileSize bytes, and Parse turns it into sections_. Each section is a vector of name and
 * raw-text pairs with an index from the ASCII-lowercased name to a position. The Read* methods
 * find the raw text through Find and parse it; the Write* methods format text and pass it through
 * Store. Every erase rebuilds the affected index, because positions shift. UpdateFile serializes
 * everything and hands it to TSafeFileWriter.
 */
#include "platform/rtl/Settings.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SafeFiles.h"

namespace fs = std::filesystem;

namespace {

// Lowers ASCII letters only; bytes of 0x80 and above stay as they are. Every index key passes
// through here, which makes lookups case-blind for ASCII names.
std::string Fold(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// A stray CR counts as a blank, so that a line read with one and written without it reads the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Strips spaces, tabs and CRs from both ends; a text made only of blanks gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool BasicNameOk(const std::string& n) {
  if (n.empty() || IsBlank(n.front()) || IsBlank(n.back())) return false;
  // The explicit length 3 puts the NUL into the search set; a plain literal would end at the NUL
  // and only search for CR and LF.
  return n.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// A ']' inside the name would end the header early when the file is read back.
bool SectionNameOk(const std::string& n) { return BasicNameOk(n) && n.find(']') == std::string::npos; }

// An '=' would split the line at the wrong place on reading, and a leading '[', ';' or '#' would
// read back as a header or a comment.
bool ValueNameOk(const std::string& n) {
  return BasicNameOk(n) && n.find('=') == std::string::npos && n[0] != '[' && n[0] != ';' &&
         n[0] != '#';
}

// Blanks around a value are dropped on reading (hand-edited "Name = value" lines), so a text's own
// blanks at either end are written as \s and tabs as \t.
std::string Escape(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      // The backslash is doubled so that a text holding a backslash followed by n reads back as
      // those two characters and not as a line feed.
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\0': r += "\\0"; break;
      case '\t': r += "\\t"; break;
      case ' ':
        // Only a space at index 0 or at the last index becomes \s: " a b " gives "\sa b\s", and a
        // lone " " is both first and last, giving "\s".
        r += (i == 0 || i + 1 == s.size()) ? "\\s" : " ";
        break;
      default: r += c;
    }
  }
  return r;
}

// Unknown escapes are kept as written, so a hand-typed backslash survives.
std::string Unescape(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash as the very last character has no partner and is copied as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      char out = 0;
      bool known = true;
      switch (n) {
        case '\\': out = '\\'; break;
        case 'n': out = '\n'; break;
        case 'r': out = '\r'; break;
        case '0': out = '\0'; break;
        case 't': out = '\t'; break;
        case 's': out = ' '; break;
        default: known = false;
      }
      // A known pair consumes both characters. For "\q", known is false, so the backslash and then
      // the q are copied in turn.
      if (known) {
        r += out;
        ++i;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

bool ParseInt(const std::string& raw, int32_t& out) {
  std::string t = Trim(raw);
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  int32_t v = 0;
  // Base 10 accepts a leading '-' but no '+' and no hex. The whole trimmed text must be consumed,
  // so "12abc" fails, and so does "99999999999", which is out of range; the caller's default then
  // applies.
  auto [p, ec] = std::from_chars(b, e, v, 10);
  if (ec != std::errc() || p != e) return false;
  out = v;
  return true;
}

bool ParseDouble(const std::string& raw, double& out) {
  std::string t = Trim(raw);
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  double v = 0;
  // The general format takes both fixed and exponent forms, as well as "inf" and "nan", so every
  // text WriteFloat stores parses back.
  auto [p, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ec != std::errc() || p != e) return false;
  out = v;
  return true;
}

}  // namespace

TSettingsStore::TSettingsStore() : TSettingsStore(DefaultPath()) {}

TSettingsStore::TSettingsStore(std::string path) : path_(std::move(path)) { Load(); }

std::string TSettingsStore::DefaultPath() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // When neither variable helps, the base becomes "/.config".
    base = fs::path(home && *home ? home : "/") / ".config";
  }
  return (base / "TOBRI PROJECT" / "PELU.ini").string();
}

void TSettingsStore::Reload() {
  // Both containers are cleared because Parse merges into what is already there; without this,
  // values deleted from the file would survive.
  sections_.clear();
  sectionIndex_.clear();
  Load();
}

void TSettingsStore::Load() {
  // Any trouble reading means "no settings": the caller's defaults apply. Non-blocking, so that a
  // pipe in place of the file cannot hang the start-up; it is refused below as not a regular file.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A missing or unopenable file is not an error; the store simply gets nothing from it.
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // EINTR is retried. Any other error, such as EAGAIN from O_NONBLOCK, abandons the load, so
    // Parse never sees a partial file.
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // The fstat size may be stale if the file grows while it is read, so the running total is
    // checked as well.
    if (text.size() > kMaxFileSize) {
      ::close(fd);
      return;
    }
  }
  ::close(fd);
  Parse(text);
}

void TSettingsStore::Parse(const std::string& text) {
  size_t pos = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  Section* current = nullptr;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // For a last line with no LF, pos becomes size() + 1, which also ends the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && IsBlank(line[lead])) ++lead;
    line.erase(0, lead);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // A broken header drops the values under it rather than filing them in the previous section.
      size_t close = line.find(']');
      // Text after the first ']' is ignored, so "[Main] ; note" names "Main". "[]" and a header
      // without ']' give an empty name, which SectionNameOk rejects.
      std::string name = close == std::string::npos ? std::string() : Trim(line.substr(1, close - 1));
      current = nullptr;
      if (SectionNameOk(name)) {
        // A repeated header, in any ASCII case, reopens the earlier section, so "[A]" and a later
        // "[a]" gather into one section that keeps the spelling "A".
        current = FindSection(name);
        if (!current) {
          sectionIndex_[Fold(name)] = sections_.size();
          sections_.push_back(Section{name, {}, {}});
          current = &sections_.back();
        }
      }
      continue;
    }
    size_t eq = line.find('=');
    // Lines without '=' are skipped, and so are values before the first valid header or under a
    // rejected one.
    if (eq == std::string::npos || !current) continue;
    std::string name = Trim(line.substr(0, eq));
    if (!ValueNameOk(name)) continue;
    // The value's own blanks are trimmed here; a space that must survive was stored as \s.
    std::string raw = Trim(line.substr(eq + 1));
    std::string key = Fold(name);
    auto it = current->index.find(key);
    if (it != current->index.end()) {
      // A repeated name keeps its first spelling and position and takes the value given last.
      current->values[it->second].second = std::move(raw);
    } else {
      current->index[key] = current->values.size();
      current->values.emplace_back(std::move(name), std::move(raw));
    }
  }
}

// Writes one empty line between sections. Values are written raw, as Write* already formatted or
// escaped them. An empty section still writes its header.
std::string TSettingsStore::Serialize() const {
  std::string out;
  bool first = true;
  for (const Section& s : sections_) {
    if (!first) out += '\n';
    first = false;
    out += '[';
    out += s.name;
    out += "]\n";
    for (const auto& [name, raw] : s.values) {
      out += name;
      out += '=';
      out += raw;
      out += '\n';
    }
  }
  return out;
}

TSettingsStore::Section* TSettingsStore::FindSection(const std::string& section) {
  auto it = sectionIndex_.find(Fold(section));
  // The pointer stays valid only until sections_ changes size or order.
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const TSettingsStore::Section* TSettingsStore::FindSection(const std::string& section) const {
  auto it = sectionIndex_.find(Fold(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const std::string* TSettingsStore::Find(const std::string& section, const std::string& name) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  auto it = s->index.find(Fold(name));
  return it == s->index.end() ? nullptr : &s->values[it->second].second;
}

void TSettingsStore::Store(const std::string& section, const std::string& name, std::string raw) {
  // Names are checked only when writing. Parse never stores an invalid name, so a read under one
  // finds nothing and returns the default.
  if (!SectionNameOk(section)) throw EInvalidOperation("Invalid settings section name \"" + section + "\"");
  if (!ValueNameOk(name)) throw EInvalidOperation("Invalid settings value name \"" + name + "\"");
  Section* s = FindSection(section);
  if (!s) {
    sectionIndex_[Fold(section)] = sections_.size();
    sections_.push_back(Section{section, {}, {}});
    s = &sections_.back();
  }
  std::string key = Fold(name);
  auto it = s->index.find(key);
  if (it != s->index.end()) {
    s->values[it->second].second = std::move(raw);
  } else {
    s->index[key] = s->values.size();
    // The name is stored as given, so its first spelling is the one written to the file.
    s->values.emplace_back(name, std::move(raw));
  }
}

int32_t TSettingsStore::ReadInteger(const std::string& section, const std::string& name,
                                    int32_t def) const {
  const std::string* raw = Find(section, name);
  int32_t v = 0;
  // A value that is present but does not parse, such as "yes", gives def just as a missing one
  // does.
  return raw && ParseInt(*raw, v) ? v : def;
}

void TSettingsStore::WriteInteger(const std::string& section, const std::string& name, int32_t value) {
  Store(section, name, std::to_string(value));
}

bool TSettingsStore::ReadBool(const std::string& section, const std::string& name, bool def) const {
  // With def true, a missing value reads as 1 and so as true; "2" and "-1" also read as true.
  return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void TSettingsStore::WriteBool(const std::string& section, const std::string& name, bool value) {
  Store(section, name, value ? "1" : "0");
}

double TSettingsStore::ReadFloat(const std::string& section, const std::string& name,
                                 double def) const {
  const std::string* raw = Find(section, name);
  double v = 0;
  return raw && ParseDouble(*raw, v) ? v : def;
}

void TSettingsStore::WriteFloat(const std::string& section, const std::string& name, double value) {
  // Shortest text that reads back to the same bits; never depends on the C locale.
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // Infinities come out as "inf" or "-inf" and NaN as "nan", texts that ParseDouble accepts.
  Store(section, name, ec == std::errc() ? std::string(buf, p) : std::string("nan"));
}

std::string TSettingsStore::ReadString(const std::string& section, const std::string& name,
                                       const std::string& def) const {
  const std::string* raw = Find(section, name);
  // Every read unescapes, so a hand-written value changes only where it holds a backslash before
  // one of \, n, r, 0, t or s.
  return raw ? Unescape(*raw) : def;
}

void TSettingsStore::WriteString(const std::string& section, const std::string& name,
                                 const std::string& value) {
  Store(section, name, Escape(value));
}

bool TSettingsStore::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

bool TSettingsStore::ValueExists(const std::string& section, const std::string& name) const {
  return Find(section, name) != nullptr;
}

std::vector<std::string> TSettingsStore::ReadSections() const {
  std::vector<std::string> r;
  for (const Section& s : sections_) r.push_back(s.name);
  return r;
}

std::vector<std::string> TSettingsStore::ReadSection(const std::string& section) const {
  std::vector<std::string> r;
  if (const Section* s = FindSection(section)) {
    for (const auto& v : s->values) r.push_back(v.first);
  }
  return r;
}

void TSettingsStore::DeleteKey(const std::string& section, const std::string& name) {
  Section* s = FindSection(section);
  if (!s) return;
  auto it = s->index.find(Fold(name));
  if (it == s->index.end()) return;
  // Erasing shifts later positions down, so the index is rebuilt from the vector. With a, b, c,
  // deleting b moves c from 2 to 1.
  s->values.erase(s->values.begin() + static_cast<std::ptrdiff_t>(it->second));
  s->index.clear();
  for (size_t i = 0; i < s->values.size(); ++i) s->index[Fold(s->values[i].first)] = i;
}

void TSettingsStore::EraseSection(const std::string& section) {
  auto it = sectionIndex_.find(Fold(section));
  if (it == sectionIndex_.end()) return;
  // Later sections move down one place, so sectionIndex_ is rebuilt just as DeleteKey rebuilds a
  // section's index.
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) sectionIndex_[Fold(sections_[i].name)] = i;
}

bool TSettingsStore::UpdateFile() {
  lastError_.clear();
  auto fail = [this](const std::string& why) {
    lastError_ = "Cannot write settings file \"" + path_ + "\". " + why;
    return false;
  };

  // A file the next start would not read is not written: the old one stays.
  const std::string text = Serialize();
  // Text that Load would refuse is never written, so the previous file keeps working.
  if (text.size() > kMaxFileSize)
    return fail("The settings take " + std::to_string(text.size()) + " bytes; at most " +
                std::to_string(kMaxFileSize) + " are read.");

  std::error_code ec;
  fs::path dir = fs::path(path_).parent_path();
  if (dir.empty()) dir = ".";
  // The error from create_directories is ignored; only is_directory decides whether the folder can
  // hold the file.
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return fail("The folder cannot be created.");
  // The one safe-save path: links, owner, group and mode are kept; a new file is the user's alone.
  try {
    // 0600 applies only when the file does not exist yet, and the umask still applies to it.
    TSafeFileWriter file(path_, 0600);
    file.Write(text);
    file.Commit();
  } catch (const EStreamError& e) {
    // The writer's text names the file; ours names it as the settings file.
    const std::string& message = e.Message();
    // Keeps the reason after the writer's closing quote: "Cannot write file "<path>". No space
    // left on device" gives "No space left on device".
    const size_t reason = message.rfind("\". ");
    return fail(reason == std::string::npos ? message : message.substr(reason + 3));
  }
  return true;
}
