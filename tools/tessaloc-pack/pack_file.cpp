#include "pack_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codecs/blob.h"
#include "show/show_state.h"

namespace packtool {

namespace {

constexpr uint16_t FliMagic = 0xAF11;
constexpr uint32_t FliHeaderSize = 128;
constexpr uint32_t FliFrameHeaderSize = 16;
constexpr uint16_t AnimWidth = 320;
constexpr uint8_t MaxAnimPlanes = 4;
constexpr uint32_t MaxFrameSize = 40960;   // four slots in the 163,840-byte frame store
constexpr uint32_t Picture320Bytes = 64000;
constexpr uint32_t Picture640Bytes = 480 * 160;
constexpr uint32_t PaletteBytes = 768;

bool TagAt(const Blob& blob, uint32_t at, const char* tag) {
  return blob.Has(at, 4) && std::memcmp(blob.data + at, tag, 4) == 0;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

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
  BlobCheck(const Blob& blob, const BlobInfo& info, std::vector<std::string>& out) : blob_(blob), info_(info), out_(out) {}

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
        if (info_.kind == BlobKindAnim)
          Anim();
        else if (Kind(BlobKindPbm, "a 320x200 PBM picture or an IFF ANIM"))
          Picture(320, 200, 8, Picture320Bytes);
        break;
    }
  }

 private:
  void Problem(const std::string& text) { out_.push_back(text); }

  bool Kind(BlobKind want, const char* wanted) {
    if (info_.kind == want) return true;
    Problem("kind: " + DescribeKind(info_) + ", the entry plays " + wanted);
    return false;
  }

  // Palette then BODY, as the decoders find them; the data the BODY unpacks to.
  // The ANIM player stops at the BODY's stated end; the picture decoders do not.
  void PaletteAndBody(uint32_t from, uint32_t needed, bool bodyLengthBounds) {
    uint32_t cmap = FindTag(blob_, from, "CMAP");
    uint32_t behind = from;
    if (cmap == TagNotFound) {
      Problem("CMAP: none, the picture would show in the colours before it");
    } else {
      uint32_t length = blob_.Be32(cmap + 4);
      if (!blob_.Has(cmap + 8, length)) {
        Problem(Format("CMAP: %u bytes stated, the blob ends before them", length));
        return;
      }
      if (length > PaletteBytes) Problem(Format("CMAP: %u bytes, more than the %u of the palette", length, PaletteBytes));
      behind = cmap + 8 + length;
    }
    uint32_t body = FindTag(blob_, behind, "BODY");
    if (body == TagNotFound) {
      Problem("BODY: none behind the CMAP, nothing would be drawn");
      return;
    }
    uint32_t source = body + 8;
    uint32_t bodyLength = blob_.Be32(body + 4);
    uint32_t end = bodyLengthBounds && blob_.Has(source, bodyLength) ? source + bodyLength : blob_.length;
    uint64_t written = 0;
    ByteRun run;
    while (source < end && written < needed && UnpackRun(blob_, source, run)) written += run.count;
    if (written < needed)
      Problem(Format("BODY: unpacks to %llu of the %u bytes the picture needs", static_cast<unsigned long long>(written),
                     needed));
  }

  void Picture(uint16_t width, uint16_t height, uint8_t planes, uint32_t needed) {
    if (!info_.header) {
      Problem("BMHD: none at the start of the form");
    } else if (info_.width != width || info_.height != height || info_.planes != planes) {
      Problem(Format("size: %ux%ux%u, the entry shows %ux%u with %u planes", unsigned{info_.width},
                     unsigned{info_.height}, unsigned{info_.planes}, unsigned{width}, unsigned{height},
                     unsigned{planes}));
    }
    PaletteAndBody(1, needed, false);
  }

