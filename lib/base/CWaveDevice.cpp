/*
 * Holds one block of audio bytes (m_data, m_dataSize) in a format (m_format) and moves it between
 * integer sample arrays, RIFF wave or raw files, and the wave-in and wave-out devices. setFormat
 * and reset stop any device and discard the data. A recording fills m_inBuffer through m_inHeader
 * and is copied into m_data only when it stops, while play copies m_data into m_outBuffer. The end
 * of a recording or of playback is found only by polling the byte position in update*, is* or the
 * next record/play call. Methods return false on failure and leave a text in m_lastError through
 * setError.
 */
#include "CWaveDevice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/byteOrder.h"
#include "platform/platformDir.h"
#include "platform/riffFile.h"
#include "utility.h"

namespace tulim {

namespace {

// RIFF four-character codes for the WAVE form type and its fmt and data chunks.
const uint32_t ID_WAVE = riffFourCC("WAVE");
const uint32_t ID_FMT = riffFourCC("fmt ");
const uint32_t ID_DATA = riffFourCC("data");
// bytePosition returns this value on failure; callers compare against it before using a position.
const uint32_t POSITION_FAILED = 0xFFFFFFFFu;
// Device error texts are kept to what a 512-character buffer with its NUL holds.
const size_t MAX_ERROR_TEXT = 511;

// A fresh header over the whole buffer, which must stay as it is while the header is in use.
void headerOver(waveHeader& header, std::vector<char>& buffer) {
  // Zeroing the whole header clears the flags and counts left from any earlier use before it is
  // pointed at the new buffer.
  header = waveHeader{};
  header.data = buffer.data();
  header.bufferLength = static_cast<uint32_t>(buffer.size());
}

// Entry e is 132·(2^e − 1): the bias that muLawCompress adds, carried through exponent e, minus
// the bias again.
const int MU_LAW_BIAS[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};

// Codes are stored inverted; after inversion, bit 7 is the sign, bits 4–6 the exponent and bits
// 0–3 the mantissa. For example, code 0x00 becomes u = 0xFF, which decodes to -(15<<10 + 16764) =
// -32124.
int muLawExpand(unsigned char code) {
  unsigned u = ~code & 0xFFu;
  unsigned exponent = (u >> 4) & 7;
  int magnitude = static_cast<int>((u & 15) << (exponent + 3)) + MU_LAW_BIAS[exponent];
  return (u & 0x80) ? -magnitude : magnitude;
}

// For 16-bit input, bit 15 of the sample becomes the sign bit. The magnitude is clipped at 32635
// so that adding 132 stays within 15 bits. The exponent is the position of the top set bit of
// x>>7. For example, 1000 gives x = 1132, exponent 3, mantissa 1 and code 0xCE, which muLawExpand
// returns as 988.
unsigned char muLawCompress(int sample) {
  unsigned sign = (static_cast<unsigned>(sample) >> 8) & 0x80;
  if (sign) sample = -sample;
  if (sample > 32635) sample = 32635;
  int x = sample + 132;
  int top = (x >> 7) & 0xFF;
  unsigned exponent = 0;
  while (top > 1) {
    top >>= 1;
    ++exponent;
  }
  unsigned mantissa = (static_cast<unsigned>(x) >> (exponent + 3)) & 15;
  return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa) & 0xFF);
}

// Truncation toward zero that saturates instead of overflowing.
int truncToInt(double x) {
  // NaN maps to 0.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

int64_t clampTo(int64_t v, int64_t low, int64_t high) { return std::min(std::max(v, low), high); }

}  // namespace

// Rounds half away from zero with saturation; for example, 2.5 gives 3 and -2.5 gives -3.
int roundToInt(double x) { return x > 0 ? truncToInt(x + 0.5) : truncToInt(x - 0.5); }

