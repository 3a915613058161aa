// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/capture_music.h"

#include <cstdio>
#include <filesystem>
#include <utility>


namespace host {

namespace {

// Longest piece of audio pulled from the source at once.
constexpr uint32_t AudioChunkFrames = 4096;

}  // namespace

// ownPath_ reads the member path_, set first because it is declared first, not the moved-from
// parameter. It is settled here since Open fills in an empty path_, and Finish must still tell the
// two cases apart.
CaptureMusic::CaptureMusic(std::string path, std::string names, std::function<std::string()> partsFolder)
    : path_(std::move(path)), ownPath_(!path_.empty()), names_(std::move(names)), partsFolder_(std::move(partsFolder)) {}

bool CaptureMusic::Open() {
  if (!ownPath_ && partsFolder_) path_ = (std::filesystem::path(partsFolder_()) / "music.wav").string();
  std::string error;
  const FileClaim claim = [this](const struct stat& info, std::string& why) {
    return Context().ClaimFile(path_, info, why);
  };
  if (!wav_.Open(path_, error, claim)) return Context().Fail(error);
  return true;
}

void CaptureMusic::Advance(machine::Time t) {
  if (!wav_.IsOpen()) return;
  // The frames written so far are the WAV's place on the timeline, so a call adds only the
  // difference: with a target of 10000 and 1808 written, 8192 remain, rendered as two pieces of
  // 4096. A target already reached adds nothing instead of wrapping below zero.
  const uint64_t target = AudioFramesBefore(t);
  uint64_t pending = target > wav_.FramesWritten() ? target - wav_.FramesWritten() : 0;
  // Silence while nothing plays, written as the show goes like the music.
  if (source_ == nullptr) {
    if (!wav_.AppendSilence(pending)) Failed();
    return;
  }
  opened_ = true;
  int16_t audio[AudioChunkFrames * 2];
  while (pending > 0) {
    const uint32_t piece = pending > AudioChunkFrames ? AudioChunkFrames : static_cast<uint32_t>(pending);
    source_->Render(audio, piece);
    // Both channels are searched, and no further once a nonzero sample has been found.
    for (uint32_t i = 0; i < piece * 2 && !sounded_; ++i) sounded_ = audio[i] != 0;
    if (!wav_.Append(audio, piece)) return Failed();
    pending -= piece;
  }
}

// Audio before the music starts is silence of the same timeline.
void CaptureMusic::Music(machine::AudioSource* source, machine::Time t) {
  // The old source is rendered up to t before it is replaced, so its last samples are not lost
  // when the music stops.
  Advance(t);
  source_ = source;
}

void CaptureMusic::Failed() {
  // Cleared first, because inside the show the next call can unwind the machine and not return.
  source_ = nullptr;
  Context().Failed(wav_.Error());
}

void CaptureMusic::Conclude() {
  if (!wav_.IsOpen() || sounded_) return;
  bool card = false;
  for (const std::string& entry : machine::DosEnvironment()) card = card || entry.rfind(machine::SoundCardVariable, 0) == 0;
  // The music said why when it could not play: a module missing, unreadable
  // or refused.
  std::string trouble = Context().MusicTrouble();
  const std::string silent = "; the music is silent";
  // The ending is cut because the line said below has it already: "no module; the music is silent"
  // leaves "no module".
  if (trouble.size() > silent.size() && trouble.compare(trouble.size() - silent.size(), silent.size(), silent) == 0) {
    trouble.resize(trouble.size() - silent.size());
  }
  // The first cause that holds is the one said, so a missing card hides the music's own message.
  const std::string why = !card              ? "the machine has no sound card (--no-sound-card or TESSALOC_SOUND_CARD=none)"
                          : !trouble.empty() ? trouble
                          : !opened_         ? "the show's music did not play"
                                             : "the module made no sound";
  Context().Say(names_ + ": the music is silent: " + why);
}

void CaptureMusic::Finish(CaptureEnding ending) {
  if (!wav_.IsOpen()) return;
  std::string error;
  if (!wav_.Close(error)) Context().Fail(error);
  // A music.wav in the parts folder is not removed here, even when empty.
  if (ending == CaptureEnding::Failed && wav_.DataBytes() == 0 && ownPath_) std::remove(path_.c_str());
}

}  // namespace host
