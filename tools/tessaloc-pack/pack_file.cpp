// SPDX-License-Identifier: GPL-3.0-or-later
#include "pack_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <cerrno>

#include "codecs/anim.h"
#include "codecs/blob.h"
#include "codecs/fli.h"
#include "codecs/formats.h"
#include "codecs/picture.h"
#include "show/show_state.h"

namespace packtool {

namespace {

// The bounds test comes first, so a tag that would run past the blob's end gives false and its
// bytes are not read. memcmp does not stop at a terminator, so tag needs four characters, padding
// included, as in "PBM ".
bool TagAt(const Blob& blob, uint32_t at, const char* tag) {
  return blob.Has(at, 4) && std::memcmp(blob.data + at, tag, 4) == 0;
}

// Text past 511 characters is cut, because vsnprintf stops at the buffer's size. The format
// attribute has the compiler check the arguments against the format string, which is why narrow
// fields are widened with unsigned{} at many calls.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The return behind the switch serves a value outside the enum. There is no default case, so a
// compiler that warns about unhandled enum values can point here when Expect grows.
const char* ExpectName(Expect expect) {
  switch (expect) {
    case ExpectPicture320: return "320x200 picture";
    case ExpectPicture640: return "640x480 picture";
    case ExpectAnim: return "ANIM";
    case ExpectFli: return "FLI";
    case ExpectPictureOrAnim: return "picture or ANIM";
  }
  return "";
}

// The problems of one blob against what its entry plays, as field: text.
class BlobCheck {
 public:
  // Holds references to all three arguments, so they must outlive the check. Problems are appended
  // to out, and what it already holds stays.
  BlobCheck(const Blob& blob, const BlobInfo& info, std::vector<std::string>& out) : blob_(blob), info_(info), out_(out) {}

  // The kind is settled before any details: a blob of the wrong kind gets one line from Kind(),
  // and the picture, ANIM and FLI parsers are not run on it.
  void Run(Expect expect) {
    switch (expect) {
      case ExpectPicture320:
        if (Kind(BlobKindPbm, "a 320x200 PBM picture")) Picture(320, 200, 8, Picture320Bytes);
        break;
      case ExpectPicture640:
        if (Kind(BlobKindIlbm, "a 640x480 ILBM picture")) Picture(640, 480, 2, Picture640Bytes);
        break;
      case ExpectAnim:
        if (Kind(BlobKindAnim, "an IFF ANIM")) Anim();
        break;
      case ExpectFli:
        if (Kind(BlobKindFli, "an FLI")) Fli();
        break;
      case ExpectPictureOrAnim:
        // Tested directly and not through Kind(), which would report a picture as a problem here.
        // Kind() then speaks up when the blob is neither of the two.
        if (info_.kind == BlobKindAnim)
          Anim();
        else if (Kind(BlobKindPbm, "a 320x200 PBM picture or an IFF ANIM"))
          Picture(320, 200, 8, Picture320Bytes);
        break;
    }
  }

 private:
  void Problem(const std::string& text) { out_.push_back(text); }

  // Answers and reports in one step: a false result has already added its line, so callers just
  // skip the detailed check.
  bool Kind(BlobKind want, const char* wanted) {
    if (info_.kind == want) return true;
    Problem("kind: " + DescribeKind(info_) + ", the entry plays " + wanted);
    return false;
  }

  // What the show's own parser finds in the picture, in this tool's words.
  void Picture(uint16_t width, uint16_t height, uint8_t planes, uint32_t needed) {
    // Neither a missing BMHD nor a wrong size ends the check, so palette and body faults are
    // listed in the same run. Without a header the size fields are still 0 and comparing them
    // would say nothing, hence the else.
    if (!info_.header) {
      Problem("BMHD: none at the start of the form");
    } else if (info_.width != width || info_.height != height || info_.planes != planes) {
      Problem(Format("size: %ux%ux%u, the entry shows %ux%u with %u planes", unsigned{info_.width},
                     unsigned{info_.height}, unsigned{info_.planes}, unsigned{width}, unsigned{height},
                     unsigned{planes}));
    }
    PictureLayout layout;
    ParsePicture(blob_, needed, layout);
    // Looked up before the loop, so that the PictureNoBody case knows of it whatever order the
    // faults come in.
    const bool cmapPastEnd = layout.faults.Find(PictureCmapPastEnd) != nullptr;
    for (uint32_t i = 0; i < layout.faults.count; ++i) {
      const Fault& f = layout.faults.items[i];
      switch (f.code) {
        case PictureNoCmap: Problem("CMAP: none, the picture would show in the colours before it"); break;
        case PictureCmapPastEnd:
          Problem("CMAP: " + Counted(f.a, "byte", "bytes") + " stated, the blob ends before them");
          break;
        case PictureCmapTooLong:
          Problem("CMAP: " + Counted(f.a, "byte", "bytes") + ", more than the " + Thousands(PaletteBytes) +
                  " of the palette");
          break;
        case PictureNoBody:
          // A palette running past the blob's end leaves nothing to search.
          if (!cmapPastEnd) Problem("BODY: none behind the CMAP, nothing would be drawn");
          break;
        case PictureBodyShort:
          Problem("BODY: unpacks to " + Thousands(f.a) + " of the " + Counted(f.b, "byte", "bytes") +
                  " the picture needs");
          break;
        default: break;
      }
    }
  }