// Each value holds a code whose low 8 bits are taken after truncation. With base 0, last counts
// the values (indices 0 to last-1); otherwise indices base through last are decoded inclusive, so
// base 1 and last 4 decode values[1] to values[4].
void muLawDecodeFloat(float* values, int last, int base) {
  if (!values) return;
  int first = base == 0 ? 0 : base;
  int end = base == 0 ? last - 1 : last;
  for (int i = first; i <= end; ++i) {
    unsigned char code = static_cast<unsigned char>(static_cast<unsigned>(truncToInt(values[i])) & 0xFF);
    values[i] = static_cast<float>(muLawExpand(code));
  }
}

// ---- Construction and format ----------------------------------------------------------------

CWaveDevice::CWaveDevice(uint16_t channels, uint32_t rate, uint16_t bits) {
  // Delegates to setFormat, so a new object always starts out as PCM in the given format.
  setFormat(channels, rate, bits);
}

// Stops and closes any device; a failure here is ignored.
CWaveDevice::~CWaveDevice() { reset(); }

// Refuses a change while reset fails, so a device still running keeps its format. For example, 2
// channels of 16 bits give a blockAlign of 4, which at 16000 Hz makes 64000 bytes a second.
bool CWaveDevice::setFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  if (!reset()) return false;
  m_format.formatTag = WAVE_FORMAT_PCM;
  m_format.channels = channels;
  m_format.samplesPerSec = rate;
  m_format.bitsPerSample = bits;
  m_format.blockAlign = static_cast<uint16_t>(uint32_t{channels} * bits / 8);
  m_format.avgBytesPerSec = static_cast<uint32_t>(uint64_t{m_format.blockAlign} * rate);
  m_format.extraSize = 0;
  return true;
}

// Only compares the stored format; a mismatch leaves the format as it is and records
// ERR_FORMAT_MISMATCH.
bool CWaveDevice::checkFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  if (m_format.formatTag == WAVE_FORMAT_PCM && m_format.channels == channels &&
      m_format.samplesPerSec == rate && m_format.bitsPerSample == bits)
    return true;
  setError(ERR_FORMAT_MISMATCH, OWN_ERROR);
  return false;
}

// Stops the recording, then playback, then closes input and output. It returns at the first
// failure, leaving the later steps and the data untouched. Swapping with empty vectors frees their
// memory rather than only clearing it, and the headers stop pointing into the freed buffers.
bool CWaveDevice::reset() {
  if (m_recording && !stopRecording()) return false;
  if (m_playing && !stopPlaying()) return false;
  if (m_inputOpen && !closeInput()) return false;
  if (m_outputOpen && !closeOutput()) return false;
  std::vector<unsigned char>().swap(m_data);
  m_dataSize = 0;
  std::vector<char>().swap(m_inBuffer);
  std::vector<char>().swap(m_outBuffer);
  for (waveHeader* header : {&m_inHeader, &m_outHeader}) {
    header->data = nullptr;
    header->bufferLength = 0;
    header->bytesRecorded = 0;
    header->flags = 0;
    header->loops = 0;
  }
  return true;
}

int CWaveDevice::sampleCount() const {
  // Counts samples over all channels together; formats of fewer than 8 bits give 0.
  int bytesPerSample = m_format.bitsPerSample / 8;
  return bytesPerSample > 0 ? m_dataSize / bytesPerSample : 0;
}

// ---- Data -----------------------------------------------------------------------------------

int CWaveDevice::getSamples(int* out, int n) const {
  // 8-bit data comes back unsigned (0 to 255) and 16-bit data as signed little-endian values. Any
  // other size returns 0 samples, even though bytes are present.
  int m = std::min(sampleCount(), n);
  if (m <= 0 || !out) return 0;
  if (m_format.bitsPerSample == 8) {
    for (int i = 0; i < m; ++i) out[i] = m_data[i];
  } else if (m_format.bitsPerSample == 16) {
    for (int i = 0; i < m; ++i) out[i] = static_cast<int16_t>(readLittleEndian16(&m_data[2 * static_cast<size_t>(i)]));
  } else {
    return 0;
  }
  return m;
}

