// SPDX-License-Identifier: GPL-3.0-or-later
// MURANE.MOD: four channels (drums, bass, chords, lead) over synthesized
// samples, in A minor, 125 BPM, sixteen rows to a bar.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "authoring/mod_writer.h"
#include "demo_content.h"

namespace demo {

namespace {

// Synthesizes six instrument samples, lays out nine four-bar patterns and hands the finished song
// to WriteMod. Each Section describes one pattern by chords, drum style, bass and melody text;
// BuildPattern turns it into 64 rows of 4 channels, with ParseNote reading the melody. MakeModule
// fills the samples first, then the patterns in section order, then the play order that refers to
// them by index. Sample numbers count from 1, since 0 in a MOD cell means no sample.
enum SampleNumber : uint8_t { SampleKick = 1, SampleSnare, SampleHat, SampleBass, SampleLead, SamplePad };

int8_t ToSample(double v) { return int8_t(std::clamp(RoundToInt(v * 127.0), -127, 127)); }

// A band-limited sawtooth of the given phase (cycles), harmonics up to count.
double Saw(double phase, int harmonics, double rolloff) {
  // Harmonic k runs k whole cycles while the phase runs one, so the wave closes wherever the phase
  // is a whole number; the looped samples rely on this. The rolloff compounds: at 0.8, harmonic 3
  // weighs 0.64 / 3.
  double sum = 0, amp = 1;
  for (int k = 1; k <= harmonics; ++k) {
    sum += Sin(2 * Pi * phase * k) / k * amp;
    amp *= rolloff;
  }
  return sum;
}

// The pitch drops from 170 towards 42, so the phase is summed step by step; freq * n would jump as
// freq changes. The level holds for 300 samples, then decays to about 3% (0.9985 to the power
// 2300), which keeps the end from clicking loudly.
ModSample Kick() {
  ModSample s{"kick", {}, 0, 64, 0, 0};
  double phase = 0, freq = 170, env = 1;
  for (int n = 0; n < 2600; ++n) {
    s.data.push_back(ToSample(Sin(2 * Pi * phase) * env * 0.95));
    phase += freq / 8287.0;
    freq = 42 + (freq - 42) * 0.9965;
    env *= n < 300 ? 1.0 : 0.9985;
  }
  return s;
}

ModSample Snare(Rng& rng) {
  ModSample s{"snare", {}, 0, 56, 0, 0};
  double envNoise = 1, envTone = 1, phase = 0, last = 0;
  for (int n = 0; n < 2200; ++n) {
    double noise = rng.Unit() * 2 - 1;
    // Taking away part of the previous noise value thins the low end. The noise outlasts the tone:
    // after 2200 samples it keeps about 2%, the tone under 0.1%.
    double hp = noise - last * 0.4;
    last = noise;
    double v = hp * envNoise * 0.7 + Sin(2 * Pi * phase) * envTone * 0.5;
    phase += 185.0 / 8287.0;
    envNoise *= 0.9982;
    envTone *= 0.9965;
    s.data.push_back(ToSample(v));
  }
  return s;
}

ModSample Hat(Rng& rng) {
  ModSample s{"hat", {}, 0, 40, 0, 0};
  double env = 1, last = 0;
  for (int n = 0; n < 600; ++n) {
    double noise = rng.Unit() * 2 - 1;
    s.data.push_back(ToSample((noise - last) * 0.5 * env));
    last = noise;
    env *= 0.991;
  }
  return s;
}

// One 64-sample cycle, looped: a warm saw for the bass.
ModSample Bass() {
  ModSample s{"bass", {}, 0, 60, 0, 64};
  for (int n = 0; n < 64; ++n) s.data.push_back(ToSample(Saw(n / 64.0, 10, 0.8) * 0.55));
  return s;
}

// One 16-sample cycle of a pulse a quarter wide, looped; an octave above the
// bass and the chords for the same note.
ModSample Lead() {
  ModSample s{"lead", {}, 0, 44, 0, 16};
  for (int n = 0; n < 16; ++n) {
    double p = n / 16.0, v = 0;
    // Fourier series of the pulse, centred on 0.125 and without its constant term, so the wave
    // averages zero. Sixteen samples can carry only harmonics below 8, hence the limit of 7.
    for (int k = 1; k <= 7; ++k) v += Sin(Pi * k * 0.25) * Cos(2 * Pi * k * (p - 0.125)) / k * 0.9;
    s.data.push_back(ToSample(v * 0.55));
  }
  return s;
}

// Three detuned saws that all close their cycles on the 4,096-sample loop.
ModSample Pad() {
  ModSample s{"pad", {}, 0, 34, 0, 4096};
  for (int n = 0; n < 4096; ++n) {
    // Whole cycle counts (64, 65, 63) make the loop seam continuous; a fractional count would
    // click on each repeat.
    double v = Saw(n * 64.0 / 4096, 6, 0.7) + Saw(n * 65.0 / 4096, 6, 0.7) + Saw(n * 63.0 / 4096, 6, 0.7) * 0.8;
    s.data.push_back(ToSample(v * 0.22));
  }
  return s;
}

struct Chord {
  int root;  // semitone above C
  bool minor;
};

constexpr Chord ChordAm{9, true}, ChordF{5, false}, ChordC{0, false}, ChordG{7, false}, ChordE{4, false},
    ChordDm{2, true}, ChordEm{4, true};

// One pattern of four bars, one chord to a bar. A null melody leaves the lead channel empty,
// walkingBass counts only when bass is set, and fill does nothing with DrumsNone.
struct Section {
  Chord chords[4];
  const char* melody;  // 64 steps: note (C4..B5), "-" hold, "." off
  enum Drums { DrumsNone, DrumsHats, DrumsFull, DrumsHalf } drums;
  bool walkingBass;
  bool bass;
  bool fill;
};

// Pitches of the melody notation; octave 4 is the lowest the lead plays.
bool ParseNote(const std::string& token, int& octave, int& semitone) {
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (token.size() < 2 || token[0] < 'A' || token[0] > 'G') return false;
  semitone = base[token[0] - 'A'];
  size_t i = 1;
  if (token[i] == '#') {
    ++semitone;
    ++i;
  }
  if (i >= token.size()) return false;
  octave = token[i] - '4';
  // A sharp can carry B into the next octave: B#4 gives 12, which becomes semitone 0 of octave 1,
  // the same as C5.
  if (semitone >= 12) {
    semitone -= 12;
    ++octave;
  }
  return octave >= 0 && octave <= 2;
}

std::vector<ModNote> BuildPattern(const Section& section) {
  std::vector<ModNote> rows(64 * 4);
  auto at = [&](int row, int ch) -> ModNote& { return rows[size_t(row) * 4 + ch]; };
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& chord = section.chords[bar];
    int r0 = bar * 16;
    // Drums, channel 0.
    for (int step = 0; step < 16; ++step) {
      ModNote& n = at(r0 + step, 0);
      uint8_t sample = 0, volume = 64;
      switch (section.drums) {
        case Section::DrumsNone: break;
        case Section::DrumsHats:
          if (step % 4 == 2) sample = SampleHat, volume = 32;
          break;
        case Section::DrumsFull:
          // Steps 0, 6 and 8 are even too, so the kick test must come before the hat test.
          if (step == 0 || step == 6 || step == 8) sample = SampleKick;
          else if (step == 4 || step == 12) sample = SampleSnare;
          else if (step % 2 == 0) sample = SampleHat, volume = 36;
          else if (step == 15) sample = SampleHat, volume = 20;
          break;
        case Section::DrumsHalf:
          if (step == 0 || step == 10) sample = SampleKick;
          else if (step == 8) sample = SampleSnare;
          else if (step % 2 == 0) sample = SampleHat, volume = 30;
          break;
      }
      if (section.fill && bar == 3 && step >= 8 && section.drums != Section::DrumsNone) {
        static const int fillSteps[] = {8, 10, 12, 13, 14, 15};
        if (std::find(std::begin(fillSteps), std::end(fillSteps), step) != std::end(fillSteps)) {
          sample = SampleSnare;
          // The roll swells from 30 on step 8 to 58 on step 15, replacing what the style put
          // there.
          volume = uint8_t(30 + (step - 8) * 4);
        }
      }
      if (sample) {
        n.sample = sample;
        n.period = ModPeriod(1, 0);
        // 64 means no override: the note keeps its sample's own volume, such as 56 for the snare.
        // Other values go out as effect C, set volume.
        if (volume != 64) n.effect = 0xC, n.param = volume;
      }
    }
    // Bass, channel 1: driving eighths or one long note per bar.
    if (section.bass) {
      static const int pattern[8] = {0, 0, 12, 0, 0, 12, 7, 12};
      for (int e = 0; e < 8; ++e) {
        // The bass sample loops, so one note on the bar's first row sounds until the next bar.
        if (!section.walkingBass && e > 0) break;
        int semis = chord.root + (section.walkingBass ? pattern[e] : 0);
        ModNote& n = at(r0 + e * 2, 1);
        n.sample = SampleBass;
        n.period = ModPeriod(semis / 12, semis % 12);
      }
    }
    // Chords, channel 2: the pad sounds the triad as an arpeggio.
    for (int step = 0; step < 16; ++step) {
      ModNote& n = at(r0 + step, 2);
      if (step == 0) {
        n.sample = SamplePad;
        n.period = ModPeriod(1, chord.root);
      }
      // A MOD effect lasts for its own row only, so the arpeggio is repeated on each row while the
      // note is struck once. 0x37 adds 3 and 7 semitones (minor), 0x47 adds 4 and 7 (major).
      n.effect = 0x0;
      n.param = chord.minor ? 0x37 : 0x47;
    }
  }
  // Lead, channel 3.
  if (section.melody) {
    std::istringstream in(section.melody);
    std::string token;
    int row = 0, held = 0;
    // Tokens past row 64 are ignored, and a shorter melody leaves the remaining rows empty. A
    // token that cannot be parsed still uses up its row, so the timing holds.
    while (in >> token && row < 64) {
      ModNote& n = at(row, 3);
      int octave = 0, semitone = 0;
      if (token == "-") {
        if (++held >= 2) n.effect = 0x4, n.param = 0x34;  // vibrato on long notes
      } else if (token == ".") {
        n.effect = 0xC;
        n.param = 0;
        held = 0;
      } else if (ParseNote(token, octave, semitone)) {
        n.sample = SampleLead;
        n.period = ModPeriod(octave, semitone);
        held = 0;
      }
      ++row;
    }
  }
  return rows;
}

// Each line is one bar of 16 tokens. The closing space matters because the literals are joined:
// without it the last hold and the next note would merge into one token.
const char* const MelodyOne =
    "E5 - - - C5 - A4 - B4 - C5 - E5 - - - "
    "F5 - - - E5 - C5 - A4 - - - C5 - - - "
    "G5 - - - E5 - C5 - G4 - C5 - E5 - D5 - "
    "D5 - - - - - B4 - G4 - - - . - - - ";
const char* const MelodyTwo =
    "A5 - - - G5 - E5 - C5 - - - E5 - A5 - "
    "A5 - G5 - F5 - - - C5 - F5 - A5 - - - "
    "B5 - - - G5 - D5 - B4 - D5 - G5 - F5 - "
    "E5 - - - - - - - G#5 - - - B5 - - - ";
const char* const MelodyThree =
    "C5 - A4 - C5 - F5 - - - E5 - F5 - A5 - "
    "G5 - - - D5 - B4 - D5 - G5 - - - F5 - "
    "E5 - - - B4 - G4 - B4 - E5 - G5 - - - "
    "A5 - - - - - E5 - C5 - - - A4 - - - ";
const char* const MelodyFour =
    "D5 - F5 - A5 - - - G5 - F5 - E5 - D5 - "
    "C5 - - - E5 - A5 - - - G5 - E5 - - - "
    "B4 - - - E5 - G#5 - - - B5 - G#5 - E5 - "
    "A5 - - - - - - - . - - - - - - - ";

}  // namespace