  void Anim() {
    AnimLayout layout;
    const bool playable = ParseAnim(blob_, layout);
    for (uint32_t i = 0; i < layout.faults.count; ++i) {
      const Fault& f = layout.faults.items[i];
      switch (f.code) {
        case AnimNoForm:
        case AnimHeaderCut:
          Problem("first frame: no FORM with a bitmap header behind the ANIM header");
          // Leaves the whole check: with no first frame header there is no geometry to judge or to
          // decode deltas with, and the DLTA count is not reported either.
          return;
        case AnimBadWidth:
          Problem(Format("width: %u, the show plays ANIMs %u pixels wide", unsigned{f.a}, unsigned{AnimWidth}));
          break;
        case AnimBadPlanes:
          Problem(Format("planes: %u, the show plays 1 to %u", unsigned{f.a}, unsigned{MaxAnimPlanes}));
          break;
        case AnimNoHeight: Problem("height: 0"); break;
        case AnimFrameTooLarge:
          Problem("frame size: " + Counted(f.a, "byte", "bytes") + ", more than the " + Thousands(f.b) +
                  " of a frame slot");
          break;
        case AnimNoCmap: Problem("CMAP: none, the show does not play an ANIM without one"); break;
        case AnimNoBody: Problem("BODY: none behind the CMAP, nothing would be drawn"); break;
        case AnimBodyLong:
          Problem("BODY: unpacks past the frame's " + Counted(f.a, "byte", "bytes") + ", cut there");
          break;
        case AnimBodyShort:
          Problem("BODY: unpacks to " + Thousands(f.a) + " of the " + Counted(f.b, "byte", "bytes") +
                  " the picture needs");
          break;
        default: break;
      }
    }
    if (layout.deltaTags < 2)
      Problem(Format("DLTA: %u chunk%s, the show needs at least 2 (one frame and the loop back)", layout.deltaTags,
                     layout.deltaTags == 1 ? "" : "s"));
    // Decoding needs the frame size and geometry from the layout, so it waits for ParseAnim's
    // consent and at least one frame. The faults above are reported either way.
    if (playable && layout.frameCount > 0) Deltas(layout);
  }

  // Every delta the player applies (frame 1 onwards; the last DLTA only
  // brings the loop back to frame 0, which stays in its slot), decoded by
  // the show's own decoder into a scratch frame. The first fault is named,
  // as the show names it.
  void Deltas(const AnimLayout& layout) {
    // Starts as zeros, not as the unpacked first picture. That is enough here because the pixels
    // are thrown away and just the decoder's faults are read.
    std::vector<uint8_t> frame(layout.frameSize);
    const AnimGeometry geometry{layout.width, layout.height, layout.planes};
    // A frameCount of 24 gives 23 deltas, numbered 0 to 22. A frameCount of 1 still has its one
    // delta checked.
    const uint32_t applied = layout.frameCount > 1 ? layout.frameCount - 1 : 1;
    for (uint32_t i = 0; i < applied; ++i) {
      const uint32_t tag = FindAnimDelta(blob_, i);
      if (tag == TagNotFound) {
        Problem(Format("delta %u: no such DLTA chunk, the frame is left as it is", unsigned{i}));
        return;
      }
      Faults faults;
      DecodeAnimDeltaAt(blob_, tag, geometry, frame.data(), faults);
      if (faults.count == 0) continue;
      const Fault& f = faults.items[0];
      switch (f.code) {
        case AnimDeltaOffsetsPastEnd: Problem(Format("delta %u: the plane offsets run past the blob's end", i)); break;
        case AnimDeltaOutside:
          Problem(Format("delta %u: plane %u's op list at %u lies outside the delta", i, f.a, f.b));
          break;
        case AnimDeltaOpsPastEnd: Problem(Format("delta %u: plane %u's ops run past the blob's end", i, f.a)); break;
        case AnimDeltaPastLastRow:
          Problem(Format("delta %u: plane %u has ops past the last row %u", i, f.a, f.b));
          break;
        default: break;
      }
      // Ends at the first faulty delta, so one damaged chunk does not add a line for each delta
      // behind it.
      return;
    }
  }