void CWaveDevice::setSamples(const int* samples, int n) {
  // Old data is dropped first, so empty input or failing input leaves no data behind.
  std::vector<unsigned char>().swap(m_data);
  m_dataSize = 0;
  if (n <= 0 || !samples) return;
  // Bytes needed in the current format; for example, 1000 samples of 16 bits need 2000. Sizes
  // other than 8 or 16 bits are zero-filled to this size and not converted.
  int64_t size = int64_t{m_format.bitsPerSample} * n / 8;
  if (size > INT32_MAX) {
    setError(ERR_UNSPECIFIED, OWN_ERROR);
    return;
  }
  m_data.assign(static_cast<size_t>(size), 0);
  m_dataSize = static_cast<int32_t>(size);
  const int bits = m_format.bitsPerSample;
  if (bits != 8 && bits != 16) return;

  // Minimum, maximum and rounded mean decide whether the samples only need shifting or must be
  // scaled to fit.
  int64_t max = samples[0], min = samples[0], sum = 0;
  for (int i = 0; i < n; ++i) {
    max = std::max<int64_t>(max, samples[i]);
    min = std::min<int64_t>(min, samples[i]);
    sum += samples[i];
  }
  const int64_t mean = roundToInt(static_cast<double>(sum) / n);
  const int64_t range = max - min, up = max - mean, down = mean - min;
  const int64_t dev = std::max(up, down);

  if (bits == 8) {
    // If the spread fits in 256, the values are shifted without scaling. Values already in 0 to
    // 255 stay as they are. Otherwise the maximum is pinned at 255, or the mean centred at 128, or
    // the minimum set to 0. For example, -10 to 20 with mean 5 gives offset -123, so the values
    // map to 113 to 143.
    if (range < 256) {
      int64_t offset;
      if (max < 256 && min >= 0) offset = 0;
      else if (up >= 128) offset = max - 255;
      else if (down <= 128) offset = mean - 128;
      else offset = min;
      for (int i = 0; i < n; ++i) m_data[i] = static_cast<unsigned char>(samples[i] - offset);
    } else {
      // Here the spread is at least 256, so dev is at least 128 and the division is defined. The
      // larger deviation from the mean maps to 127 either side of 128; for example, -1000 to 1000
      // maps to 1 to 255.
      const double scale = 127.0 / static_cast<double>(dev);
      for (int i = 0; i < n; ++i) {
        int64_t v = int64_t{roundToInt(static_cast<double>(samples[i] - mean) * scale)} + 128;
        m_data[i] = static_cast<unsigned char>(clampTo(v, 0, 255));
      }
    }
    return;
  }

  // Writes the low 16 bits as a little-endian signed sample.
  auto store = [this](int i, int64_t v) {
    writeLittleEndian16(&m_data[2 * static_cast<size_t>(i)], static_cast<uint16_t>(static_cast<int16_t>(v)));
  };
  // The same choice as for 8 bits, around 0. For example, 0 to 40000 with mean 20000 is too high
  // to keep, its up and down are both 20000, so the offset is the mean and the values map to
  // -20000 to 20000.
  if (range < 65536) {
    int64_t offset;
    if (max < 32768 && min >= -32768) offset = 0;
    else if (up >= 32768) offset = max - 32767;
    else if (down <= 32768) offset = mean;
    else offset = min + 32768;
    for (int i = 0; i < n; ++i) store(i, samples[i] - offset);
  } else {
    // Here the spread is at least 65536, so dev is at least 32768. The larger deviation maps to
    // ±32767, and rounding is clamped into the int16 range.
    const double scale = 32767.0 / static_cast<double>(dev);
    for (int i = 0; i < n; ++i)
      store(i, clampTo(roundToInt(static_cast<double>(samples[i] - mean) * scale), -32768, 32767));
  }
}

int CWaveDevice::getBytes(void* out, int n) const {
  // Copies at most n bytes and returns the number copied.
  int m = std::min(m_dataSize, n);
  if (m <= 0 || !out) return 0;
  memcpy(out, m_data.data(), static_cast<size_t>(m));
  return m;
}