std::vector<uint8_t> MakeModule() {
  ModSong song;
  song.title = "Tessaloc";
  song.channels = 4;
  // Snare and hat draw from this one generator in turn, so swapping them or changing a sample's
  // length alters the noise that follows.
  Rng rng(31337u);
  song.samples[SampleKick - 1] = Kick();
  song.samples[SampleSnare - 1] = Snare(rng);
  song.samples[SampleHat - 1] = Hat(rng);
  song.samples[SampleBass - 1] = Bass();
  song.samples[SampleLead - 1] = Lead();
  song.samples[SamplePad - 1] = Pad();

  const Section sections[] = {
      {{ChordAm, ChordF, ChordC, ChordG}, nullptr, Section::DrumsHats, false, false, false},        // 0 intro
      {{ChordAm, ChordF, ChordC, ChordG}, nullptr, Section::DrumsFull, true, true, false},          // 1
      {{ChordAm, ChordF, ChordG, ChordE}, nullptr, Section::DrumsFull, true, true, true},           // 2
      {{ChordAm, ChordF, ChordC, ChordG}, MelodyOne, Section::DrumsFull, true, true, false},        // 3
      {{ChordAm, ChordF, ChordG, ChordE}, MelodyTwo, Section::DrumsFull, true, true, true},         // 4
      {{ChordF, ChordG, ChordEm, ChordAm}, MelodyThree, Section::DrumsHalf, true, true, false},     // 5
      {{ChordDm, ChordAm, ChordE, ChordAm}, MelodyFour, Section::DrumsHalf, true, true, true},      // 6
      {{ChordF, ChordG, ChordEm, ChordAm}, nullptr, Section::DrumsHats, false, true, false},        // 7
      {{ChordAm, ChordF, ChordC, ChordG}, MelodyOne, Section::DrumsNone, false, true, false},       // 8
  };
  for (const Section& s : sections) song.patterns.push_back(BuildPattern(s));
  // Entries are positions in sections, so inserting a section in the middle renumbers those after
  // it.
  song.orders = {0, 0, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6, 7, 8, 1, 2, 3, 4,
                 3, 4, 5, 6, 5, 6, 7, 8, 1, 2, 5, 6, 3, 4, 1, 2, 3, 4};
  song.restart = 0;
  return WriteMod(song);
}

}  // namespace demo
