// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/capture_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/common/frame_image.h"
#include "host/common/printable_name.h"
#include "host/common/streamed_file.h"

namespace host {

namespace {

// The log's lines go to the file once this many bytes wait, or this often.
constexpr uint64_t LogFlushBytes = 64 * 1024;
constexpr std::chrono::milliseconds LogFlushEvery{100};

bool SixteenColours(const machine::VgaFrame& frame) { return frame.colours == 16; }

}  // namespace

CaptureLog::CaptureLog(std::string path, bool lineByLine) : path_(std::move(path)), lineByLine_(lineByLine) {}

CaptureLog::~CaptureLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CaptureLog::Open() {
  // Never waits: a FIFO that no one reads is refused.
  std::string error;
  const FileClaim claim = [this](const struct stat& info, std::string& why) {
    return Context().ClaimFile(path_, info, why);
  };
  const int fd = OpenStreamed(path_, true, claim, regular_, error);
  if (fd < 0) return Context().Fail(error);
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    close(fd);
    return Context().Fail(PrintableName(path_) + ": " + std::strerror(errno));
  }
  // Room for a flush's worth and a line more: stdio never writes a part.
  buffer_.resize(2 * LogFlushBytes);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  flushed_ = std::chrono::steady_clock::now();
  return true;
}

bool CaptureLog::WantsPicture(uint64_t number) const {
  (void)number;
  return true;
}

// A frame whose colours alone changed has its CRC from the indices.
bool CaptureLog::WantsRgb(const machine::VgaFrame& frame) const {
  return !frame.sameIndices && !SixteenColours(frame);
}

void CaptureLog::Frame(const machine::VgaFrame& frame) {
  // A picture the VGA says is unchanged has the CRC of the frame before.
  if (!frame.unchanged || !crcValid_) lastCrc_ = LogCrc(frame);
  crcValid_ = true;
  const int length = std::fprintf(file_, "%llu %llu %02x %ux%u %08x\n", static_cast<unsigned long long>(frame.number),
                                  static_cast<unsigned long long>(machine::Microseconds(frame.time)), frame.mode,
                                  frame.width, frame.height, lastCrc_);
  if (length < 0) Context().WriteFailed(path_);
  pending_ += static_cast<uint64_t>(length);
  // Whole lines go to the file a buffer at a time, and at least every
  // tenth of a second: a reader sees the frames as they come, and a
  // capture that dies leaves whole lines.
  if (lineByLine_ || pending_ >= LogFlushBytes || std::chrono::steady_clock::now() - flushed_ >= LogFlushEvery) {
    Flush();
  }
}

// The CRC of the frame's RGB bytes. While only the colours change, it
// comes from the indices, gathered once for the picture.
uint32_t CaptureLog::LogCrc(const machine::VgaFrame& frame) {
  if (!frame.sameIndices || frame.indices == nullptr) indexedCrc_.Forget();
  const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
  if (frame.indices != nullptr && frame.sameIndices) {
    if (indexedCrc_.Prepared()) return indexedCrc_.Crc(frame.palette);
    if (frame.rgb == nullptr) {
      indexedCrc_.Prepare(frame.indices, pixels);
      return indexedCrc_.Crc(frame.palette);
    }
  }
  if (frame.rgb == nullptr && SixteenColours(frame)) {
    return indexedCrc_.CrcOfSixteenColours(frame.indices, pixels, frame.palette);
  }
  return FrameCrc(frame);
}

void CaptureLog::Flush() {
  if (std::fflush(file_) != 0) return Context().WriteFailed(path_);
  bytes_ += pending_;
  pending_ = 0;
  flushed_ = std::chrono::steady_clock::now();
}

void CaptureLog::Finish(CaptureEnding ending) {
  if (file_ == nullptr) return;
  const bool flushed = std::fflush(file_) == 0;
  // A reader that went away during the last lines is no failure.
  if (!flushed && errno == EPIPE) Context().WriteFailed(path_);
  const bool ok = flushed && !std::ferror(file_);
  // A line cut short by a failed write is taken back.
  if (!ok && regular_) {
    if (ftruncate(fileno(file_), static_cast<off_t>(bytes_)) != 0) {
      // Nothing better to do: the message below names the file.
    }
  }
  std::fclose(file_);
  file_ = nullptr;
  if (!ok && !Context().PipeClosed()) Context().Fail(PrintableName(path_) + ": write failed");
  if (ending == CaptureEnding::Failed && regular_ && bytes_ == 0) std::remove(path_.c_str());
}

}  // namespace host
