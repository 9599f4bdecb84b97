// A whole file mapped read-only into memory: its bytes are read from the system's file cache
// as they are, with no buffer to fill and no copy. For large inputs read once (model images).
// A file cut short by another process while it is mapped does not end this one: the bytes
// lost read as zeros, and the reader asks afterwards whether that happened (readChecked).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tulim {

class mappedFile {
 public:
  // openFile's fatal message when the file cannot be opened; an empty file maps nothing.
  explicit mappedFile(const std::string& path);
  ~mappedFile();
  mappedFile(const mappedFile&) = delete;
  mappedFile& operator=(const mappedFile&) = delete;

  const char* data() const { return m_data; }
  size_t size() const { return m_size; }

  // The bytes before offset are done with for now: their memory is handed back (the whole
  // pages among them, when mapped). They stay readable; a later read brings them back from the
  // file.
  void release(size_t offset) const;

  // Whether the file is shorter now than when it was mapped (what was read past its new end
  // were zeros, not its bytes).
  bool cut() const;
  // "Error: file ... was cut short while it was read" when cut.
  void checkWhole() const;

 private:
  std::string m_path;
  const char* m_data = nullptr;
  size_t m_size = 0;
  int m_fd = -1;     // kept open to tell whether the file was cut
  int m_guard = -1;  // the handler's entry for the mapping; -1 when not mapped
  std::unique_ptr<char[]> m_copy;  // the bytes, when no entry was free to map them
};

// Runs read, which reads what source (a mappedFile, or anything with checkWhole) holds; when
// the file was cut short meanwhile, that is the fault raised, in place of whatever read made
// of the zeros it found instead of the lost bytes.
template <class Source, class Read>
void readChecked(const Source& source, Read&& read) {
  try {
    read();
  } catch (...) {
    source.checkWhole();
    throw;
  }
  source.checkWhole();
}

}  // namespace tulim
