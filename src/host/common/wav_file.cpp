#include "host/common/wav_file.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

namespace {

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

bool WavWriter::Open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  path_ = path;
  framesWritten_ = 0;
  failed_ = false;
  if (file_ == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t header[WavHeaderSize];
  BuildHeader(header, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
  return true;
}

bool WavWriter::Append(const int16_t* samples, uint32_t frames) {
  if (file_ == nullptr) return false;
  // WAV data is little-endian, as is every host this builds for.
  static_assert(std::endian::native == std::endian::little);
  if (std::fwrite(samples, 4, frames, file_) != frames) failed_ = true;
  framesWritten_ += frames;
  return !failed_;
}

bool WavWriter::AppendSilence(uint64_t frames) {
  static const std::vector<int16_t> zeros(2 * 4096, 0);
  while (frames > 0) {
    const uint32_t piece = frames > 4096 ? 4096 : static_cast<uint32_t>(frames);
    if (!Append(zeros.data(), piece)) return false;
    frames -= piece;
  }
  return true;
}

bool WavWriter::Close(std::string& error) {
  if (file_ == nullptr) return true;
  uint8_t header[WavHeaderSize];
  BuildHeader(header, framesWritten_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
    failed_ = true;
  }
  const int errorCode = errno;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) {
    error = path_ + ": write failed: " + std::strerror(errorCode);
    return false;
  }
  return true;
}

uint64_t AudioFramesBefore(machine::Time t) {
  const unsigned __int128 wide = static_cast<unsigned __int128>(t) * machine::AudioRate;
  return static_cast<uint64_t>(wide / machine::TicksPerSecond);
}

}  // namespace host
