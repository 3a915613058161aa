// SPDX-License-Identifier: GPL-3.0-or-later
// The FLI player: 320x200, 256 colours, decoded onto the visible screen.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/blob.h"
#include "codecs/faults.h"
#include "platform/platform.h"

// ---------------------------------------------------------------------------
// The pure part: the header, the frames as the player steps through them,
// and what is wrong with them. It writes only the destination it is given;
// the palette changes are handed back for the player to write.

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
// The header alone (its fields and faults; framesPresent stays 0): what the
// player starts from. False when it is cut short, its fields then read as
// far as the blob goes.
bool ParseFliHeader(const Blob& blob, FliLayout& out);

// The next chunk of a frame: at is its header. False with the fault that
// ends the frame there (FliChunkHeaderPastEnd, FliChunkTooSmall,
// FliChunkPastEnd).
struct FliChunk {
  uint32_t size;
  uint16_t type;
  uint32_t data;   // first byte behind the chunk header
};
bool NextFliChunk(const Blob& blob, uint32_t at, FliChunk& chunk, uint8_t& fault);

// One colour packet: count colours (1 to 256) from index on, their red,
// green and blue 64-level bytes at rgb inside the blob. A packet running
// past colour 255 goes on at 0, as the DAC's own write index does.
struct FliColours {
  uint8_t index;
  uint32_t count;
  const uint8_t* rgb;
};

// The colour packets of a decoded frame, in the order the frame holds them,
// read one at a time by NextFliColours. The colours stay in the blob; this
// is where the reading stands.
struct FliPaletteChanges {
  uint32_t chunk = 0;        // header of the next chunk to look at
  uint32_t chunksLeft = 0;   // chunks from it to the frame's last COLOR chunk
  uint32_t packet = 0;       // next packet of the COLOR chunk being read
  uint32_t packetsLeft = 0;  // its packets not read yet, as stated
  uint8_t index = 0;         // the colour its next packet's skip counts from
};

// Decodes the chunks of the frame at offset f onto the mode 13h window at
// screen, the only memory it writes; its colour packets go into colours.
// 0, or the fault that ended the frame (the colours end there too).
uint8_t DecodeFliFrameAt(const Blob& blob, uint32_t f, VideoPtr screen, FliPaletteChanges& colours);

// The next colour packet; false when the frame holds no more. A packet
// that would run past the blob's end ends its chunk.
bool NextFliColours(const Blob& blob, FliPaletteChanges& colours, FliColours& packet);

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