  void Anim() {
    if (!info_.header) {
      Problem("first frame: no FORM with a bitmap header behind the ANIM header");
      return;
    }
    bool sizeOk = true;
    if (info_.width != AnimWidth) {
      Problem(Format("width: %u, the show plays ANIMs %u pixels wide", unsigned{info_.width}, unsigned{AnimWidth}));
      sizeOk = false;
    }
    if (info_.planes == 0 || info_.planes > MaxAnimPlanes) {
      Problem(Format("planes: %u, the show plays 1 to %u", unsigned{info_.planes}, unsigned{MaxAnimPlanes}));
      sizeOk = false;
    }
    if (info_.height == 0) {
      Problem("height: 0");
      sizeOk = false;
    }
    if (info_.frameSize > MaxFrameSize) {
      Problem(Format("frame size: %u bytes, more than the %u of a frame slot", info_.frameSize, MaxFrameSize));
      sizeOk = false;
    }
    if (info_.dltaTags < 2)
      Problem(Format("DLTA: %u chunk%s, the show needs at least 2 (one frame and the loop back)", info_.dltaTags,
                     info_.dltaTags == 1 ? "" : "s"));
    if (sizeOk) PaletteAndBody(FindTag(blob_, 1, "FORM") + 1, info_.frameSize, true);
  }

  void Fli() {
    if (blob_.length < FliHeaderSize) {
      Problem(Format("header: %u bytes, an FLI header has %u", blob_.length, FliHeaderSize));
      return;
    }
    if (info_.width != 320 || info_.height != 200)
      Problem(Format("size: %ux%u, the show plays FLIs of 320x200", unsigned{info_.width}, unsigned{info_.height}));
    if (info_.frames == 0) Problem("frames: 0, the show would play the first frame only");
    if (info_.speed == 0) Problem("speed: 0, a frame would fall due only every 65536 ticks");
    uint32_t f = FliHeaderSize;
    for (uint32_t i = 0; i < info_.frames; ++i) {
      if (!blob_.Has(f, FliFrameHeaderSize)) {
        Problem(Format("frame %u: its header lies past the blob's end", i + 1));
        return;
      }
      uint32_t size = blob_.Le32(f);
      if (size < FliFrameHeaderSize || !blob_.Has(f, size)) {
        Problem(Format("frame %u: %u bytes stated, %u left in the blob", i + 1, size, blob_.length - f));
        return;
      }
      f += size;
    }
  }

  const Blob& blob_;
  const BlobInfo& info_;
  std::vector<std::string>& out_;
};

}  // namespace

PackLayout ReadLayout(const Bytes& pack) {
  PackLayout layout;
  layout.fileSize = pack.size();
  uint64_t at = 0;
  while (at < pack.size()) {
    PackRecord record;
    record.index = static_cast<uint32_t>(layout.records.size());
    record.offset = at;
    if (pack.size() - at < 4) {
      record.lengthCut = true;
      layout.records.push_back(record);
      break;
    }
    const uint8_t* p = pack.data() + at;
    record.blobLength = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    uint64_t left = pack.size() - at - 4;
    record.present = record.blobLength < left ? record.blobLength : left;
    layout.records.push_back(record);
    // The show stops at a cut record and at one too long for its blob buffer.
    if (record.present < record.blobLength || record.blobLength > MaxBlobLength) break;
    at += 4 + uint64_t{record.blobLength};
  }
  return layout;
}

BlobInfo ReadBlobInfo(const uint8_t* data, uint32_t length) {
  BlobInfo info;
  Blob blob{data, length};
  if (length == 0) {
    info.kind = BlobKindEmpty;
    return info;
  }
  if (TagAt(blob, 0, "FORM") && blob.Has(8, 4)) {
    if (TagAt(blob, 8, "PBM ") || TagAt(blob, 8, "ILBM")) {
      info.kind = TagAt(blob, 8, "PBM ") ? BlobKindPbm : BlobKindIlbm;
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
      info.header = form != TagNotFound && blob.Has(form, 29);
      if (info.header) {
        info.width = blob.Be16(form + 20);
        info.height = blob.Be16(form + 22);
        info.planes = blob.Byte(form + 28);
        info.frameSize = uint32_t{info.planes} * (info.width / 8u) * info.height;
      }
      uint32_t formEnd = blob.Be32(4);
      for (uint32_t t = FindTag(blob, 1, "DLTA"); t != TagNotFound && t < formEnd; t = FindTag(blob, t + 1, "DLTA"))
        ++info.dltaTags;
      info.frames = info.dltaTags > 0 ? info.dltaTags - 1 : 0;
      return info;
    }
    std::memcpy(info.formType, data + 8, 4);
    for (int i = 0; i < 4; ++i)
      if (info.formType[i] < 0x20 || info.formType[i] > 0x7E) info.formType[i] = '?';
    return info;
  }
  if (blob.Has(0, 18) && blob.Le16(4) == FliMagic) {
    info.kind = BlobKindFli;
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
      if (!info.header) return Format("IFF ANIM without a first frame, %u frames", info.frames);
      return Format("IFF ANIM %ux%ux%u, %u frames of %u bytes", unsigned{info.width}, unsigned{info.height},
                    unsigned{info.planes}, info.frames, info.frameSize);
    case BlobKindFli:
      return Format("FLI %ux%u, %u frames, speed %u", unsigned{info.width}, unsigned{info.height}, info.frames,
                    unsigned{info.speed});
  }
  return "unknown";
}