  void Fli() {
    FliLayout layout;
    ParseFli(blob_, layout);
    for (uint32_t i = 0; i < layout.faults.count; ++i) {
      const Fault& f = layout.faults.items[i];
      switch (f.code) {
        case FliHeaderShort:
          Problem("header: " + Counted(f.a, "byte", "bytes") + ", an FLI header has " + Thousands(FliHeaderSize));
          // With the header cut short there are no fields to judge, so nothing more is reported.
          return;
        case FliBadSize:
          Problem(Format("size: %ux%u, the show plays FLIs of %ux%u", f.a, f.b, FliWidth, FliHeight));
          break;
        case FliNoFrames: Problem("frames: 0, the show would play the first frame only"); break;
        case FliNoSpeed: Problem("speed: 0, a frame would fall due only every 65536 ticks"); break;
        case FliFrameHeaderPastEnd: Problem(Format("frame %u: its header lies past the blob's end", f.a)); break;
        case FliFrameCut: {
          // f.b is the frame's offset in the blob. Its stated size is read again from there, and
          // what is left is counted from there too: a frame at 60,000 in a blob of 64,000 bytes
          // has 4,000 left.
          const uint32_t size = blob_.Le32(f.b);
          Problem(Format("frame %u: ", f.a) + Counted(size, "byte", "bytes") + " stated, " +
                  Thousands(blob_.length - f.b) + " left in the blob");
          break;
        }
        // For the three chunk faults f.a is the frame's offset in the blob, not its number as in
        // the frame faults above.
        case FliChunkHeaderPastEnd:
          Problem(Format("frame at offset %u: a chunk header lies past the blob's end", f.a));
          break;
        case FliChunkTooSmall: Problem(Format("frame at offset %u: a chunk is smaller than its own header", f.a)); break;
        case FliChunkPastEnd: Problem(Format("frame at offset %u: a chunk reaches past the blob's end", f.a)); break;
        default: break;
      }
    }
  }

