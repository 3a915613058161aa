// The page around the engine: loads the show's files, draws the machine's
// pictures on the canvas as the window does (whole-pixel pre-scale, then
// smooth to fit a 4:3 rectangle), passes keys, plays the music through an
// audio worklet, and runs the capture for tests (?capture).
'use strict';

(function () {
  const ShowFiles = ['VELTRA.DAT', 'MURANE.MOD'];
  // Far beyond any pack or module the show can use; the page holds the
  // files in memory, so a larger one is refused.
  const MaxFileBytes = 64 * 1024 * 1024;
  const MaxPrescale = 8;
  // As ./play sets it: the show plays its music on the card.
  const Ultrasnd = '240,1,1,5,5';

  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const capture = params.has('capture');

  let engine = null;
  let running = false;
  let files = null;          // name -> Uint8Array: the show's folder
  const output = { text: [], messages: [] };
  let sleeping = null;       // {timer, wake} while the machine sleeps
  let pickNotes = '';        // what was left out of the files picked last

  function status(message) { $('status').textContent = message; }

  function fail(reason) {
    status('Error: ' + reason);
    $('messages').textContent += reason + '\n';
    document.title = 'error: ' + reason;
  }

  // --- What the show prints ------------------------------------------------

  function decode(bytes) { return new TextDecoder('utf-8').decode(new Uint8Array(bytes)); }

  function emit(stream, byte) {
    if (byte === null) return;
    output[stream].push(byte);
    if (byte === 10) refreshText();
  }

  function refreshText() {
    $('messages').textContent = decode(output.messages);
    if (!capture) $('text').textContent = decode(output.text);
  }

  // --- The show's files ------------------------------------------------------

  function tooLarge(name, size) {
    return `${name}: ${size} bytes, more than the page takes (${MaxFileBytes / 1048576} MiB)`;
  }

  // The two files from a folder of the site; a 404 is a missing file.
  async function fetchShow(folder) {
    let base = folder === '' ? './' : folder;
    if (!base.endsWith('/')) base += '/';
    const found = {};
    for (const name of ShowFiles) {
      const url = new URL(name, new URL(base, location.href));
      let response;
      try {
        response = await fetch(url, { cache: 'no-store' });
      } catch (e) {
        throw new Error(`${url}: ${e.message}`);
      }
      if (response.status === 404) continue;
      if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
      const length = Number(response.headers.get('Content-Length') || 0);
      if (length > MaxFileBytes) throw new Error(tooLarge(name, length));
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (bytes.length > MaxFileBytes) throw new Error(tooLarge(name, bytes.length));
      found[name] = bytes;
    }
    return found;
  }

  // Files the user picked or dropped make up the show's folder; names are
  // matched as DOS matches them, without regard to case.
  async function takeFiles(list) {
    const found = {};
    const notes = [];
    for (const file of list) {
      const name = file.name.toUpperCase();
      if (!ShowFiles.includes(name)) {
        notes.push(`${file.name}: not ${ShowFiles.join(' or ')}, left out`);
      } else if (file.size > MaxFileBytes) {
        notes.push(tooLarge(file.name, file.size));
      } else {
        try {
          found[name] = new Uint8Array(await file.arrayBuffer());
        } catch (e) {
          notes.push(`${file.name}: ${e.message}`);
        }
      }
    }
    pickNotes = notes.map((note) => note + '\n').join('');
    $('messages').textContent = pickNotes;
    if (Object.keys(found).length === 0) {
      status('No show file among those: the show stays as it was.');
      return;
    }
    files = found;
    const have = ShowFiles.map((n) => (found[n] ? `${n} (${found[n].length} bytes)` : `no ${n}`));
    if (running) {
      status('Your show: ' + have.join(', ') + '; it starts after this one (Esc ends it).');
    } else {
      status('Your show: ' + have.join(', ') + '. Press Start.');
      showStart(true, 'Start');
    }
  }

  function writeShow() {
    const fs = engine.FS;
    try { fs.mkdir('/show'); } catch (e) { /* there already */ }
    for (const name of fs.readdir('/show')) {
      if (name !== '.' && name !== '..') fs.unlink('/show/' + name);
    }
    for (const name of Object.keys(files)) fs.writeFile('/show/' + name, files[name]);
  }

  // --- The engine ------------------------------------------------------------

  function sleep(milliseconds, wake) {
    if (milliseconds <= 0) {
      // A turn for the browser, without the timer's minimum delay.
      const channel = new MessageChannel();
      channel.port1.onmessage = () => wake();
      channel.port2.postMessage(0);
      return;
    }
    const entry = { wake: null, timer: 0 };
    entry.wake = () => {
      if (sleeping !== entry) return;
      sleeping = null;
      clearTimeout(entry.timer);
      wake();
    };
    entry.timer = setTimeout(entry.wake, milliseconds);
    sleeping = entry;
  }

  async function loadEngine() {
    return createTessaloc({
      preRun: [(m) => {
        m.ENV.ULTRASND = Ultrasnd;
        m.FS.init(null, (c) => emit('text', c), (c) => emit('messages', c));
      }],
      print: () => {},
      printErr: (line) => console.warn(line),
      onAbort: (what) => fail('trap: ' + what),
      webSleep: sleep,
      webFrame: drawSoon,
      webAudioOpen: audioOpen,
      webAudioPlayed: audioPlayed,
      webAudioPush: audioPush,
      webAudioClose: audioClose,
    });
  }

  // --- Sound -----------------------------------------------------------------

  let audioContext = null;
  let audioNode = null;
  let audioStart = 0;
  const audioStats = { frames: 0, nonSilent: 0, underruns: 0, pushed: 0 };

  function heard(stats) {
    Object.assign(audioStats, stats);
    document.body.dataset.audioNonSilent = String(audioStats.nonSilent);
  }

  // Browsers offer the worklet only to secure pages (https, this machine);
  // elsewhere a script processor on the page plays the same queue.
  function scriptProcessor() {
    const queue = new TessalocQueue();
    const node = audioContext.createScriptProcessor(2048, 0, 2);
    node.onaudioprocess = (event) => {
      const out = event.outputBuffer;
      queue.fill(out.getChannelData(0), out.getChannelData(1));
      heard(queue.stats);
    };
    node.connect(audioContext.destination);
    return { port: { postMessage: (message) => queue.take(message) } };
  }

  // Browsers allow sound only from a click: called from the start button.
  async function prepareAudio() {
    try {
      if (!audioContext) {
        audioContext = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
        if (audioContext.audioWorklet && params.get('audio') !== 'script') {
          await audioContext.audioWorklet.addModule('audio-worklet.js');
          audioNode = new AudioWorkletNode(audioContext, 'tessaloc-audio',
                                           { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
          audioNode.port.onmessage = (event) => heard(event.data);
          audioNode.connect(audioContext.destination);
        } else {
          audioNode = scriptProcessor();
        }
      }
      await audioContext.resume();
    } catch (e) {
      audioNode = null;
      $('messages').textContent += 'No sound in this browser: ' + e.message + '\n';
    }
  }

  function audioOpen() {
    if (!audioNode || audioContext.state !== 'running') return 0;
    audioNode.port.postMessage({ reset: true });
    audioStart = audioContext.currentTime;
    return 1;
  }

  function audioPlayed() { return audioContext.currentTime - audioStart; }

  function audioPush(pointer, frames) {
    const samples = new Int16Array(engine.HEAPU8.buffer, pointer, frames * 2);
    const floats = new Float32Array(frames * 2);
    for (let i = 0; i < floats.length; i++) floats[i] = samples[i] / 32768;
    audioStats.pushed += frames;
    audioNode.port.postMessage({ samples: floats }, [floats.buffer]);
  }

  function audioClose() { if (audioNode) audioNode.port.postMessage({ reset: true }); }

  // --- Pictures --------------------------------------------------------------

  const canvas = $('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const source = document.createElement('canvas');
  const sourceContext = source.getContext('2d');
  const prescaled = document.createElement('canvas');
  const prescaledContext = prescaled.getContext('2d');
  let shownSerial = -1;
  let layoutChanged = true;
  let image = null;
  let textMode = true;

  function present() {
    const serial = engine._web_frame_serial();
    const width = engine._web_frame_width();
    const height = engine._web_frame_height();
    if (width === 0 || (serial === shownSerial && !layoutChanged)) return;
    const ratio = window.devicePixelRatio || 1;
    const outWidth = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const outHeight = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== outWidth || canvas.height !== outHeight) {
      canvas.width = outWidth;
      canvas.height = outHeight;
    }
    if (serial !== shownSerial) {
      if (source.width !== width || source.height !== height || !image) {
        source.width = width;
        source.height = height;
        image = new ImageData(width, height);
      }
      const pointer = engine._web_frame_pixels();
      image.data.set(engine.HEAPU8.subarray(pointer, pointer + width * height * 4));
      sourceContext.putImageData(image, 0, 0);
    }
    textMode = engine._web_frame_mode() === 3;
    shownSerial = serial;
    layoutChanged = false;
    context.fillStyle = '#000';
    context.fillRect(0, 0, outWidth, outHeight);
    if (textMode) return;
    const x = engine._web_letterbox(outWidth, outHeight, 0);
    const y = engine._web_letterbox(outWidth, outHeight, 1);
    const w = engine._web_letterbox(outWidth, outHeight, 2);
    const h = engine._web_letterbox(outWidth, outHeight, 3);
    const kx = engine._web_prescale_factor(width, w, MaxPrescale);
    const ky = engine._web_prescale_factor(height, h, MaxPrescale);
    if (prescaled.width !== width * kx || prescaled.height !== height * ky) {
      prescaled.width = width * kx;
      prescaled.height = height * ky;
    }
    prescaledContext.imageSmoothingEnabled = false;
    prescaledContext.drawImage(source, 0, 0, prescaled.width, prescaled.height);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'low';
    context.drawImage(prescaled, x, y, w, h);
  }

  let drawPending = false;
  function draw() {
    drawPending = false;
    present();
    if (running) $('text').hidden = !textMode;
  }
  function drawSoon() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(draw);
  }

  new ResizeObserver(() => {
    layoutChanged = true;
    if (engine) drawSoon();
  }).observe(canvas);

  // --- Keys ------------------------------------------------------------------

  // The code's name into the engine's buffer (names are short ASCII), then
  // a plain call: a ccall while the machine sleeps would end that sleep's
  // promise for its own.
  function sendKey(code, down) {
    const name = engine._web_key_name();
    if (code.length > 31) return false;
    for (let i = 0; i < code.length; i++) engine.HEAPU8[name + i] = code.charCodeAt(i) & 0x7F;
    engine.HEAPU8[name + code.length] = 0;
    return engine._web_key(down ? 1 : 0) !== 0;
  }

  function key(event, down) {
    if (!running || event.ctrlKey || event.metaKey) return;
    if (event.code === 'F11' || (event.code === 'Enter' && event.altKey)) {
      if (down && !event.repeat) toggleFullscreen();
      event.preventDefault();
      return;
    }
    if (event.code === 'F12') {
      if (down && !event.repeat) screenshot();
      event.preventDefault();
      return;
    }
    // The engine knows the PC's keys by their KeyboardEvent.code, and holds
    // each release until its press has lasted as the window's does.
    if (!sendKey(event.code, down)) return;
    event.preventDefault();
    if (sleeping) sleeping.wake();
  }

  document.addEventListener('keydown', (event) => key(event, true));
  document.addEventListener('keyup', (event) => key(event, false));

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else $('stage').requestFullscreen().catch(() => {});
  }

  let shots = 0;
  function screenshot() {
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `tessaloc-${String(shots++).padStart(4, '0')}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  // --- Running ---------------------------------------------------------------

  function showStart(visible, label) {
    $('start').hidden = !visible;
    if (label) $('start').textContent = label;
  }

  async function play() {
    if (running || !engine) return;
    showStart(false);
    await prepareAudio();
    writeShow();
    // The show's messages follow what was said of the files it runs on.
    output.text = [];
    output.messages = Array.from(new TextEncoder().encode(pickNotes));
    pickNotes = '';
    refreshText();
    $('text').hidden = true;
    running = true;
    document.body.dataset.state = 'playing';
    status('Playing. Esc ends the show.');
    canvas.focus();
    const result = await engine.ccall('web_play', 'number', [], [], { async: true });
    running = false;
    present();
    refreshText();
    $('text').hidden = false;
    document.body.dataset.state = 'ended';
    document.body.dataset.status = String(result);
    status(`The show ended (status ${result}).`);
    showStart(true, 'Play again');
  }

  // The capture: on the virtual clock, as fast as the page runs, then the
  // log, the text and the title, in that order.
  async function runCapture() {
    document.title = 'capturing';
    status('Capturing…');
    writeShow();
    const keys = params.get('keys') || '';
    const wav = params.has('wav');
    const result = await engine.ccall('web_capture', 'number', ['string', 'number'], [keys, wav ? 1 : 0],
                                      { async: true });
    if (result < 0) {
      fail(decode(output.messages).trim() || 'the capture did not run');
      return;
    }
    $('log').textContent = engine.FS.readFile('/capture.log', { encoding: 'utf8' });
    if (wav) showWav(params.get('wav') === 'download');
    $('text').textContent = decode(output.text);
    refreshText();
    status(`Captured (status ${result}).`);
    document.title = 'done ' + result;
  }

  // The capture's music: its length and CRC-32, as the tests compare them
  // with the native capture's, and the WAV itself when asked for.
  function showWav(download) {
    let bytes;
    try {
      bytes = engine.FS.readFile('/capture.wav');
    } catch (e) {
      $('wav').textContent = 'no WAV\n';
      return;
    }
    $('wav').textContent = `${bytes.length} bytes, CRC-32 ${crc32(bytes).toString(16).padStart(8, '0')}\n`;
    if (download) save(new Blob([bytes], { type: 'audio/wav' }), 'tessaloc-capture.wav');
  }

  let crcTable = null;
  function crc32(bytes) {
    if (!crcTable) {
      crcTable = new Uint32Array(256);
      for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
      }
    }
    let crc = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }

  function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  async function main() {
    try {
      engine = await loadEngine();
      files = await fetchShow(params.get('show') || '');
    } catch (e) {
      fail(e.message || String(e));
      return;
    }
    if (capture) {
      try {
        await runCapture();
      } catch (e) {
        fail(e.message || String(e));
      }
      return;
    }
    const have = ShowFiles.filter((n) => files[n]);
    status(have.length === ShowFiles.length ? 'Ready.' : 'Missing: ' +
           ShowFiles.filter((n) => !files[n]).join(', ') + ' (the show will say so).');
    showStart(true, 'Start');
    document.body.dataset.state = 'ready';
  }

  $('start').addEventListener('click', () => { play().catch((e) => fail(e.message || String(e))); });
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('files').addEventListener('change', (event) => takeFiles(event.target.files));
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer && event.dataTransfer.files.length > 0) takeFiles(event.dataTransfer.files);
  });
  window.addEventListener('unhandledrejection', (event) => fail(String(event.reason && event.reason.message || event.reason)));

  main();
})();
