#pragma once
// The temporary files of safe saves: their names and the removal of those a save left behind
// when its process ended before the rename.
#include <string>

// The start of every temporary file name of `target` (the folder included): "<folder>/.<name>.";
// a save's own temporary continues with its process id, a dot and six random characters.
std::string TemporaryPrefix(const std::string& target);

// Removes the temporary files of `target` whose writer has ended: those of a process that is gone
// (or whose process id now belongs to a process started after the file was last written), and
// those without a process id in their name that are older than this process. A temporary file
// that a live process is writing stays.
void RemoveStaleTemporaries(const std::string& target);
