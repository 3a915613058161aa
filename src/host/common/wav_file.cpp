// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/wav_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/common/printable_name.h"

namespace host {

namespace {

// Streams 16-bit stereo samples into a WAV whose header is rewritten as the file grows. Open
// writes a header for zero frames, Append passes samples to stdio and calls Sync once a second of
// frames is not yet in the header, and Close takes the final length from the file itself. The
// first failure sets failed_ and keeps its errno; Append then refuses more, while Close still
// mends the header.
constexpr uint32_t WavHeaderSize = 44;
constexpr uint16_t WavChannels = 2;
constexpr uint16_t WavBits = 16;

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void BuildHeader(uint8_t* h, uint64_t frames) {
  const uint32_t blockAlign = WavChannels * WavBits / 8;
  uint64_t dataBytes = frames * blockAlign;
  // The size field above the data holds 36 more than dataBytes in 32 bits, so the count stops at
  // 4294967259, about 6.2 hours at 48 kHz, instead of wrapping.
  if (dataBytes > 0xFFFFFFFFull - 36) dataBytes = 0xFFFFFFFFull - 36;
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, static_cast<uint32_t>(36 + dataBytes));
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);  // PCM
  PutLe16(h + 22, WavChannels);
  PutLe32(h + 24, machine::AudioRate);
  PutLe32(h + 28, machine::AudioRate * blockAlign);
  PutLe16(h + 32, static_cast<uint16_t>(blockAlign));
  PutLe16(h + 34, WavBits);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, static_cast<uint32_t>(dataBytes));
}

}  // namespace

WavWriter::~WavWriter() {
  std::string ignored;
  Close(ignored);
}

bool WavWriter::Open(const std::string& path, std::string& error, const FileClaim& claim) {
  path_ = path;
  framesWritten_ = 0;
  framesInHeader_ = 0;
  failed_ = false;
  errorCode_ = 0;
  bool regular = false;
  struct stat before;
  // Asked before the open, which makes a missing file: afterwards nothing tells a new file from an
  // old one when fdopen fails.
  const bool existed = lstat(path.c_str(), &before) == 0;
  const int fd = OpenStreamed(path, false, claim, regular, error);
  if (fd < 0) return false;
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    error = PrintableName(path) + ": " + std::strerror(errno);
    close(fd);
    if (!existed) unlink(path.c_str());
    return false;
  }
  // A second of samples and more: the file is written once a second.
  buffer_.resize(256 * 1024);
  // stdio uses this memory until fclose, so buffer_ must not be resized or freed while file_ is
  // open.
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  uint8_t header[WavHeaderSize];
  BuildHeader(header, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header || std::fflush(file_) != 0) {
    error = PrintableName(path) + ": write failed: " + std::strerror(errno);
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path.c_str());
    return false;
  }
  return true;
}

bool WavWriter::Append(const int16_t* samples, uint32_t frames) {
  if (file_ == nullptr || failed_) return false;
  // WAV data is little-endian, as is every host this builds for.
  static_assert(std::endian::native == std::endian::little);
  if (std::fwrite(samples, 4, frames, file_) != frames) {
    failed_ = true;
    errorCode_ = errno;
  }
  framesWritten_ += frames;
  // Once a second of music the samples go to the file and the header follows
  // them, so that a capture that dies keeps a WAV that plays.
  if (!failed_ && framesWritten_ - framesInHeader_ >= machine::AudioRate) Sync();
  return !failed_;
}

// Samples are flushed before the header is written, so the header never counts frames the file
// lacks. pwrite leaves the file position alone, and the next samples still land at the end.
void WavWriter::Sync() {
  if (std::fflush(file_) != 0) {
    failed_ = true;
    errorCode_ = errno;
    return;
  }
  uint8_t header[WavHeaderSize];
  BuildHeader(header, framesWritten_);
  if (pwrite(fileno(file_), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    failed_ = true;
    errorCode_ = errno;
    return;
  }
  framesInHeader_ = framesWritten_;
}

bool WavWriter::AppendSilence(uint64_t frames) {
  static const std::vector<int16_t> zeros(2 * 4096, 0);
  while (frames > 0) {
    // 10000 frames go out as 4096, 4096 and 1808, all from the one shared block of zeros.
    const uint32_t piece = frames > 4096 ? 4096 : static_cast<uint32_t>(frames);
    if (!Append(zeros.data(), piece)) return false;
    frames -= piece;
  }
  return true;
}

bool WavWriter::Close(std::string& error) {
  // Makes a second Close harmless, which the destructor relies on after an explicit one.
  if (file_ == nullptr) return true;
  if (std::fflush(file_) != 0 && !failed_) {
    failed_ = true;
    errorCode_ = errno;
  }
  // The header says what the file holds, whole frames, also after a failed
  // write left part of one behind.
  const int fd = fileno(file_);
  struct stat info;
  uint64_t dataBytes = 0;
  bool fixed = fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(WavHeaderSize);
  if (fixed) {
    // Rounds down to whole 4-byte frames: a file of 1051 bytes has 1007 after the header, so 1004
    // (251 frames) are kept and the file is cut to 1048.
    dataBytes = (static_cast<uint64_t>(info.st_size) - WavHeaderSize) / 4 * 4;
    uint8_t header[WavHeaderSize];
    BuildHeader(header, dataBytes / 4);
    fixed = (static_cast<uint64_t>(info.st_size) == WavHeaderSize + dataBytes ||
             ftruncate(fd, static_cast<off_t>(WavHeaderSize + dataBytes)) == 0) &&
            pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  }
  if (!fixed && !failed_) {
    failed_ = true;
    errorCode_ = errno;
  }
  if (std::fclose(file_) != 0 && !failed_) {
    failed_ = true;
    errorCode_ = errno;
  }
  file_ = nullptr;
  dataBytes_ = dataBytes;
  if (failed_) {
    error = Error();
    return false;
  }
  return true;
}

std::string WavWriter::Error() const {
  return PrintableName(path_) + ": write failed" + (errorCode_ != 0 ? std::string(": ") + std::strerror(errorCode_) : "");
}

uint64_t AudioFramesBefore(machine::Time t) {
  // The product can pass 64 bits for a large t, so it is made in 128 before the division.
  const unsigned __int128 wide = static_cast<unsigned __int128>(t) * machine::AudioRate;
  return static_cast<uint64_t>(wide / machine::TicksPerSecond);
}

}  // namespace host