// Takes the bytes as they are; m_format is not changed, so sampleCount and getSamples read them in
// the current format.
void CWaveDevice::setBytes(const void* bytes, int n) {
  if (n <= 0 || !bytes) {
    std::vector<unsigned char>().swap(m_data);
    m_dataSize = 0;
    return;
  }
  const unsigned char* begin = static_cast<const unsigned char*>(bytes);
  m_data.assign(begin, begin + n);
  m_dataSize = n;
}

// ---- Files ----------------------------------------------------------------------------------

bool CWaveDevice::readWave(const char* name) {
  riffFile file;
  if (!file.open(name, riffFile::READ)) {
    setError(ERR_FILE_OPEN, OWN_ERROR);
    return false;
  }
  auto fail = [&](unsigned code) {
    file.abandon();
    setError(code, OWN_ERROR);
    return false;
  };

  // Finds the RIFF form of type WAVE, then searches for the fmt chunk inside it.
  riffChunk riff;
  riff.fccType = ID_WAVE;
  if (file.descend(riff, nullptr, RIFF_FIND_RIFF) != RIFF_OK) return fail(ERR_FILE_CHUNK_READ);
  riffChunk fmt;
  fmt.ckid = ID_FMT;
  if (file.descend(fmt, &riff, RIFF_FIND_CHUNK) != RIFF_OK) return fail(ERR_FILE_CHUNK_READ);
  unsigned char record[WAVE_FORMAT_SIZE];
  // At most WAVE_FORMAT_SIZE bytes of fmt are read; ascend moves past any remainder. m_format is
  // replaced here, before the data chunk is checked, so a later failure leaves the new format with
  // the old data.
  const int64_t formatBytes = std::min<int64_t>(fmt.cksize, WAVE_FORMAT_SIZE);
  if (file.read(record, formatBytes) != formatBytes) return fail(ERR_FILE_CHUNK_READ);
  waveFormatDecode(m_format, record, static_cast<size_t>(formatBytes));
  if (file.ascend(fmt) != RIFF_OK) return fail(ERR_FILE_CHUNK_READ);

  riffChunk data;
  data.ckid = ID_DATA;
  if (file.descend(data, &riff, RIFF_FIND_CHUNK) != RIFF_OK) return fail(ERR_FILE_CHUNK_READ);
  // A streamed or cut file declares more data than it holds: refuse before allocating.
  if (data.cksize == 0 || data.cksize > INT32_MAX || data.cksize > file.bytesLeft())
    return fail(ERR_FILE_DATA_READ);
  // The data is read into a local vector and swapped in only after a full read, so failures before
  // this point keep the previous data.
  std::vector<unsigned char> bytes(data.cksize);
  if (file.read(bytes.data(), data.cksize) != data.cksize) return fail(ERR_FILE_DATA_READ);
  file.close();
  m_data.swap(bytes);
  m_dataSize = static_cast<int32_t>(data.cksize);

  // Mu-law data is widened to 16-bit PCM and the format set to match; other format tags are kept
  // as read, without conversion.
  if (m_format.formatTag == WAVE_FORMAT_MULAW && !muLawToPcm()) {
    setError(ERR_FILE_DATA_READ, OWN_ERROR);
    return false;
  }
  return true;
}

