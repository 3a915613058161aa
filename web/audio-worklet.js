// The page's sound output: plays the music the engine pushes (interleaved
// stereo, 48 kHz) and tells the page how much of it was heard.
class TessalocAudio extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.head = null;
    this.pos = 0;
    this.stats = { frames: 0, nonSilent: 0, underruns: 0 };
    this.reported = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.reset) {
        this.queue = [];
        this.head = null;
      } else if (message.samples) {
        this.queue.push(message.samples);
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    let starved = false;
    for (let i = 0; i < left.length; i++) {
      if (this.head === null) {
        this.head = this.queue.length > 0 ? this.queue.shift() : null;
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
    if (this.stats.frames - this.reported >= 4800) {
      this.reported = this.stats.frames;
      this.port.postMessage(this.stats);
    }
    return true;
  }
}

registerProcessor('tessaloc-audio', TessalocAudio);
