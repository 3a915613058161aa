// The FLI player: 320x200, 256 colours, decoded onto the visible screen.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/blob.h"
#include "codecs/faults.h"
#include "platform/platform.h"

// ---------------------------------------------------------------------------
// The pure part: the header, the frames as the player steps through them,
// and what is wrong with them. No state, no side effects.

enum FliFault : uint8_t {
  FliHeaderShort = 1,   // a: the blob's length
  FliNotFli,            // a: the magic number found
  FliBadSize,           // a: width, b: height
  FliNoFrames,          // frame count 0: the first frame plays as a loop of one
  FliNoSpeed,           // speed 0
  FliFrameHeaderPastEnd,  // a: frame number from 1
  FliFrameCut,          // a: frame number from 1, b: its offset (its stated size runs past the end)
  FliChunkHeaderPastEnd,  // a: frame offset
  FliChunkTooSmall,     // a: frame offset
  FliChunkPastEnd,      // a: frame offset
};

struct FliLayout {
  uint16_t magic = 0;
  uint16_t frames = 0;       // as stated
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t speed = 0;
  uint32_t framesPresent = 0;  // whole frames (header and stated size) in the blob, up to frames
  Faults faults;
};

// The header, then frames 1 to frames stepped through by their stated
// sizes, each frame's chunks walked as the decoder walks them.
bool ParseFli(const Blob& blob, FliLayout& out);

// The next chunk of a frame: at is its header. False with the fault that
// ends the frame there (FliChunkHeaderPastEnd, FliChunkTooSmall,
// FliChunkPastEnd).
struct FliChunk {
  uint32_t size;
  uint16_t type;
  uint32_t data;   // first byte behind the chunk header
};
bool NextFliChunk(const Blob& blob, uint32_t at, FliChunk& chunk, uint8_t& fault);

// Decodes the chunks of the frame at offset f onto the mode 13h window at
// screen and its palette to the DAC; 0, or the fault that ended the frame.
uint8_t DecodeFliFrameAt(const Blob& blob, uint32_t f, VideoPtr screen);

// ---------------------------------------------------------------------------
// The player.

struct FliState {
  uint16_t fliFrames = 0;
  std::atomic<uint16_t> fliSpeed = 0;       // read by the show timer
  uint16_t fliFramesLeft = 0;
  uint32_t fliNextFrame = 0;                // offset in BlobBuffer of the next frame header
  std::atomic<uint16_t> fliCountdown = 0;   // counted down by the show timer
};

extern FliState fliState;

void StartFli();
void DecodeFliFrame();
void ResetFli();