bool CWaveDevice::writeWave(const char* name, bool muLaw) {
  // Mu-law output is made from 16-bit samples only; m_format and m_data stay PCM, and only the
  // file's format record changes.
  if (muLaw && m_format.bitsPerSample != 16) {
    setError(ERR_FORMAT_MISMATCH, OWN_ERROR);
    return false;
  }
  riffFile file;
  if (!file.open(name, riffFile::CREATE)) {
    setError(ERR_FILE_OPEN, OWN_ERROR);
    return false;
  }
  auto fail = [&](unsigned code) {
    file.abandon();
    setError(code, OWN_ERROR);
    return false;
  };

  riffChunk riff;
  riff.fccType = ID_WAVE;
  if (file.createChunk(riff, RIFF_CREATE_RIFF) != RIFF_OK) return fail(ERR_FILE_CHUNK_WRITE);
  riffChunk fmt;
  fmt.ckid = ID_FMT;
  // The fmt chunk always holds the whole format record.
  fmt.cksize = WAVE_FORMAT_SIZE;
  if (file.createChunk(fmt, 0) != RIFF_OK) return fail(ERR_FILE_CHUNK_WRITE);
  waveFormat format = m_format;
  if (muLaw) {
    format.formatTag = WAVE_FORMAT_MULAW;
    format.bitsPerSample = 8;
    format.blockAlign = m_format.channels;
    // Mu-law uses one byte per sample, so a block is one byte per channel and the byte rate is
    // channels × rate.
    format.avgBytesPerSec = static_cast<uint32_t>(uint64_t{m_format.channels} * m_format.samplesPerSec);
    format.extraSize = 0;
  }
  unsigned char record[WAVE_FORMAT_SIZE];
  waveFormatEncode(format, record);
  if (file.write(record, WAVE_FORMAT_SIZE) != static_cast<int64_t>(WAVE_FORMAT_SIZE))
    return fail(ERR_FILE_CHUNK_WRITE);
  if (file.ascend(fmt) != RIFF_OK) return fail(ERR_FILE_CHUNK_WRITE);

  riffChunk data;
  data.ckid = ID_DATA;
  if (file.createChunk(data, 0) != RIFF_OK) return fail(ERR_FILE_CHUNK_WRITE);
  if (muLaw) {
    // Number of 16-bit samples; an odd trailing byte is not written.
    int count = m_dataSize / 2;
    std::vector<unsigned char> codes(static_cast<size_t>(count));
    pcmToMuLaw(codes.data(), m_data.data(), count);
    if (file.write(codes.data(), count) != count) return fail(ERR_FILE_DATA_WRITE);
  } else if (file.write(m_data.data(), m_dataSize) != m_dataSize) {
    return fail(ERR_FILE_DATA_WRITE);
  }
  // The data chunk is closed before the RIFF chunk that contains it, inner before outer.
  if (file.ascend(data) != RIFF_OK || file.ascend(riff) != RIFF_OK)
    return fail(ERR_FILE_CHUNK_WRITE);
  if (file.close() != RIFF_OK) {
    setError(ERR_FILE_CLOSE, OWN_ERROR);
    return false;
  }
  return true;
}

bool CWaveDevice::readRaw(const char* name) {
  // A null name or a directory is refused before any open is attempted.
  if (!name || isDirectory(name)) {
    setError(ERR_FILE_OPEN, OWN_ERROR);
    return false;
  }
  filePtr fp(fopen(name, "rb"));
  if (!fp) {
    setError(ERR_FILE_OPEN, OWN_ERROR);
    return false;
  }
  // A size past INT32_MAX is refused, and where long cannot hold one, ftell fails: the same refusal.
  long size = -1;
  // The size comes from seeking to the end; the position is then returned to the start for the
  // read.
  if (fseek(fp.get(), 0, SEEK_END) == 0) size = ftell(fp.get());
  if (size < 0 || size > INT32_MAX || fseek(fp.get(), 0, SEEK_SET) != 0) {
    setError(ERR_FILE_DATA_READ, OWN_ERROR);
    return false;
  }
  // An empty file succeeds and leaves no data.
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  if (size > 0 && fread(bytes.data(), 1, bytes.size(), fp.get()) != bytes.size()) {
    setError(ERR_FILE_DATA_READ, OWN_ERROR);
    return false;
  }
  // m_format is not touched; the bytes are interpreted in whatever format is already set.
  m_data.swap(bytes);
  m_dataSize = static_cast<int32_t>(size);
  return true;
}

bool CWaveDevice::writeRaw(const char* name) {
  fileReplace file;
  // The output goes through a fileReplace: it is opened here, abandoned on a short write and
  // committed at the end; a failed commit is reported as a close error.
  if (!name || isDirectory(name) || !fileReplaceOpen(name, false, file)) {
    setError(ERR_FILE_OPEN, OWN_ERROR);
    return false;
  }
  size_t size = static_cast<size_t>(m_dataSize);
  if (size > 0 && fwrite(m_data.data(), 1, size, file.fp) != size) {
    fileReplaceAbandon(file);
    setError(ERR_FILE_DATA_WRITE, OWN_ERROR);
    return false;
  }
  if (!fileReplaceCommit(file)) {
    setError(ERR_FILE_CLOSE, OWN_ERROR);
    return false;
  }
  return true;
}

