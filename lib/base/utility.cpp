/*
 * Formats messages, raises fatal errors and wraps stdio file access for the rest of the engine.
 * errorThrow writes an optional log file and then throws the text as a char* held in per-thread
 * storage. errorTrial raises a per-thread counter that turns that logging off, and
 * runPrintingReport uses it to hold back a step's output and raise the error again afterwards.
 * Writes opened through openFilePtr go through the platform's fileReplace routines:
 * closeWrittenFileChecked commits them, and the filePtr deleter abandons any that were not
 * finished. fileReadLine and textFile2string both use byteOrderMarkLength to drop a leading UTF-8
 * mark.
 */
#include "utility.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platformClock.h"
#include "platform/platformDir.h"
#include "platform/platformEnv.h"
#include "platform/platformFile.h"
#include "stringUtil.h"

namespace tulim {

// Measures first and then writes. The measuring call uses a va_copy because it consumes its
// argument list. The writing call is given size + 1 because vsnprintf always writes a terminating
// NUL, and a std::string keeps room for that NUL at text[size]. A negative result (a format error)
// and a zero result both give an empty string.
std::string strFormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  vsnprintf(&text[0], text.size() + 1, format, args);
  return text;
}

std::string strFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = strFormatV(format, args);
  va_end(args);
  return text;
}

// Strips everything through the last '/' or '\\', then everything from the first dot:
// "src/a/utility.cpp" gives "utility", and "x.tar.gz" gives "x".
std::string sourceName(const char* path) {
  std::string name = path ? path : "";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

namespace {
// Counts the errorTrial objects alive on this thread, so nested trials stay quiet until the
// outermost one ends.
thread_local int t_errorTrials = 0;
}  // namespace

errorTrial::errorTrial() { t_errorTrials++; }
errorTrial::~errorTrial() { t_errorTrials--; }

void errorThrow(const char* message) {
  // The raiser's buffer may be gone when the catcher reads the text: keep our own copy.
  static thread_local std::string s_text;
  // Takes a copy before s_text is reassigned, so a message that already points into s_text stays
  // readable.
  std::string text = message ? message : "";

  std::string dir;
  // The log is written only when no errorTrial is alive on this thread and the "temp" variable is
  // non-empty.
  if (t_errorTrials == 0) getTempDir(dir);
  if (!dir.empty()) {
    localTime t = localTimeNow();
    // The fields are zero-padded, so the names sort by time. Two errors within the same second get
    // the same name.
    std::string path = strFormat("%s/error_%04d%02d%02d_%02d%02d%02d.log", dir.c_str(), t.year,
                                 t.month, t.day, t.hour, t.minute, t.second);
    fileReplace log;
    if (fileReplaceOpen(path.c_str(), false, log)) {
      printf("\nSaved error log at %s...\n", path.c_str());
      fflush(stdout);
      fprintf(log.fp, "Error: %s\n", text.c_str());
      fileReplaceCommit(log);
    }
  }
  s_text = std::move(text);
  // Throws a non-const char* so that catch (char*) handlers match it; a const char* would not be
  // caught there.
  throw const_cast<char*>(s_text.c_str());
}

void errorThrowf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = strFormatV(format, args);
  va_end(args);
  errorThrow(text.c_str());
}

FILE* openFile(const char* name, const char* mode) {
  FILE* fp = nullptr;
  // A null name leaves this EINVAL for the message.
  int err = EINVAL;
  // fopen of a directory succeeds here and reads as empty; it is not a file.
  if (name && isDirectory(name))
    err = EISDIR;
  else if (name && !(fp = fopen(name, mode)))
    err = errno;
  if (!fp)
    errorThrowf("Cannot open file %s: %s (line %d of %s)", name ? name : "(null)", strerror(err), TULIM_HERE);
  return fp;
}

// A read file and an unfinished write both close here through fileReplaceAbandon. A finished write
// never reaches this deleter, because closeWrittenFileChecked releases the pointer first.
void fileCloser::operator()(FILE* fp) const {
  if (!fp) return;
  fileReplace file{fp, tempName, std::string()};
  fileReplaceAbandon(file);
}

