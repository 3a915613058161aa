// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the engine: loads the show's files, draws the machine's
// pictures as the window does (whole-pixel pre-scale, then smooth to fit a
// 4:3 rectangle), passes keys, plays the music through an
// audio worklet, gives the player its controls (pause, stop, volume,
// fullscreen, screenshots, the show's time line), and runs the capture for
// tests (?capture).
'use strict';

(function () {
  const ShowFiles = ['VELTRA.DAT', 'MURANE.MOD'];
  // Far beyond any pack or module the show can use; the page holds the
  // files in memory, so a larger one is refused.
  const MaxFileBytes = 64 * 1024 * 1024;
  const MaxPrescale = 8;
  // As ./play sets it: the show plays its music on the card.
  const Ultrasnd = '240,1,1,5,5';
  // The controls go away after this long untouched while the show plays.
  const ControlsIdleMs = 2500;
  // The time line moves at most this often.
  const ProgressEveryMs = 250;
  const ControlKeys = new Set(['Space', 'Enter', 'NumpadEnter', 'Tab', 'ArrowLeft', 'ArrowRight', 'ArrowUp',
                               'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);
  const ToastMs = 1500;

  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const capture = params.has('capture');
  const stage = $('stage');

  let engine = null;
  let running = false;
  let paused = false;
  let ended = false;         // the show ended: the text screen's black until the next
  let files = null;          // name -> Uint8Array: the show's folder
  let waiting = null;        // files picked during a show, not yet taken
  let playWhenEnded = false; // the user chose to stop this show for them
  const output = { text: [], messages: [] };
  let sleeping = null;       // {timer, wake} while the machine sleeps
  let pickNotes = '';        // what was left out of the files picked last

  function status(message) { $('status').textContent = message; }

  function fail(reason) {
    status('Error: ' + reason);
    $('messages').textContent += reason + '\n';
    document.title = 'error: ' + reason;
  }

  function setState(state) { document.body.dataset.state = state; }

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

  function describe(found) {
    return ShowFiles.map((n) => (found[n] ? `${n} (${found[n].length} bytes)` : `no ${n}`)).join(', ');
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
    if (running) {
      // The show that plays is not cut short unless the user says so.
      waiting = found;
      $('offer-text').textContent = 'Your show is ready: ' + describe(found) + '.';
      $('offer').hidden = false;
      status('Your show: ' + describe(found) + '.');
      $('switch').focus();
      return;
    }
    files = found;
    status('Your show: ' + describe(found) + '. Press Start.');
    showIntro(true);
    $('picked').textContent = 'Your show: ' + describe(found) + '.';
    $('picked').hidden = false;
  }

  // A folder's own files (not its subfolders'), as the show reads them.
  async function droppedFiles(dataTransfer) {
    const entries = [];
    for (const item of dataTransfer.items || []) {
      const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      if (entry) entries.push(entry);
    }
    if (entries.length === 0) return Array.from(dataTransfer.files || []);
    const list = [];
    const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
    for (const entry of entries) {
      if (entry.isFile) {
        list.push(await fileOf(entry));
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (batch.length === 0) break;
          for (const inner of batch) if (inner.isFile) list.push(await fileOf(inner));
        }
      }
    }
    return list;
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

  function wakeMachine() { if (sleeping) sleeping.wake(); }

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
  let gainNode = null;
  let audioStart = 0;
  const audioStats = { frames: 0, nonSilent: 0, underruns: 0, pushed: 0 };
  const sound = { volume: 100, muted: false };

  try {
    const kept = JSON.parse(localStorage.getItem('tessaloc.sound') || 'null');
    if (kept && Number.isInteger(kept.volume) && kept.volume >= 0 && kept.volume <= 100) sound.volume = kept.volume;
    if (kept && typeof kept.muted === 'boolean') sound.muted = kept.muted;
  } catch (e) { /* no storage: the defaults */ }

  function heard(stats) {
    Object.assign(audioStats, stats);
    document.body.dataset.audioNonSilent = String(audioStats.nonSilent);
    document.body.dataset.audioFrames = String(audioStats.frames);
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
    node.connect(gainNode);
    return { port: { postMessage: (message) => queue.take(message) } };
  }

  // Browsers allow sound only from a click: called from the start button.
  async function prepareAudio() {
    try {
      if (!audioContext) {
        audioContext = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
        gainNode = audioContext.createGain();
        gainNode.connect(audioContext.destination);
        applyVolume();
        if (audioContext.audioWorklet && params.get('audio') !== 'script') {
          await audioContext.audioWorklet.addModule('audio-worklet.js');
          audioNode = new AudioWorkletNode(audioContext, 'tessaloc-audio',
                                           { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
          audioNode.port.onmessage = (event) => heard(event.data);
          audioNode.connect(gainNode);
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

  // Stops while the context is suspended (paused), as the music does.
  function audioPlayed() { return audioContext.currentTime - audioStart; }

  function audioPush(pointer, frames) {
    const samples = new Int16Array(engine.HEAPU8.buffer, pointer, frames * 2);
    const floats = new Float32Array(frames * 2);
    for (let i = 0; i < floats.length; i++) floats[i] = samples[i] / 32768;
    audioStats.pushed += frames;
    audioNode.port.postMessage({ samples: floats }, [floats.buffer]);
  }

  function audioClose() { if (audioNode) audioNode.port.postMessage({ reset: true }); }

  // As the window scales its samples: linear, in percent.
  function applyVolume() {
    if (gainNode) gainNode.gain.value = sound.muted ? 0 : sound.volume / 100;
    $('volume').value = String(sound.volume);
    stage.classList.toggle('muted', sound.muted || sound.volume === 0);
    $('mute').setAttribute('aria-label', sound.muted ? 'Unmute' : 'Mute');
    try { localStorage.setItem('tessaloc.sound', JSON.stringify(sound)); } catch (e) { /* not kept */ }
  }

  function changeVolume(action) {
    if (action === 'mute') {
      sound.muted = !sound.muted;
    } else {
      sound.volume = engine._web_stepped_volume(sound.volume, PlayerActions.indexOf(action));
      sound.muted = false;
    }
    applyVolume();
    // As the window says them.
    toast(action === 'mute' ? (sound.muted ? 'Muted' : 'Sound on') : `Volume ${sound.volume}%`);
  }

  // --- Pictures --------------------------------------------------------------

  // The stage's surface: focus, keys and taps land on it; it shows black.
  const canvas = $('screen');
  // The picture: the frame at its size times the whole-pixel factors, laid
  // on the 4:3 rectangle by CSS, so the browser's compositor does the smooth
  // step as it puts the page on screen. One nearest-neighbour draw a frame.
  const picture = document.createElement('canvas');
  picture.id = 'picture';
  picture.style.visibility = 'hidden';
  canvas.after(picture);
  const pictureContext = picture.getContext('2d', { alpha: false });
  // The frame at its own size, coloured from the engine's indices.
  const source = document.createElement('canvas');
  const sourceContext = source.getContext('2d', { alpha: false });
  let image = null;
  let imageWords = null;             // image's pixels as little-endian RGBA words
  const colours = new Uint32Array(256);  // the palette as RGBA words
  let shownSerial = -1;
  let shownPalette = -1;
  let layoutChanged = true;
  let textMode = true;
  // The stage's size in device pixels, as of the last draw.
  const stageSize = { width: 1, height: 1 };

  // The picture's 4:3 rectangle in an output of width x height pixels.
  function letterbox(width, height) {
    return {
      x: engine._web_letterbox(width, height, 0), y: engine._web_letterbox(width, height, 1),
      w: engine._web_letterbox(width, height, 2), h: engine._web_letterbox(width, height, 3),
    };
  }

  // The engine's newest frame into source: the graphics modes coloured from
  // their indices through the palette (its table made again only when its
  // colours changed), text mode from RGB.
  function takeFrame(width, height) {
    if (source.width !== width || source.height !== height || !image) {
      source.width = width;
      source.height = height;
      image = new ImageData(width, height);
      imageWords = new Uint32Array(image.data.buffer);
    }
    const heap = engine.HEAPU8;
    const pixels = width * height;
    if (engine._web_frame_indexed()) {
      const paletteSerial = engine._web_frame_palette_serial();
      if (paletteSerial !== shownPalette) {
        const at = engine._web_frame_palette();
        for (let i = 0; i < 256; i++) {
          colours[i] = (0xFF000000 | heap[at + 3 * i + 2] << 16 | heap[at + 3 * i + 1] << 8 | heap[at + 3 * i]) >>> 0;
        }
        shownPalette = paletteSerial;
      }
      const indices = heap.subarray(engine._web_frame_indices(), engine._web_frame_indices() + pixels);
      for (let i = 0; i < pixels; i++) imageWords[i] = colours[indices[i]];
    } else {
      const at = engine._web_frame_rgb();
      for (let i = 0, j = at; i < pixels; i++, j += 3) {
        imageWords[i] = (0xFF000000 | heap[j + 2] << 16 | heap[j + 1] << 8 | heap[j]) >>> 0;
      }
    }
    sourceContext.putImageData(image, 0, 0);
  }

  // The picture scaled as the window scales it: whole pixels first, then
  // smoothly to w x h at x, y of the target (for a screenshot; the page's
  // own picture leaves the smooth step to the compositor).
  function drawPicture(target, x, y, w, h) {
    const kx = engine._web_prescale_factor(source.width, w, MaxPrescale);
    const ky = engine._web_prescale_factor(source.height, h, MaxPrescale);
    let prescaled = picture;
    if (picture.width !== source.width * kx || picture.height !== source.height * ky) {
      prescaled = document.createElement('canvas');
      prescaled.width = source.width * kx;
      prescaled.height = source.height * ky;
      const prescaledContext = prescaled.getContext('2d', { alpha: false });
      prescaledContext.imageSmoothingEnabled = false;
      prescaledContext.drawImage(source, 0, 0, prescaled.width, prescaled.height);
    }
    target.imageSmoothingEnabled = true;
    target.imageSmoothingQuality = 'low';
    target.drawImage(prescaled, x, y, w, h);
  }

  function present() {
    const serial = engine._web_frame_serial();
    const width = engine._web_frame_width();
    const height = engine._web_frame_height();
    if (width === 0 || (serial === shownSerial && !layoutChanged)) return;
    const fresh = serial !== shownSerial;
    if (fresh) takeFrame(width, height);
    textMode = engine._web_frame_mode() === 3;
    shownSerial = serial;
    const relayout = layoutChanged;
    layoutChanged = false;
    // Text shows as text; a show that ended has left the text screen.
    if (textMode || ended) {
      picture.style.visibility = 'hidden';
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    stageSize.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    stageSize.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    const rect = letterbox(stageSize.width, stageSize.height);
    const kx = engine._web_prescale_factor(width, rect.w, MaxPrescale);
    const ky = engine._web_prescale_factor(height, rect.h, MaxPrescale);
    let redraw = fresh;
    if (picture.width !== width * kx || picture.height !== height * ky) {
      picture.width = width * kx;
      picture.height = height * ky;
      redraw = true;
    }
    if (relayout) {
      const style = picture.style;
      style.left = `${rect.x / ratio}px`;
      style.top = `${rect.y / ratio}px`;
      style.width = `${rect.w / ratio}px`;
      style.height = `${rect.h / ratio}px`;
    }
    if (redraw) {
      pictureContext.imageSmoothingEnabled = false;
      pictureContext.drawImage(source, 0, 0, picture.width, picture.height);
    }
    picture.style.visibility = 'visible';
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

  // F12: what the window's F12 saves, the picture's 4:3 rectangle at the
  // page's device pixels, sharp, without the bars; Shift+F12 the frame as
  // the VGA made it.
  let shots = 0;
  function screenshot(raw) {
    if (!engine || source.width === 0 || ended || (textMode && !raw)) return;
    const out = document.createElement('canvas');
    if (raw) {
      out.width = source.width;
      out.height = source.height;
      out.getContext('2d').drawImage(source, 0, 0);
    } else {
      const rect = letterbox(stageSize.width, stageSize.height);
      out.width = rect.w;
      out.height = rect.h;
      drawPicture(out.getContext('2d', { alpha: false }), 0, 0, rect.w, rect.h);
    }
    const name = `tessaloc-${String(++shots).padStart(4, '0')}.png`;
    out.toBlob((blob) => {
      if (!blob) {
        toast('Screenshot failed');
        return;
      }
      save(blob, name);
      toast(`Saved ${name} (${out.width}×${out.height})`);
    }, 'image/png');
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

  // --- The player's controls -------------------------------------------------

  let toastTimer = 0;
  function toast(message) {
    const element = $('toast');
    element.textContent = message;
    element.classList.remove('gone');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => element.classList.add('gone'), ToastMs);
  }

  let idleTimer = 0;
  let progressTimer = 0;
  let overControls = false;

  // Shown on a touch, a move or focus; gone again once the show has played
  // untouched for a while (never while paused or stopped).
  function showControls() {
    if (!running) return;
    stage.classList.add('controls');
    updateProgress();
    if (!progressTimer) progressTimer = setInterval(updateProgress, ProgressEveryMs);
    clearTimeout(idleTimer);
    idleTimer = setTimeout(hideControlsIfIdle, ControlsIdleMs);
  }

  function hideControlsIfIdle() {
    if (running && (paused || overControls || $('controls').contains(document.activeElement))) {
      idleTimer = setTimeout(hideControlsIfIdle, ControlsIdleMs);
      return;
    }
    hideControls();
  }

  function hideControls() {
    stage.classList.remove('controls');
    clearTimeout(idleTimer);
    clearInterval(progressTimer);
    progressTimer = 0;
    // Keys go to the show again.
    if ($('controls').contains(document.activeElement)) canvas.focus();
  }

  function clock(ms) {
    const seconds = Math.max(0, Math.floor(ms / 1000));
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  }

  // Where the show is: the entry, its mode and the show time as of the last
  // retrace, against the script's length; and how many pictures came.
  function progress() {
    if (!engine) return { entry: -1, mode: 0, entries: 0, shownMs: 0, scriptMs: 0, pictures: 0 };
    return {
      entry: engine._web_show_entry(), mode: engine._web_show_mode(), entries: engine._web_script_entries(),
      shownMs: engine._web_show_ms(), scriptMs: engine._web_script_ms(), pictures: engine._web_frame_serial(),
    };
  }

  function updateProgress() {
    const now = progress();
    const fraction = now.scriptMs > 0 ? Math.min(1, now.shownMs / now.scriptMs) : 0;
    $('progress').style.width = (fraction * 100).toFixed(2) + '%';
    let label = now.scriptMs > 0 ? `${clock(Math.min(now.shownMs, now.scriptMs))} / ${clock(now.scriptMs)}` : '0:00';
    if (now.entry >= 0 && now.entries > 0) label += ` · ${Math.min(now.entry + 1, now.entries)} of ${now.entries}`;
    $('time').textContent = label;
  }

  // As the window's Pause: the machine holds at its next retrace, the music
  // stops with the audio clock, and both go on from where they were.
  function setPaused(value) {
    if (!running || paused === value) return;
    paused = value;
    engine._web_pause(value ? 1 : 0);
    if (audioContext) (value ? audioContext.suspend() : audioContext.resume()).catch(() => {});
    if (!value) wakeMachine();
    stage.classList.toggle('paused', value);
    $('play').setAttribute('aria-label', value ? 'Play' : 'Pause');
    document.title = value ? 'Tessaloc - paused' : 'Tessaloc';
    status(value ? 'Paused.' : playingLine());
    if (value) showControls();
  }

  function playingLine() { return 'Playing. Esc or the stop button ends the show.'; }

  // Ends the show as Esc does, through the keyboard controller; a paused
  // show resumes to end by its own path.
  function stop() {
    if (!running) return;
    setPaused(false);
    sendKey('Escape', true);
    sendKey('Escape', false);
    wakeMachine();
  }

  function toggleFullscreen() {
    if (!document.fullscreenEnabled) return;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else stage.requestFullscreen().catch((e) => toast('No fullscreen: ' + e.message));
  }

  document.addEventListener('fullscreenchange', () => {
    const full = document.fullscreenElement === stage;
    stage.classList.toggle('full', full);
    $('full').setAttribute('aria-label', full ? 'Leave fullscreen' : 'Fullscreen');
  });

  // --- Keys ------------------------------------------------------------------

  // The code's name into the engine's buffer (names are short ASCII), then
  // a plain call: a ccall while the machine sleeps would end that sleep's
  // promise for its own.
  function writeKeyName(code) {
    const name = engine._web_key_name();
    if (code.length > 31) return false;
    for (let i = 0; i < code.length; i++) engine.HEAPU8[name + i] = code.charCodeAt(i) & 0x7F;
    engine.HEAPU8[name + code.length] = 0;
    return true;
  }

  function sendKey(code, down) {
    return writeKeyName(code) && engine._web_key(down ? 1 : 0) !== 0;
  }

  // The players' own keys, which never reach the show: the engine's one
  // table for the window and the page (host::PlayerAction).
  const PlayerActions = [null, 'fullscreen', 'screenshot', 'rawScreenshot', 'pause', 'volumeDown', 'volumeUp', 'mute'];
  function playerAction(event) {
    if (!writeKeyName(event.code)) return null;
    const action = engine._web_player_action(event.ctrlKey || event.metaKey ? 1 : 0, event.altKey ? 1 : 0,
                                             event.shiftKey ? 1 : 0);
    return { name: PlayerActions[action] || null, id: action };
  }

  function key(event, down) {
    if (!engine || capture) return;
    const found = playerAction(event);
    const action = found && found.name;
    if (action) {
      event.preventDefault();
      if (!down || (event.repeat && !engine._web_player_action_repeats(found.id))) return;
      if (action === 'pause') setPaused(!paused);
      else if (action === 'fullscreen') toggleFullscreen();
      else if (action === 'screenshot' || action === 'rawScreenshot') screenshot(action === 'rawScreenshot');
      else changeVolume(action);
      return;
    }
    if (!running || event.ctrlKey || event.metaKey) return;
    // The keys that work a focused control stay with it; the rest, Esc
    // among them, go to the show.
    const onControl = event.target instanceof Element && event.target.closest('button, input, label, a');
    if (onControl && ControlKeys.has(event.code)) return;
    if (event.code === 'Escape' && down && paused) setPaused(false);
    // The engine knows the PC's keys by their KeyboardEvent.code, and holds
    // each release until its press has lasted as the window's does.
    if (!sendKey(event.code, down)) return;
    event.preventDefault();
    wakeMachine();
  }

  document.addEventListener('keydown', (event) => key(event, true));
  document.addEventListener('keyup', (event) => key(event, false));

  // --- Running ---------------------------------------------------------------

  function showIntro(visible) {
    $('intro').hidden = !visible;
    $('start').hidden = !visible;
    if (visible) {
      $('ended').hidden = true;
      setState('ready');
      $('start').focus();
    }
  }

  async function play() {
    if (running || !engine) return;
    showIntro(false);
    $('ended').hidden = true;
    $('offer').hidden = true;
    $('picked').hidden = true;
    await prepareAudio();
    writeShow();
    // The show's messages follow what was said of the files it runs on.
    output.text = [];
    output.messages = Array.from(new TextEncoder().encode(pickNotes));
    pickNotes = '';
    refreshText();
    $('text').hidden = true;
    running = true;
    ended = false;
    paused = false;
    stage.classList.remove('paused');
    layoutChanged = true;
    setState('playing');
    document.title = 'Tessaloc';
    status(playingLine());
    canvas.focus();
    const result = await engine.ccall('web_play', 'number', [], [], { async: true });
    running = false;
    paused = false;
    ended = true;
    stage.classList.remove('paused');
    hideControls();
    if (audioContext && audioContext.state === 'suspended') audioContext.resume().catch(() => {});
    layoutChanged = true;
    present();
    refreshText();
    $('text').hidden = false;
    document.title = 'Tessaloc';
    document.body.dataset.status = String(result);
    if (waiting) {
      files = waiting;
      waiting = null;
    }
    $('offer').hidden = true;
    if (playWhenEnded) {
      playWhenEnded = false;
      play().catch((e) => fail(e.message || String(e)));
      return;
    }
    setState('ended');
    status(`The show ended (status ${result}).`);
    $('ended').hidden = false;
    $('again').focus();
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

  async function main() {
    try {
      engine = await loadEngine();
      files = await fetchShow(params.get('show') || '');
    } catch (e) {
      fail(e.message || String(e));
      return;
    }
    if (capture) {
      $('intro').hidden = true;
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
    showIntro(true);
  }

  // --- Wiring ----------------------------------------------------------------

  const start = () => play().catch((e) => fail(e.message || String(e)));
  $('start').addEventListener('click', start);
  $('again').addEventListener('click', start);
  $('play').addEventListener('click', () => setPaused(!paused));
  $('stop').addEventListener('click', stop);
  $('mute').addEventListener('click', () => changeVolume('mute'));
  $('volume').addEventListener('input', () => {
    sound.volume = Number($('volume').value);
    sound.muted = false;
    applyVolume();
  });
  $('shot').addEventListener('click', () => screenshot(false));
  $('full').addEventListener('click', toggleFullscreen);
  $('full').hidden = !document.fullscreenEnabled;
  $('switch').addEventListener('click', () => {
    playWhenEnded = true;
    $('offer').hidden = true;
    stop();
  });
  $('later').addEventListener('click', () => {
    $('offer').hidden = true;
    status('Your show plays after this one.');
    canvas.focus();
  });
  applyVolume();

  // A move or a touch shows the controls; a tap on the picture while they
  // show puts them away.
  stage.addEventListener('pointermove', (event) => { if (event.pointerType === 'mouse') showControls(); });
  stage.addEventListener('pointerdown', (event) => {
    if (!running) return;
    const onPicture = event.target === canvas;
    if (onPicture && event.pointerType !== 'mouse' && stage.classList.contains('controls') && !paused) {
      hideControls();
      return;
    }
    showControls();
  });
  $('controls').addEventListener('pointerenter', () => { overControls = true; });
  $('controls').addEventListener('pointerleave', () => { overControls = false; });
  $('controls').addEventListener('focusin', showControls);

  const picked = (event) => {
    const list = Array.from(event.target.files || []);
    // A chosen folder: its own files, not its subfolders'.
    const own = list.filter((file) => !file.webkitRelativePath || file.webkitRelativePath.split('/').length <= 2);
    takeFiles(own);
    event.target.value = '';
  };
  $('files').addEventListener('change', picked);
  $('folder').addEventListener('change', picked);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (!event.dataTransfer) return;
    droppedFiles(event.dataTransfer).then(takeFiles).catch((e) => fail(e.message || String(e)));
  });
  window.addEventListener('unhandledrejection', (event) => fail(String(event.reason && event.reason.message || event.reason)));

  // For the tests: what the page knows of the show's progress and sound.
  window.tessalocPage = {
    progress, paused: () => paused, audio: () => Object.assign({}, audioStats), sound: () => Object.assign({}, sound),
  };

  main();
})();