bool CWaveDevice::muLawToPcm() {
  // Keeps the doubled size within int32; for example, 1000 codes become 2000 bytes.
  if (m_dataSize > INT32_MAX / 2) return false;
  std::vector<unsigned char> pcm(2 * static_cast<size_t>(m_dataSize));
  for (int32_t i = 0; i < m_dataSize; ++i)
    writeLittleEndian16(&pcm[2 * static_cast<size_t>(i)],
            static_cast<uint16_t>(static_cast<int16_t>(muLawExpand(m_data[i]))));
  m_data.swap(pcm);
  m_dataSize *= 2;
  m_format.formatTag = WAVE_FORMAT_PCM;
  m_format.bitsPerSample = 16;
  // Channels and rate are kept; only the sample size, tag and byte figures change to 16-bit PCM.
  m_format.blockAlign = static_cast<uint16_t>(m_format.channels * 2);
  m_format.avgBytesPerSec = static_cast<uint32_t>(uint64_t{m_format.blockAlign} * m_format.samplesPerSec);
  return true;
}

// Reads n 16-bit little-endian samples and writes n codes; out must hold n bytes.
void CWaveDevice::pcmToMuLaw(unsigned char* out, const unsigned char* samples, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = muLawCompress(static_cast<int16_t>(readLittleEndian16(samples + 2 * static_cast<size_t>(i))));
}

// ---- Devices --------------------------------------------------------------------------------

template <class Device>
bool CWaveDevice::openDevice(std::unique_ptr<Device>& device, bool& open, int source) {
  // Opening a device that is already open succeeds without another open.
  if (open) return true;
  // Device::open fills the pointer; m_format is the format the device is asked for.
  unsigned code = Device::open(device, m_format, nullptr);
  if (code != WAVE_OK) {
    setError(code, source);
    return false;
  }
  open = true;
  return true;
}

// Also takes back a buffer still queued, so that the device can always be closed.
template <class Device>
bool CWaveDevice::closeDevice(std::unique_ptr<Device>& device, waveHeader& header, bool& open, int source) {
  // Steps run in order: reset, unprepare if still prepared, close. The first failure stops them
  // and leaves the device object and its open flag in place, so a later close can try again.
  if (!open) return true;
  unsigned code = device->reset();
  if (code == WAVE_OK && (header.flags & WAVE_HDR_PREPARED)) code = device->unprepareHeader(header);
  if (code == WAVE_OK) code = device->close();
  if (code != WAVE_OK) {
    setError(code, source);
    return false;
  }
  device.reset();
  open = false;
  return true;
}

bool CWaveDevice::openInput() { return openDevice(m_waveIn, m_inputOpen, WAVE_IN_ERROR); }

bool CWaveDevice::closeInput() { return closeDevice(m_waveIn, m_inHeader, m_inputOpen, WAVE_IN_ERROR); }

bool CWaveDevice::openOutput() { return openDevice(m_waveOut, m_outputOpen, WAVE_OUT_ERROR); }

bool CWaveDevice::closeOutput() { return closeDevice(m_waveOut, m_outHeader, m_outputOpen, WAVE_OUT_ERROR); }

// The first error is the one told, not one of the close.
bool CWaveDevice::closeAfterError(bool (CWaveDevice::*close)()) {
  // The close records its own error over m_lastError, so the first error is saved and put back.
  // The method always returns false, so callers can return its result directly.
  const std::string error = m_lastError;
  (this->*close)();
  m_lastError = error;
  return false;
}

