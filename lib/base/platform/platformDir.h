// Directory listing, in place of the first/next file search of the original platform, and
// whether a name or an open file is a directory and a folder takes new files. Used by
// dirFileList, the file readers and the task's result files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tulim {

struct dirEntry {
  std::string name;  // the entry's own name, without the directory
  bool isDir;
};

// Path separator of this platform.
constexpr char PATH_SEPARATOR = '/';

// Fills entries with the entries of dir (without "." and ".."), sorted by name as bytes
// so that listings do not depend on the file system's order. False when dir cannot be
// read as a directory.
bool dirRead(const std::string& dir, std::vector<dirEntry>& entries);

// True when path names an existing directory.
bool isDirectory(const char* path);
// True when the open file is a directory, which fopen opens for reading here.
bool isDirectory(FILE* file);

// Whether the caller may make and remove files in a folder.
enum dirWriteAccess {
  DIR_WRITABLE,
  DIR_UNREACHABLE,   // the name leads nowhere; errno tells why
  DIR_NOT_A_DIR,
  DIR_NOT_WRITABLE,  // errno tells why
};
dirWriteAccess dirWriteAccessOf(const std::string& dir);

}  // namespace tulim
