/*
 * Lists a directory's entries and tests paths and open files for being directories or writable
 * folders, using POSIX calls. dirRead classifies each entry by calling isDirectory on its joined
 * path, so an entry that stat cannot reach is listed as not a directory.
 */
#include "platformDir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tulim {

bool dirRead(const std::string& dir, std::vector<dirEntry>& entries) {
  entries.clear();
  DIR* handle = opendir(dir.c_str());
  if (!handle) return false;
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir;
    // A separator is added only when dir does not already end in one. With an empty dir the bare
    // name is stat'ed, relative to the current directory.
    if (!path.empty() && path.back() != PATH_SEPARATOR) path += PATH_SEPARATOR;
    path += name;
    entries.push_back(dirEntry{name, isDirectory(path.c_str())});
  }
  closedir(handle);
  std::sort(entries.begin(), entries.end(),
            [](const dirEntry& a, const dirEntry& b) { return a.name < b.name; });
  return true;
}

bool isDirectory(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool isDirectory(FILE* file) {
  struct stat info;
  return file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

dirWriteAccess dirWriteAccessOf(const std::string& dir) {
  struct stat info;
  if (stat(dir.c_str(), &info) != 0) return DIR_UNREACHABLE;
  if (!S_ISDIR(info.st_mode)) return DIR_NOT_A_DIR;
  // Making and removing an entry needs search permission as well as write permission.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return DIR_NOT_WRITABLE;
  return DIR_WRITABLE;
}

}  // namespace tulim
