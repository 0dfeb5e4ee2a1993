/*
 * Implements the path and text helpers with "/" as the only delimiter, working on string positions
 * alone, except that ExpandFileName asks the system for the current folder and the existence
 * checks and deletion call stat and unlink. The extension helpers share ExtensionDot, the folder
 * helpers search for the last delimiter, and ExpandFileName resolves "." and ".." purely by name.
 * The case helpers and CompareText fold ASCII letters only, and SameText is CompareText returning
 * 0.
 */
#include "platform/rtl/FileNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Index of the dot that starts the extension of the last name, or npos.
size_t ExtensionDot(const std::string& fileName) {
  // Searching for both characters at once means a dot counts only when no "/" follows it:
  // "pic.tga" gives 3, while "a.b/c" gives npos, so a dot in a folder name is never an extension.
  const size_t i = fileName.find_last_of("./");
  return (i != std::string::npos && fileName[i] == '.') ? i : std::string::npos;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles until the path
  // fits; any other failure falls back to the root.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string ExtractFileExt(const std::string& fileName) {
  const size_t dot = ExtensionDot(fileName);
  return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension) {
  const size_t dot = ExtensionDot(fileName);
  return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + extension;
}

std::string ExtractFileName(const std::string& fileName) {
  const size_t i = fileName.rfind(PathDelim);
  return i == std::string::npos ? fileName : fileName.substr(i + 1);
}

std::string ExtractFilePath(const std::string& fileName) {
  const size_t i = fileName.rfind(PathDelim);
  return i == std::string::npos ? std::string() : fileName.substr(0, i + 1);
}

std::string ExtractFileDir(const std::string& fileName) {
  size_t i = fileName.rfind(PathDelim);
  if (i == std::string::npos) return {};
  // Keep the delimiter when it is the root or one of a run of delimiters.
  if (i > 0 && fileName[i - 1] != PathDelim) return fileName.substr(0, i);
  // Worked cases: "/x" has its delimiter at 0 and gives "/", and "a//b" gives "a//"; "/a/b" took
  // the branch above and gave "/a".
  return fileName.substr(0, i + 1);
}

std::string ExpandFileName(const std::string& fileName) {
  if (fileName.empty()) return {};
  // A relative name is joined to the current folder, so the rest of the function only ever sees an
  // absolute path.
  const std::string full = fileName[0] == PathDelim ? fileName : CurrentDirectory() + "/" + fileName;
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop runs while start <= size so that the text after the last delimiter is also taken as a
  // part; an empty part from "//" or a trailing "/" is skipped.
  while (start <= full.size()) {
    size_t end = full.find(PathDelim, start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      // ".." at the root is dropped rather than climbing above it: "/a/../../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  // Every part resolved away, as in "/" or "/a/..", leaves the root.
  if (result.empty()) return "/";
  // A trailing delimiter on the input is kept on the output: "x/" gives "<cwd>/x/".
  if (fileName.back() == PathDelim) result += PathDelim;
  return result;
}

bool FileExists(const std::string& fileName) {
  struct stat info;
  // The empty check comes first so stat never sees an empty name; stat follows links, so a link to
  // a file counts as a file.
  return !fileName.empty() && ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& directory) {
  struct stat info;
  return !directory.empty() && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& fileName) { return ::unlink(fileName.c_str()) == 0; }

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // An empty path becomes "/", while ExcludeTrailingPathDelimiter turns "/" into an empty text.
  return (!path.empty() && path.back() == PathDelim) ? path : path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  return (!path.empty() && path.back() == PathDelim) ? path.substr(0, path.size() - 1) : path;
}

std::string UpperCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = UpperAscii(c);
  return result;
}

std::string LowerCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = LowerAscii(c);
  return result;
}

int CompareText(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Casting to unsigned char makes bytes above 127 sort after all ASCII, whatever the sign of
    // char.
    const int x = static_cast<unsigned char>(UpperAscii(a[i]));
    const int y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x - y;
  }
  // With one text a prefix of the other, the shorter sorts first: "ab" against "ABC" gives -1.
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }
