#pragma once
// File-name and 8-bit text helpers. Paths use "/" as the only delimiter; texts are bytes
// (UTF-8 or 8-bit), and case rules touch ASCII letters only.
#include <string>

constexpr char PathDelim = '/';

// The extension with its dot ("pic.tga" -> ".tga"); empty when the last name has no dot.
std::string ExtractFileExt(const std::string& fileName);
// Replaces the extension of the last name (or appends `extension` when there is none).
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
// The part after the last "/".
std::string ExtractFileName(const std::string& fileName);
// The part up to and including the last "/"; empty without one.
std::string ExtractFilePath(const std::string& fileName);
// The folder without its trailing "/", except for the root ("/x" -> "/").
std::string ExtractFileDir(const std::string& fileName);
// Absolute path from the current folder with "." and ".." resolved by name (links are not
// followed); empty stays empty.
std::string ExpandFileName(const std::string& fileName);

// True for an existing entry that is not a folder (links followed).
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& directory);
// Removes a file; false when it could not.
bool DeleteFile(const std::string& fileName);

std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);

// Case changes of ASCII letters only; every other byte is kept.
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
// Compares with ASCII letters folded to upper case: negative, 0 or positive (the difference of
// the first unequal bytes, or of the lengths).
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
