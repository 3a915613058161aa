// SPDX-License-Identifier: GPL-3.0-or-later
// The page's sound output: plays the music the engine pushes (interleaved
// stereo, 48 kHz) and counts what was heard. The queue serves the audio
// worklet and, where a page may not use one (plain http from another
// machine), the page's own script processor.
class TessalocQueue {
  constructor() {
    this.reset();
    this.stats = { frames: 0, nonSilent: 0, underruns: 0 };
  }

  reset() {
    this.chunks = [];
    this.head = null;
    this.pos = 0;
  }

  push(samples) { this.chunks.push(samples); }

  fill(left, right) {
    let starved = false;
    for (let i = 0; i < left.length; i++) {
      if (this.head === null) {
        this.head = this.chunks.length > 0 ? this.chunks.shift() : null;
        this.pos = 0;
        if (this.head === null) {
          left[i] = 0;
          right[i] = 0;
          starved = true;
          continue;
        }
      }
      const l = this.head[this.pos];
      const r = this.head[this.pos + 1];
      left[i] = l;
      right[i] = r;
      if (l !== 0 || r !== 0) this.stats.nonSilent++;
      this.pos += 2;
      if (this.pos >= this.head.length) this.head = null;
    }
    if (starved) this.stats.underruns++;
    this.stats.frames += left.length;
  }

  // Messages from the page: { reset: true } or { samples: Float32Array }.
  take(message) {
    if (message.reset) this.reset();
    else if (message.samples) this.push(message.samples);
  }
}

if (typeof registerProcessor === 'function') {
  class TessalocAudio extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new TessalocQueue();
      this.reported = 0;
      this.port.onmessage = (event) => this.queue.take(event.data);
    }

    process(inputs, outputs) {
      const out = outputs[0];
      this.queue.fill(out[0], out.length > 1 ? out[1] : out[0]);
      const stats = this.queue.stats;
      if (stats.frames - this.reported >= 4800) {
        this.reported = stats.frames;
        this.port.postMessage(stats);
      }
      return true;
    }
  }
  registerProcessor('tessaloc-audio', TessalocAudio);
}
