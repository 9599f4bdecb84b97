/*
 * Builds and reads little-endian images. The put* methods append to m_bytes. The get* methods and
 * take read at m_pos, from the mapped file when there is one and from the held bytes otherwise.
 * Each read first checks through need that enough bytes remain, and raises an error naming the
 * image if they do not. fromFile maps the file instead of copying it, so m_bytes stays empty and
 * the size comes from the mapping.
 */
#include "binaryImage.h"

#include <cstring>

#include "platform/byteOrder.h"
#include "utility.h"

namespace tulim {

binaryImage::binaryImage(const std::string& name) : m_name(name), m_pos(0) {}

binaryImage::binaryImage(const std::string& name, const void* data, size_t size)
    : m_name(name), m_bytes(static_cast<const char*>(data), size), m_pos(0) {}

binaryImage binaryImage::fromFile(const std::string& path) {
  binaryImage image(path);
  image.m_mapped = std::make_shared<const mappedFile>(path);
  return image;
}

// The value is stored as its two's-complement bits; getInt32 turns them back with memcpy rather
// than a signed cast.
void binaryImage::putInt32(int32_t value) { appendLittleEndian32(m_bytes, static_cast<uint32_t>(value)); }

void binaryImage::putFloat(float value) { appendLittleEndianFloat(m_bytes, value); }

void binaryImage::putBytes(const void* data, size_t size) {
  m_bytes.append(static_cast<const char*>(data), size);
}

// Writes only m_bytes, never the mapped data.
void binaryImage::save(const std::string& path) const {
  buffer2file(path.c_str(), m_bytes.data(), static_cast<long>(m_bytes.size()));
}

// need is called only when fewer than 4 bytes are left; it then raises, so the read below always
// has 4 bytes.
int32_t binaryImage::getInt32() {
  if (bytesLeft() < 4) need(1, 4, "int32");
  uint32_t u = readLittleEndian32(reinterpret_cast<const uint8_t*>(data() + m_pos));
  m_pos += 4;
  int32_t value;
  memcpy(&value, &u, 4);
  return value;
}

float binaryImage::getFloat() {
  if (bytesLeft() < 4) need(1, 4, "float");
  float value = readLittleEndianFloat(reinterpret_cast<const uint8_t*>(data() + m_pos));
  m_pos += 4;
  return value;
}

void binaryImage::getBytes(void* out, size_t size) {
  need(1, static_cast<int64_t>(size), "bytes");
  memcpy(out, data() + m_pos, size);
  m_pos += size;
}

// The pointer points into data() itself. m_pos moves by count * itemSize, which need has already
// bounded by bytesLeft, so the product cannot overflow.
const uint8_t* binaryImage::take(int64_t count, int64_t itemSize, const char* what) {
  need(count, itemSize, what);
  const uint8_t* at = reinterpret_cast<const uint8_t*>(data()) + m_pos;
  m_pos += static_cast<size_t>(count * itemSize);
  return at;
}

// Example: with 10 bytes left and itemSize 4, count 2 passes (10 / 4 = 2) and count 3 raises. With
// itemSize 0, any nonnegative count passes.
void binaryImage::need(int64_t count, int64_t itemSize, const char* what) const {
  // Both factors come from the image; compare without forming a product that may overflow.
  if (count < 0 || itemSize < 0 ||
      (itemSize > 0 && count > static_cast<int64_t>(bytesLeft()) / itemSize))
    errorThrowf("Error: truncated image \"%s\": %lld %s of %lld bytes at offset %zu, %zu bytes left (line %d of %s)",
                m_name.c_str(), static_cast<long long>(count), what, static_cast<long long>(itemSize), m_pos,
                bytesLeft(), TULIM_HERE);
}

void binaryImage::expectEnd() const {
  if (bytesLeft() != 0)
    errorThrowf("Error: image \"%s\" has %zu bytes after its end at offset %zu (line %d of %s)", m_name.c_str(),
                bytesLeft(), m_pos, TULIM_HERE);
}

// An image held in memory has nothing to check.
void binaryImage::checkWhole() const {
  if (m_mapped) m_mapped->checkWhole();
}

}  // namespace tulim