template <class Device>
uint32_t CWaveDevice::bytePosition(Device& device, int source) {
  // The position is asked for in bytes; a device that answers in another time type gives
  // ERR_TIME_FORMAT.
  waveTime time;
  time.type = WAVE_TIME_BYTES;
  unsigned code = device.getPosition(time);
  if (code != WAVE_OK) {
    setError(code, source);
    return POSITION_FAILED;
  }
  if (time.type != WAVE_TIME_BYTES) {
    setError(ERR_TIME_FORMAT, OWN_ERROR);
    return POSITION_FAILED;
  }
  return time.value;
}

bool CWaveDevice::record(double seconds) {
  // A recording that has already filled its buffer is stopped and kept first; one still running
  // makes this call fail with ERR_DEVICE_IN_USE.
  if (!updateRecording()) return false;
  if (m_recording) {
    setError(ERR_DEVICE_IN_USE, OWN_ERROR);
    return false;
  }
  if (!openInput()) return false;
  // The recording becomes the data, whose size is an int32.
  const double bytes = static_cast<double>(m_format.avgBytesPerSec) * seconds;
  // Bytes to record are the byte rate times seconds, clamped to 0 through INT32_MAX. For example,
  // 32000 bytes/s for 1.5 s gives 48000; a negative or NaN duration gives 0.
  const uint32_t length = static_cast<uint32_t>(clampTo(truncToInt(bytes), 0, INT32_MAX));
  try {
    m_inBuffer.assign(length, 0);
  } catch (const std::bad_alloc&) {
    setError(ERR_UNSPECIFIED, OWN_ERROR);
    return false;
  }
  // The header holds the buffer's address, so m_inBuffer must not be resized until the header is
  // unprepared in stopRecording or the input is closed.
  headerOver(m_inHeader, m_inBuffer);
  unsigned code = m_waveIn->prepareHeader(m_inHeader);
  if (code == WAVE_OK) code = m_waveIn->addBuffer(m_inHeader);
  // Prepare, queue, then start; each step runs only if the one before succeeded.
  if (code == WAVE_OK) code = m_waveIn->start();
  if (code != WAVE_OK) {
    // Close again so that no device keeps the buffer queued.
    setError(code, WAVE_IN_ERROR);
    return closeAfterError(&CWaveDevice::closeInput);
  }
  // The recording ends only when stopRecording runs, either called directly or from update, record
  // or reset.
  m_recording = true;
  return true;
}

uint32_t CWaveDevice::recordPosition() {
  // 0 when nothing is recording.
  if (!m_recording) return 0;
  return bytePosition(*m_waveIn, WAVE_IN_ERROR);
}

bool CWaveDevice::updateRecording() {
  if (!m_recording) return true;
  uint32_t position = recordPosition();
  if (position == POSITION_FAILED) return false;
  // A position at or past the buffer's end means the buffer is full, so the recording is stopped
  // and kept.
  if (position >= m_inHeader.bufferLength) return stopRecording();
  return true;
}

bool CWaveDevice::stopRecording() {
  if (!m_recording) return true;
  uint32_t position = recordPosition();
  // The flag is cleared before any failure can return, so a failed stop never leaves a recording
  // marked as running.
  m_recording = false;
  if (position == POSITION_FAILED) {
    // Without a position nothing is known to be recorded, but the device still has to stop,
    // or neither reset nor a new recording could ever end this one.
    return closeAfterError(&CWaveDevice::closeInput);
  }
  // The copy is clamped to the buffer; for example, position 50000 with a 48000-byte buffer keeps
  // 48000 bytes.
  const uint32_t kept = std::min(position, m_inHeader.bufferLength);
  m_data.assign(m_inBuffer.begin(), m_inBuffer.begin() + kept);
  m_dataSize = static_cast<int32_t>(kept);
  unsigned code = m_waveIn->reset();
  if (code == WAVE_OK) code = m_waveIn->unprepareHeader(m_inHeader);
  // On failure the input stays open, and reset or a later close tries again through closeDevice.
  if (code != WAVE_OK) {
    setError(code, WAVE_IN_ERROR);
    return false;
  }
  return closeInput();
}