  const Blob& blob_;
  const BlobInfo& info_;
  std::vector<std::string>& out_;
};

// Whether a blob of this kind is what the entry plays, whatever its details.
bool KindFits(Expect expect, BlobKind kind) {
  // Must agree with the kinds BlobCheck::Run accepts: this answer decides whether records count as
  // shifted, while Run supplies the lines printed for them. A new Expect value needs a case in
  // both.
  switch (expect) {
    case ExpectPicture320: return kind == BlobKindPbm;
    case ExpectPicture640: return kind == BlobKindIlbm;
    case ExpectAnim: return kind == BlobKindAnim;
    case ExpectFli: return kind == BlobKindFli;
    case ExpectPictureOrAnim: return kind == BlobKindPbm || kind == BlobKindAnim;
  }
  return false;
}

}  // namespace

// Fills data completely or fails with readError_ set. pread may return fewer bytes than asked,
// hence the loop, and it leaves the file position alone, so Head() can be called in the middle of
// a walk.
bool PackReader::ReadAt(uint64_t offset, uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd_, data + done, count - done, static_cast<off_t>(offset + done));
    // An interrupted call has read nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file is now shorter than the size given to the constructor. It sets no errno,
    // so it gets its own text.
    if (n <= 0) {
      readError_ = Format("read error at byte %s: %s", Thousands(offset + done).c_str(),
                          n < 0 ? std::strerror(errno) : "the file ended before its stated size");
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PackReader::Next(PackRecord& record, Bytes* blob) {
  if (ended_ || at_ >= fileSize_) return false;
  record = PackRecord{};
  record.index = index_++;
  record.offset = at_;
  // One to three bytes are left, too few for a length. They are still handed out as a record, with
  // blobLength 0 and lengthCut set, so that the caller can report them.
  if (fileSize_ - at_ < 4) {
    record.lengthCut = true;
    ended_ = true;
    return true;
  }
  uint8_t p[4];
  if (!ReadAt(at_, p, 4)) {
    ended_ = true;
    return false;
  }
  // The length is little-endian: the bytes 00 FA 00 00 give 64,000. Widening each byte first keeps
  // the shift by 24 out of signed arithmetic.
  record.blobLength = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  uint64_t left = fileSize_ - at_ - 4;
  // The smaller of the two: a stated 64,000 with 50,000 bytes left gives present 50,000, which is
  // what makes Cut() true.
  record.present = record.blobLength < left ? record.blobLength : left;
  // The length comes from the file, so the limit is tested before the buffer is sized by it. For a
  // record over the limit, blob keeps its earlier contents and loaded stays false.
  if (blob != nullptr && record.blobLength <= MaxBlobLength) {
    blob->resize(record.present);
    if (!ReadAt(at_ + 4, blob->data(), blob->size())) {
      ended_ = true;
      return false;
    }
    record.loaded = true;
  }
  // The show stops at a cut record and at one too long for its blob buffer.
  if (record.Cut() || record.TooLong()) ended_ = true;
  // Added in 64 bits, so a length near 4 GiB cannot wrap round and send the walk backwards. An
  // empty record still moves it on by its 4 length bytes.
  at_ += 4 + uint64_t{record.blobLength};
  return true;
}

// Leaves the walk's position as it is. A failed read gives an empty result and also sets
// readError_, which PackVerifier::Walk reports after its loop.
Bytes PackReader::Head(uint32_t count) {
  Bytes head(fileSize_ < count ? fileSize_ : count);
  if (!ReadAt(0, head.data(), head.size())) head.clear();
  return head;
}

// Goes by the blob's bytes alone and tests with Has() before reading fields, so a truncated header
// leaves them at 0. With length 0, data is not touched.
BlobInfo ReadBlobInfo(const uint8_t* data, uint32_t length) {
  BlobInfo info;
  Blob blob{data, length};
  if (length == 0) {
    info.kind = BlobKindEmpty;
    return info;
  }
  // A FORM too short to hold its type at offset 8 falls through, and ends as unknown with an empty
  // formType.
  if (TagAt(blob, 0, "FORM") && blob.Has(8, 4)) {
    if (TagAt(blob, 8, "PBM ") || TagAt(blob, 8, "ILBM")) {
      info.kind = TagAt(blob, 8, "PBM ") ? BlobKindPbm : BlobKindIlbm;
      // BMHD counts only as the first chunk, right behind the form type. The 9 bytes from offset
      // 20 reach to the planes byte at 28, the last one read.
      info.header = TagAt(blob, 12, "BMHD") && blob.Has(20, 9);
      if (info.header) {
        info.width = blob.Be16(20);
        info.height = blob.Be16(22);
        info.planes = blob.Byte(28);
      }
      return info;
    }
    if (TagAt(blob, 8, "ANIM")) {
      info.kind = BlobKindAnim;
      // Found and read as the player does: the first FORM behind byte 0.
      uint32_t form = FindTag(blob, 1, "FORM");
      // Offsets now count from the inner FORM, and 29 bytes from it again just reach the planes
      // byte at 28.
      info.header = form != TagNotFound && blob.Has(form, 29);
      if (info.header) {
        info.width = blob.Be16(form + 20);
        info.height = blob.Be16(form + 22);
        info.planes = blob.Byte(form + 28);
        // Each plane holds one bit per pixel: 320x200 with 4 planes gives 4 * 40 * 200 = 32,000
        // bytes.
        info.frameSize = uint32_t{info.planes} * (info.width / 8u) * info.height;
      }
      info.dltaTags = CountAnimDeltas(blob);
      info.frames = info.dltaTags > 0 ? info.dltaTags - 1 : 0;
      return info;
    }
    // The fifth byte of formType stays zero and ends the string. Replacing unprintable bytes with
    // '?' keeps them off the terminal, and also means that a type starting with a zero byte does
    // not look empty to DescribeKind.
    std::memcpy(info.formType, data + 8, 4);
    for (int i = 0; i < 4; ++i)
      if (info.formType[i] < 0x20 || info.formType[i] > 0x7E) info.formType[i] = '?';
    return info;
  }
  // The 18 bytes reach to the end of the speed field at offset 16, the last one read below.
  if (blob.Has(0, 18) && (blob.Le16(4) == FliMagic || blob.Le16(4) == FlcMagic)) {
    info.kind = blob.Le16(4) == FliMagic ? BlobKindFli : BlobKindFlc;
    info.frames = blob.Le16(6);
    info.width = blob.Le16(8);
    info.height = blob.Le16(10);
    info.speed = blob.Le16(16);
  }
  return info;
}

std::string DescribeKind(const BlobInfo& info) {
  switch (info.kind) {
    case BlobKindEmpty:
      return "empty";
    case BlobKindUnknown:
      if (info.formType[0] != '\0') return Format("unknown (IFF FORM \"%s\")", info.formType);
      return "unknown";
    case BlobKindPbm:
    case BlobKindIlbm: {
      const char* type = info.kind == BlobKindPbm ? "PBM" : "ILBM";
      if (!info.header) return Format("IFF %s picture without BMHD", type);
      return Format("IFF %s picture %ux%ux%u", type, unsigned{info.width}, unsigned{info.height}, unsigned{info.planes});
    }
    case BlobKindAnim:
      if (!info.header) return "IFF ANIM without a first frame, " + Counted(info.frames, "frame", "frames");
      return Format("IFF ANIM %ux%ux%u, ", unsigned{info.width}, unsigned{info.height}, unsigned{info.planes}) +
             Counted(info.frames, "frame", "frames") + " of " + Counted(info.frameSize, "byte", "bytes");
    case BlobKindFli:
      return Format("FLI %ux%u, ", unsigned{info.width}, unsigned{info.height}) +
             Counted(info.frames, "frame", "frames") + Format(", speed %u", unsigned{info.speed});
    case BlobKindFlc:
      return Format("FLC %ux%u, ", unsigned{info.width}, unsigned{info.height}) +
             Counted(info.frames, "frame", "frames") + ", not played by the show";
  }
  return "unknown";
}

const char* KindFileStem(const BlobInfo& info) {
  switch (info.kind) {
    case BlobKindPbm:
    case BlobKindIlbm: return "picture";
    case BlobKindAnim: return "anim";
    case BlobKindFli: return "fli";
    case BlobKindFlc: return "flc";
    default: return "blob";
  }
}

const char* KindFileExtension(const BlobInfo& info) {
  switch (info.kind) {
    case BlobKindPbm:
    case BlobKindIlbm: return ".iff";
    case BlobKindAnim: return ".anim";
    case BlobKindFli: return ".fli";
    case BlobKindFlc: return ".flc";
    default: return ".bin";
  }
}

// Decodes the script's 5-byte entries: a little-endian 32-bit timing, then the control byte. Each
// entry before the end adds exactly one consumer, so a consumer's position is also the index of
// the record it reads. PackVerifier indexes by record on the strength of this.
std::vector<Consumer> ScriptConsumers() {
  std::vector<Consumer> consumers;
  // The bound asks for a whole entry, so a partial one at the end of the table is not read.
  for (uint32_t pos = 0, entry = 0; pos + 5 <= ShowScriptSize; pos += 5, ++entry) {
    const uint8_t* e = ShowScript + pos;
    uint32_t timing = uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 | uint32_t{e[3]} << 24;
    if (timing == ScriptEnd) break;
    uint8_t control = e[4];
    uint8_t mode = control & ShowModeMask;
    if (mode == ModeFade && (control & StopBit)) break;  // reads no blob and ends the show
    Consumer c;
    c.entry = entry;
    c.control = control;
    // The low half of the timing is the duration and the high half the rate: the bytes 62 0F 11 00
    // give 0x0F62 = 3938 ms and 0x0011 = 17.
    c.durationMs = static_cast<uint16_t>(timing);
    c.rate = static_cast<uint16_t>(timing >> 16);
    switch (mode) {
      case ModePicture: c.expect = ExpectPicture320; break;
      case ModeAnim:
      case ModeAnimStill: c.expect = ExpectAnim; break;
      case ModeFli: c.expect = ExpectFli; break;
      case ModeFade: c.expect = ExpectPicture640; break;
      default: c.expect = ExpectPictureOrAnim; break;
    }
    consumers.push_back(c);
  }
  return consumers;
}

// The rate is printed for a playing ANIM alone, and so is the stop bit, as the held last frame.
std::string DescribeEntry(const Consumer& c) {
  uint8_t mode = c.control & ShowModeMask;
  bool stop = (c.control & StopBit) != 0;
  std::string text = Format("entry %u: ", c.entry);
  switch (mode) {
    case ModePicture: text += Format("picture 320x200, %u ms", unsigned{c.durationMs}); break;
    case ModeAnim:
      text += Format("ANIM at %u fps, %u ms%s", unsigned{c.rate}, unsigned{c.durationMs},
                     stop ? ", holds its last frame" : "");
      break;
    case ModeAnimStill: text += Format("ANIM held on its first page, %u ms", unsigned{c.durationMs}); break;
    case ModeFli: text += Format("FLI, %u ms", unsigned{c.durationMs}); break;
    case ModeFade: text += Format("fade, then picture 640x480, %u ms", unsigned{c.durationMs}); break;
    default: text += Format("%s, %u ms", ExpectName(c.expect), unsigned{c.durationMs}); break;
  }
  return text;
}

std::string RecogniseFile(const Bytes& head) {
  // Both helpers test the size first, so a short or empty head matches nothing.
  auto at = [&](size_t pos, const char* magic, size_t count) {
    return head.size() >= pos + count && std::memcmp(head.data() + pos, magic, count) == 0;
  };
  auto digit = [&](size_t pos) { return head.size() > pos && head[pos] >= '0' && head[pos] <= '9'; };
  if (at(0, "\x89PNG\r\n\x1a\n", 8)) return "a PNG file";
  if (at(0, "GIF87a", 6) || at(0, "GIF89a", 6)) return "a GIF file";
  if (at(0, "\xFF\xD8\xFF", 3)) return "a JPEG file";
  // The second signature is the end-of-directory record, which an empty archive starts with.
  if (at(0, "PK\x03\x04", 4) || at(0, "PK\x05\x06", 4)) return "a ZIP file";
  // The literal is split because a hex escape takes every hex digit that follows it, and the E of
  // ELF is one.
  if (at(0, "\x7F" "ELF", 4)) return "an ELF program";
  if (at(0, "FORM", 4)) {
    if (at(8, "ANIM", 4)) return "an IFF ANIM file";
    if (at(8, "PBM ", 4) || at(8, "ILBM", 4)) return "an IFF picture";
    return "an IFF file";
  }
  if (head.size() >= 6) {
    // The same two bytes that ReadBlobInfo tests. As they are tested before the module tag, a file
    // matching here is named FLI or FLC whatever stands at offset 1080.
    uint16_t magic = static_cast<uint16_t>(head[4] | head[5] << 8);
    if (magic == FliMagic) return "an FLI file";
    if (magic == FlcMagic) return "an FLC file";
  }
  // The module's format tag follows its 20-byte title and 31 sample headers.
  constexpr size_t ModTag = 1080;
  // The title and 31 headers of 30 bytes make 950, and the song length, one more byte and the
  // 128-byte order table bring it to 1080. The last two tests take channel counts of one digit, as
  // in 6CHN, and of two, as in 12CH.
  if (at(ModTag, "M.K.", 4) || at(ModTag, "M!K!", 4) || at(ModTag, "FLT4", 4) || at(ModTag, "FLT8", 4) ||
      (digit(ModTag) && at(ModTag + 1, "CHN", 3)) || (digit(ModTag) && digit(ModTag + 1) && at(ModTag + 2, "CH", 2)))
    return "a MOD file";
  return "";
}

namespace {

// Each complete record is checked against its own entry and against the
// next one: a record left out shows as every kind behind it shifted by one.
struct CheckedRecord {
  // For the record at the last entry there is no next one: fitsNext stays false and problemsNext
  // empty.
  bool fits = false, fitsNext = false;
  std::vector<std::string> problems, problemsNext;
};

// What the walk over the pack found.
struct PackWalk {
  // Position i is record i, without gaps, since the walk ends at the first record that is not
  // complete.
  std::vector<CheckedRecord> checked;
  bool cut = false;  // the walk stopped at a record the show cannot read
  uint32_t trailing = 0;
  uint64_t trailingFrom = 0;
  // trailingCut speaks of the last trailing record seen. walkStopped says that there was at least
  // one more behind the limit.
  bool trailingCut = false, walkStopped = false;
};

// The lines of verify for one pack.
class PackVerifier {
 public:
  PackVerifier(PackReader& reader, const std::string& name)
      : reader_(reader), name_(name), consumers_(ScriptConsumers()),
        wanted_(static_cast<uint32_t>(consumers_.size())) {}

  // The order matters: ReportKinds reads what Walk gathered and sets shifted_, which ReportCount
  // then depends on. The lines are moved out at the end, so this is good for one call.
  std::vector<std::string> Run() {
    Walk();
    ReportKinds();
    ReportCount();
    ReportTrailing();
    return std::move(lines_);
  }

 private:
  // record, named with the entry of consumer
  std::string RecordName(uint32_t record, uint32_t consumer) const {
    return Format("%s: record %u (entry %u, %s)", name_.c_str(), record, consumers_[consumer].entry,
                  ExpectName(consumers_[consumer].expect));
  }

  void Walk();
  bool EndsWalk(const PackRecord& r);
  CheckedRecord Check(const PackRecord& r, const Bytes& blob) const;
  void ReportKinds();
  void ReportCount();
  void ReportTrailing();

  PackReader& reader_;
  const std::string& name_;
  // Must stay declared ahead of wanted_, which is initialised from its size; members are
  // initialised in the order of declaration.
  const std::vector<Consumer> consumers_;
  const uint32_t wanted_;
  PackWalk walk_;
  bool shifted_ = false;  // the kinds are one entry late: a record is missing
  std::vector<std::string> lines_;
};

void PackVerifier::Walk() {
  PackRecord r;
  Bytes blob;
  uint32_t seen = 0;
  // seen is the index of the record about to be read. Records behind the script's last entry are
  // asked for without a buffer, so just their 4 length bytes are read.
  while (reader_.Next(r, seen < wanted_ ? &blob : nullptr)) {
    ++seen;
    if (r.index >= wanted_) {
      if (walk_.trailing++ == 0) walk_.trailingFrom = r.offset;
      walk_.trailingCut = r.Cut();
      // With a limit of 100, record 99 is the last one counted. One further call only finds out
      // whether anything follows it, which decides the wording in ReportTrailing.
      if (r.index + 1 >= MaxRecordsWalked) {
        PackRecord more;
        walk_.walkStopped = reader_.Next(more, nullptr);
        break;
      }
      continue;
    }
    if (EndsWalk(r)) {
      walk_.cut = true;
      break;
    }
    walk_.checked.push_back(Check(r, blob));
  }
  // Next() returns false both at the end and on a read error, so the error text tells them apart.
  // Setting cut keeps ReportCount and ReportTrailing from drawing conclusions from a walk that
  // broke off.
  if (!reader_.ReadError().empty()) {
    lines_.push_back(name_ + ": " + reader_.ReadError());
    walk_.cut = true;
  }
}

// True, with its line, for a record the show stops at: nothing behind it is read.
bool PackVerifier::EndsWalk(const PackRecord& r) {
  // A file of another format has its first four bytes taken for a length: "GIF8" reads as
  // 944,130,375, far over the limit. A first record that is merely cut, and whose start is not
  // recognised, goes on to the ordinary lines below.
  if (r.index == 0 && (r.Cut() || r.TooLong())) {
    std::string looks = RecogniseFile(reader_.Head(1084));
    std::string start = name_ + ": not a pack: the first record would be " + Counted(r.blobLength, "byte", "bytes");
    if (!looks.empty()) {
      lines_.push_back(start + "; this looks like " + looks);
      return true;
    }
    if (r.TooLong()) {
      lines_.push_back(start + ", more than the " + Thousands(MaxBlobLength) + " the show's blob buffer holds");
      return true;
    }
  }
  // The index is a valid position in consumers_ here, because Walk handles records from wanted_
  // onwards before calling this.
  std::string who = RecordName(r.index, r.index);
  // Has to come before the test of Cut(), which is true for this case as well but would print a
  // blobLength that was never read.
  if (r.lengthCut) {
    lines_.push_back(who + ": length: only " + Thousands(reader_.FileSize() - r.offset) +
                     " of its 4 length bytes in the file");
    return true;
  }
  // Tested before Cut(), so a record both too long and cut is reported as too long.
  if (r.TooLong()) {
    lines_.push_back(who + ": length: " + Counted(r.blobLength, "byte", "bytes") + ", more than the " +
                     Thousands(MaxBlobLength) + " the show's blob buffer holds");
    return true;
  }
  if (r.Cut()) {
    lines_.push_back(who + ": length: " + Counted(r.blobLength, "byte", "bytes") + " stated, only " +
                     Thousands(r.present) + " in the file");
    return true;
  }
  return false;
}

CheckedRecord PackVerifier::Check(const PackRecord& r, const Bytes& blob) const {
  // Takes the stated length for the buffer's, which holds because EndsWalk has turned away cut and
  // overlong records. Walk reuses the buffer for the next record, but the result keeps only flags
  // and text.
  Blob b{blob.data(), r.blobLength};
  BlobInfo info = ReadBlobInfo(b.data, b.length);
  CheckedRecord c;
  c.fits = KindFits(consumers_[r.index].expect, info.kind);
  BlobCheck(b, info, c.problems).Run(consumers_[r.index].expect);
  if (r.index + 1 < wanted_) {
    c.fitsNext = KindFits(consumers_[r.index + 1].expect, info.kind);
    BlobCheck(b, info, c.problemsNext).Run(consumers_[r.index + 1].expect);
  }
  return c;
}

// The problems of each complete record: against the entry behind it when
// the records from the first misfit on all fit one entry further.
void PackVerifier::ReportKinds() {
  const std::vector<CheckedRecord>& checked = walk_.checked;
  const uint32_t complete = static_cast<uint32_t>(checked.size());
  uint32_t firstMisfit = 0;
  while (firstMisfit < complete && checked[firstMisfit].fits) ++firstMisfit;
  // A shift is considered when the walk was not cut, exactly one record is short and some kind is
  // wrong. With entries picture, ANIM, FLI and records picture, FLI, the first misfit is record 1.
  shifted_ = !walk_.cut && complete + 1 == wanted_ && firstMisfit < complete;
  // Every record from the misfit on must fit the next entry, or the idea is dropped. In the
  // example the FLI fits entry 2, so a record seems to be missing after record 0. One missing from
  // a run of equal kinds shows only where the run ends.
  for (uint32_t i = firstMisfit; shifted_ && i < complete; ++i) shifted_ = checked[i].fitsNext;
  for (uint32_t i = 0; i < complete; ++i) {
    bool next = shifted_ && i >= firstMisfit;
    if (shifted_ && i == firstMisfit) {
      std::string where = firstMisfit == 0 ? "before record 0" : Format("after record %u", firstMisfit - 1);
      std::string behind =
          firstMisfit + 1 == complete
              ? Format("record %u holds the kind of entry %u", firstMisfit, consumers_[firstMisfit + 1].entry)
              : Format("records %u to %u hold the kinds of entries %u to %u", firstMisfit, complete - 1,
                       consumers_[firstMisfit + 1].entry, consumers_[complete].entry);
      lines_.push_back(name_ + ": a record seems to be missing " + where + ": " + behind);
    }
    // Shifted records are judged and named by the entry they seem to belong to, so one missing
    // record does not give a wrong kind for each one behind it.
    for (const std::string& p : next ? checked[i].problemsNext : checked[i].problems)
      lines_.push_back(RecordName(i, next ? i + 1 : i) + ": " + p);
  }
}

void PackVerifier::ReportCount() {
  const uint32_t complete = static_cast<uint32_t>(walk_.checked.size());
  // Left out when shifted_ is set, as the missing record has then been reported with its place.
  // Being below wanted_ also makes complete a valid position in consumers_.
  if (!walk_.cut && !shifted_ && complete < wanted_) {
    lines_.push_back(Format("%s: count: %u records, the built-in script reads %u: entry %u finds none",
                            name_.c_str(), complete, wanted_, consumers_[complete].entry));
  }
}

void PackVerifier::ReportTrailing() {
  const uint32_t trailing = walk_.trailing;
  if (walk_.cut || trailing == 0) return;
  std::string bytes = Counted(reader_.FileSize() - walk_.trailingFrom, "byte", "bytes");
  // A single cut record is most likely stray bytes at the end, so their number is given without
  // calling them a record.
  if (trailing == 1 && walk_.trailingCut)
    lines_.push_back(
        Format("%s: trailing: %s behind record %u, never read", name_.c_str(), bytes.c_str(), wanted_ - 1));
  else if (walk_.walkStopped)
    lines_.push_back(Format("%s: trailing: more than %u records (%s) behind record %u, never read; not walked "
                            "past record %u",
                            name_.c_str(), trailing, bytes.c_str(), wanted_ - 1, MaxRecordsWalked - 1));
  else
    lines_.push_back(Format("%s: trailing: %u more record%s (%s) behind record %u, never read", name_.c_str(),
                            trailing, trailing == 1 ? "" : "s", bytes.c_str(), wanted_ - 1));
}

}  // namespace

// Expects a reader that has not been advanced: record indexes are matched to the script's entries
// from 0. Afterwards the reader is used up.
std::vector<std::string> VerifyPack(PackReader& reader, const std::string& name) {
  return PackVerifier(reader, name).Run();
}

std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Sets a comma wherever a multiple of three digits is left: in 1234567 before the 2, with six
    // left, and before the 5, with three. The test of i keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Zero takes the plural, as in "0 bytes".
std::string Counted(uint64_t n, const char* one, const char* many) { return Thousands(n) + " " + (n == 1 ? one : many); }

}  // namespace packtool