filePtr openFilePtr(const std::string& name, const char* mode) {
  // Only these four exact modes use a temporary file. Modes such as "r+" or "w+" open the named
  // file directly.
  const bool write = strcmp(mode, "w") == 0 || strcmp(mode, "wb") == 0;
  const bool append = strcmp(mode, "a") == 0 || strcmp(mode, "ab") == 0;
  if (!write && !append) return filePtr(openFile(name.c_str(), mode));
  fileReplace file;
  if (!fileReplaceOpen(name.c_str(), append, file))
    errorThrowf("Cannot open file %s: %s (line %d of %s)", name.c_str(), strerror(errno), TULIM_HERE);
  return filePtr(file.fp, fileCloser{file.tempName, file.finalName});
}

bool closeWrittenFileChecked(filePtr& fp) {
  // The names are copied out of the deleter before release(). After release() the deleter neither
  // closes nor abandons the handle.
  fileReplace file{fp.get(), fp.get_deleter().tempName, fp.get_deleter().finalName};
  fp.release();
  if (!file.fp) return true;
  if (file.finalName.empty()) {
    // Opened for reading, or handed over already open: closed, with nothing to rename.
    const bool failed = ferror(file.fp) != 0;
    return fclose(file.fp) == 0 && !failed;
  }
  return fileReplaceCommit(file);
}

void closeWrittenFile(filePtr& fp, const std::string& name) {
  if (!closeWrittenFileChecked(fp))
    errorThrowf("Cannot write file %s: %s (line %d of %s)", name.c_str(), strerror(errno), TULIM_HERE);
}

size_t byteOrderMarkLength(const char* text, size_t size) {
  return size >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
                 static_cast<unsigned char>(text[2]) == 0xBF
             ? 3
             : 0;
}