bool CWaveDevice::isRecording() {
  // The result of the update is ignored here; an error during it shows only in m_lastError.
  updateRecording();
  return m_recording;
}

bool CWaveDevice::play() {
  if (!updatePlaying()) return false;
  if (m_playing) {
    setError(ERR_DEVICE_IN_USE, OWN_ERROR);
    return false;
  }
  if (!openOutput()) return false;
  try {
    // Playback uses its own copy, so changing the data while playing does not touch the buffer
    // queued to the device.
    m_outBuffer.assign(m_data.begin(), m_data.end());
  } catch (const std::bad_alloc&) {
    setError(ERR_UNSPECIFIED, OWN_ERROR);
    return false;
  }
  headerOver(m_outHeader, m_outBuffer);
  unsigned code = m_waveOut->prepareHeader(m_outHeader);
  if (code == WAVE_OK) code = m_waveOut->write(m_outHeader);
  if (code != WAVE_OK) {
    setError(code, WAVE_OUT_ERROR);
    return closeAfterError(&CWaveDevice::closeOutput);
  }
  m_playing = true;
  m_paused = false;
  return true;
}

bool CWaveDevice::pause() {
  // Nothing to do unless playback is running and not already paused.
  if (!m_playing || m_paused) return true;
  unsigned code = m_waveOut->pause();
  if (code != WAVE_OK) {
    setError(code, WAVE_OUT_ERROR);
    return false;
  }
  m_paused = true;
  return true;
}

bool CWaveDevice::resume() {
  // Nothing to do unless playback is paused.
  if (!m_playing || !m_paused) return true;
  unsigned code = m_waveOut->restart();
  if (code != WAVE_OK) {
    setError(code, WAVE_OUT_ERROR);
    return false;
  }
  m_paused = false;
  return true;
}

uint32_t CWaveDevice::playPosition() {
  // 0 when nothing is playing.
  if (!m_playing) return 0;
  return bytePosition(*m_waveOut, WAVE_OUT_ERROR);
}

bool CWaveDevice::updatePlaying() {
  if (!m_playing) return true;
  uint32_t position = playPosition();
  if (position == POSITION_FAILED) return false;
  // Once the device has passed the whole buffer, playback is stopped and the output closed.
  if (position >= m_outHeader.bufferLength) return stopPlaying();
  return true;
}

bool CWaveDevice::stopPlaying() {
  if (!m_playing) return true;
  // Unlike stopRecording, the flags are cleared only after reset and unprepare succeed, so a
  // failure leaves playback marked as running.
  unsigned code = m_waveOut->reset();
  if (code == WAVE_OK) code = m_waveOut->unprepareHeader(m_outHeader);
  if (code != WAVE_OK) {
    setError(code, WAVE_OUT_ERROR);
    return false;
  }
  m_playing = false;
  m_paused = false;
  return closeOutput();
}

bool CWaveDevice::isPlaying() {
  // The result of the update is ignored; an error during it shows only in m_lastError.
  updatePlaying();
  return m_playing;
}

// ---- Errors ---------------------------------------------------------------------------------

void CWaveDevice::setError(unsigned code, int source) {
  // The text for own code n is entry n; codes past the table give "Unspecified error.".
  static const char* const OWN_TEXT[] = {
      "No error.",
      "Wave format mismatch.",
      "Device required in use.",
      "MMTIME required time format not supported.",
      "File open error.",
      "File close error.",
      "File chunk read error.",
      "File data read error.",
      "File chunk write error.",
      "File data write error.",
  };
  // Device errors take their text from the device's own error function, cut to MAX_ERROR_TEXT
  // characters.
  if (source == WAVE_IN_ERROR) {
    m_lastError = waveInErrorText(code).substr(0, MAX_ERROR_TEXT);
  } else if (source == WAVE_OUT_ERROR) {
    m_lastError = waveOutErrorText(code).substr(0, MAX_ERROR_TEXT);
  } else {
    m_lastError = code < sizeof OWN_TEXT / sizeof OWN_TEXT[0] ? OWN_TEXT[code] : "Unspecified error.";
  }
}

}  // namespace tulim