const char* KindFileStem(const BlobInfo& info) {
  switch (info.kind) {
    case BlobKindPbm:
    case BlobKindIlbm: return "picture";
    case BlobKindAnim: return "anim";
    case BlobKindFli: return "fli";
    default: return "blob";
  }
}

const char* KindFileExtension(const BlobInfo& info) {
  switch (info.kind) {
    case BlobKindPbm:
    case BlobKindIlbm: return ".iff";
    case BlobKindAnim: return ".anim";
    case BlobKindFli: return ".fli";
    default: return ".bin";
  }
}

std::vector<Consumer> ScriptConsumers() {
  std::vector<Consumer> consumers;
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

std::vector<std::string> VerifyPack(const Bytes& pack, const std::string& name) {
  std::vector<std::string> lines;
  PackLayout layout = ReadLayout(pack);
  std::vector<Consumer> consumers = ScriptConsumers();
  const uint32_t wanted = static_cast<uint32_t>(consumers.size());
  auto recordName = [&](uint32_t i) {
    if (i < wanted) return Format("%s: record %u (entry %u, %s)", name.c_str(), i, consumers[i].entry,
                                  ExpectName(consumers[i].expect));
    return Format("%s: record %u", name.c_str(), i);
  };

  bool cut = false;
  uint32_t complete = 0;
  for (const PackRecord& r : layout.records) {
    if (r.index >= wanted) break;
    std::string who = recordName(r.index);
    if (r.lengthCut) {
      lines.push_back(Format("%s: length: only %llu of its 4 length bytes in the file", who.c_str(),
                             static_cast<unsigned long long>(layout.fileSize - r.offset)));
      cut = true;
      break;
    }
    if (r.blobLength > MaxBlobLength) {
      // The show stops at this record: nothing behind it is read.
      lines.push_back(Format("%s: length: %u bytes, more than the %u the show's blob buffer holds", who.c_str(),
                             r.blobLength, MaxBlobLength));
      cut = true;
      break;
    }
    if (r.present < r.blobLength) {
      lines.push_back(Format("%s: length: %u bytes stated, only %llu in the file", who.c_str(), r.blobLength,
                             static_cast<unsigned long long>(r.present)));
      cut = true;
      break;
    }
    ++complete;
    Blob blob{pack.data() + r.offset + 4, r.blobLength};
    BlobInfo info = ReadBlobInfo(blob.data, blob.length);
    std::vector<std::string> problems;
    BlobCheck(blob, info, problems).Run(consumers[r.index].expect);
    for (const std::string& p : problems) lines.push_back(who + ": " + p);
  }
  if (!cut && complete < wanted) {
    lines.push_back(Format("%s: count: %u records, the built-in script reads %u: entry %u finds none", name.c_str(),
                           complete, wanted, consumers[complete].entry));
  }
  if (!cut && layout.records.size() > wanted) {
    const PackRecord& first = layout.records[wanted];
    uint64_t bytes = layout.fileSize - first.offset;
    size_t extra = layout.records.size() - wanted;
    if (extra == 1 && (first.lengthCut || first.present < first.blobLength))
      lines.push_back(Format("%s: trailing: %llu bytes behind record %u, never read", name.c_str(),
                             static_cast<unsigned long long>(bytes), wanted - 1));
    else
      lines.push_back(Format("%s: trailing: %zu more record%s (%llu bytes) behind record %u, never read",
                             name.c_str(), extra, extra == 1 ? "" : "s", static_cast<unsigned long long>(bytes),
                             wanted - 1));
  }
  return lines;
}

}  // namespace packtool