bool fileReadLine(FILE* fp, std::string& line) {
  line.clear();
  bool any = false;
  long taken = 0;
  int c;
  // taken counts every byte consumed, including the '\n', so ftell can show whether the line began
  // at offset 0. For "EF BB BF 'a' '\n'", taken is 5 and ftell is 5, so the mark is dropped. If
  // ftell fails it returns -1, and the mark is kept.
  while ((c = fileReadByteUnlocked(fp)) != EOF) {
    any = true;
    ++taken;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  // Only a line that began at the very start of the file can carry the mark; the position
  // is asked for only when the line begins with its bytes.
  const size_t mark = byteOrderMarkLength(line.data(), line.size());
  if (mark > 0 && ftell(fp) == taken) line.erase(0, mark);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // True for an empty line that is only "\n"; false only when no byte was read at all.
  return any;
}

int getFileLineCount(const char* name) {
  filePtr fp(openFile(name, "r"));
  // Counts what reads into a 1000-character buffer would: pieces of at most 999
  // characters, the line end included.
  int count = 0;
  long pieceLength = 0;
  int c;
  bool pendingCr = false;
  // For a line of 1500 characters and '\n', the first 999 count once, and the remaining 501 plus
  // the '\n' count once more: 2 in all. In "\r\n" the '\r' is not counted, as a text-mode read
  // would drop it.
  while ((c = getc(fp.get())) != EOF) {
    if (pendingCr && c != '\n') {
      // A lone '\r' inside a line is an ordinary character.
      if (++pieceLength == 999) {
        ++count;
        pieceLength = 0;
      }
    }
    pendingCr = false;
    if (c == '\r') {
      pendingCr = true;
      continue;
    }
    ++pieceLength;
    if (c == '\n' || pieceLength == 999) {
      ++count;
      pieceLength = 0;
    }
  }
  // A '\r' right before the end of the file is no line end but the line's last character.
  if (pendingCr) ++pieceLength;
  if (pieceLength > 0) ++count;
  return count;
}

bool fileExist(const char* name) {
  if (!name || isDirectory(name)) return false;
  FILE* fp = fopen(name, "r");
  if (!fp) return false;
  fclose(fp);
  return true;
}

const char* getFileExt(const char* path) {
  const char* dot = strrchr(path, '.');
  // With no dot, this points at the terminating NUL: an empty string, never null.
  return dot ? dot + 1 : path + strlen(path);
}

std::string getFileExt(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

void getTempDir(std::string& dir) { dir = envGet("temp"); }

long getFileSize(const char* name) {
  filePtr fp(openFile(name, "r"));
  fseek(fp.get(), 0, SEEK_END);
  return ftell(fp.get());
}

// The position is restored, so a caller can ask for the size mid-read.
long getOpenFileSize(FILE* fp) {
  long position = ftell(fp);
  fseek(fp, 0, SEEK_END);
  long size = ftell(fp);
  fseek(fp, position, SEEK_SET);
  return size;
}

char* file2buffer(const char* name, long* size) {
  filePtr fp(openFile(name, "rb"));
  long n = getOpenFileSize(fp.get());
  // A failed ftell (-1) is read as an empty file.
  if (n < 0) n = 0;
  // One byte more than the file holds, for the NUL that lets callers use the buffer as a C string.
  char* buffer = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!buffer) errorThrowf("Cannot allocate %ld bytes for file %s (line %d of %s)", n, name, TULIM_HERE);
  size_t got = fread(buffer, 1, static_cast<size_t>(n), fp.get());
  if (got != static_cast<size_t>(n)) {
    // The buffer is freed before the throw, because nothing else holds it.
    free(buffer);
    errorThrowf("Cannot read file %s (line %d of %s)", name, TULIM_HERE);
  }
  buffer[n] = '\0';
  if (size) *size = n;
  return buffer;
}

void file2string(const char* name, std::string& content) {
  long size = 0;
  char* buffer = file2buffer(name, &size);
  content.assign(buffer, static_cast<size_t>(size));
  free(buffer);
}

void textFile2string(const char* name, std::string& content) {
  file2string(name, content);
  content.erase(0, byteOrderMarkLength(content.data(), content.size()));
}

void buffer2file(const char* name, const void* buffer, long size) {
  filePtr fp = openFilePtr(name ? name : "", "wb");
  // A size of zero or less leaves an empty file. A failed fwrite is not tested here, but it sets
  // the stream's error, which closeWrittenFile reports.
  if (size > 0) fwrite(buffer, 1, static_cast<size_t>(size), fp.get());
  closeWrittenFile(fp, name ? name : "");
}

void fileLineRead(const char* name, int n, std::string& line) {
  filePtr fp(openFile(name, "r"));
  std::string next;
  // With fewer than n lines, line keeps the last one read. When no line is read, line is left
  // unchanged.
  for (int i = 0; i < n && fileReadLine(fp.get(), next); ++i) line = next;
}

void dirFileList(std::vector<std::string>& list, const std::string& dir, const std::string& ext) {
  std::vector<dirEntry> entries;
  if (!dirRead(dir, entries)) {
    printf("No *.%s files in current directory!\n", ext.c_str());
    return;
  }
  // An ext beginning with '*' leaves the suffix "." and matches every entry. Any other ext matches
  // anywhere in the name, so "a.txt.bak" matches "txt".
  const std::string suffix = (!ext.empty() && ext[0] == '*') ? std::string(".") : "." + ext;
  std::string prefix = dir;
  if (prefix.empty() || prefix.back() != PATH_SEPARATOR) prefix += PATH_SEPARATOR;
  for (const dirEntry& entry : entries) {
    std::string lower = entry.name;
    strToLower(lower);
    if (entry.isDir && lower[0] != '.') {
      dirFileList(list, prefix + entry.name, ext);
    } else if (lower.find(suffix) != std::string::npos || suffix == ".") {
      list.push_back(prefix + entry.name);
    }
  }
}

void runPrintingReport(const std::function<void(std::string& report)>& step) {
  std::string report, fault;
  bool failed = false;
  try {
    // The trial is scoped inside the try, so it has ended before the later errorThrow, which then
    // logs and announces.
    const errorTrial quiet;
    step(report);
  } catch (char* message) {
    // The text is copied because message points into errorThrow's per-thread buffer, which the
    // second errorThrow reassigns.
    fault = message;
    failed = true;
  } catch (...) {
    // Nothing of it was announced where it was thrown.
    fwrite(report.data(), 1, report.size(), stdout);
    throw;
  }
  fwrite(report.data(), 1, report.size(), stdout);
  if (failed) errorThrow(fault.c_str());
}

}  // namespace tulim
