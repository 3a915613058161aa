// SPDX-License-Identifier: GPL-3.0-or-later
// The page as users run it, in headless Chromium (software drawing) over
// the web test's driver (tests/web/browser.js):
//   node bench/page_show.js SITE_DIR CHROMIUM TESSALOC_CAPTURE RUNS [WINDOW_WHOLE]
// Real time: RUNS times the whole show with its music, the stage at
// 960x720 as the window's, each in a fresh browser; the CPU of every
// Chromium process (utime + stime of the browser's process tree from /proc,
// counting processes that went with the time they had when last seen) over
// the whole show, during still pictures (a picture entry whose picture did
// not change for a sample either side), FLI and ANIM entries, and the worst
// entry. Capture: ?capture and ?capture&wav against tessaloc-capture --log
// and --log --wav on the same show, RUNS alternating runs each, the page's
// time from the capture's start to its end (its title). Min and median;
// WINDOW_WHOLE, the window's median over the whole show in the same run,
// gives the ratio. Exits 1 when a goal is missed.
'use strict';

const { spawn, spawnSync, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Browser, serve } = require('../tests/web/browser');

const [siteDir, chromium, captureBin, runsArg, windowArg] = process.argv.slice(2);
if (!siteDir || !chromium || !captureBin) {
  console.error('usage: node bench/page_show.js SITE_DIR CHROMIUM TESSALOC_CAPTURE RUNS [WINDOW_WHOLE]');
  process.exit(2);
}
const runs = Math.max(1, Number(runsArg || 5));
const windowWhole = windowArg ? Number(windowArg) : NaN;
const Ultrasnd = '240,1,1,5,5';
const SampleMs = 200;
const StageWidth = 960, StageHeight = 720;
const Ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
const ModePicture = 0, ModeAnim = 1, ModeAnimStill = 2, ModeFli = 3;
const KindNames = { [ModePicture]: 'picture', [ModeAnim]: 'anim', [ModeAnimStill]: 'anim', [ModeFli]: 'fli', 4: 'fade' };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function minMedian(values) {
  const v = values.slice().sort((a, b) => a - b);
  const n = v.length;
  return { min: v[0], median: n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2 };
}

// --- CPU of a process tree ---------------------------------------------------

class TreeCpu {
  constructor(root) {
    this.root = root;
    this.seen = new Map();  // pid -> CPU seconds when last read
  }

  static stat(pid) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      // After the name: state, ppid, ... utime (14th field) and stime (15th).
      return { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / Ticks };
    } catch (e) {
      return null;
    }
  }

  seconds() {
    const children = new Map();
    const stats = new Map();
    for (const name of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(name)) continue;
      const stat = TreeCpu.stat(name);
      if (!stat) continue;
      const pid = Number(name);
      stats.set(pid, stat);
      if (!children.has(stat.ppid)) children.set(stat.ppid, []);
      children.get(stat.ppid).push(pid);
    }
    const queue = [this.root];
    while (queue.length > 0) {
      const pid = queue.pop();
      const stat = stats.get(pid);
      if (stat) this.seen.set(pid, stat.cpu);
      for (const child of children.get(pid) || []) queue.push(child);
    }
    let total = 0;
    for (const cpu of this.seen.values()) total += cpu;
    return total;
  }
}

// --- The site on localhost -----------------------------------------------------


// --- The show in real time -----------------------------------------------------

const progressNow = "(() => { const p = tessalocPage.progress();" +
                    " return { entry: p.entry, mode: p.mode, pictures: p.pictures, state: document.body.dataset.state }; })()";

async function realTimeRun(base) {
  const browser = await Browser.launch(chromium);
  try {
    const page = await browser.newPage(StageWidth, StageHeight);
    await page.goto(`${base}/index.html`);
    await page.waitFor("document.body.dataset.state === 'ready'", 60000, 'the start button');
    // The stage (the picture's area) at the window's size, the bar below it.
    const bar = await page.evaluate("document.getElementById('bar').getBoundingClientRect().height");
    await page.send('Emulation.setDeviceMetricsOverride',
                    { width: StageWidth, height: StageHeight + Math.ceil(bar), deviceScaleFactor: 1, mobile: false });
    await sleep(300);
    const stage = await page.evaluate("(() => { const c = document.getElementById('screen');" +
                                      " return c.clientWidth + 'x' + c.clientHeight; })()");
    const tree = new TreeCpu(browser.child.pid);
    await page.evaluate("document.getElementById('start').click(); 1");
    await page.waitFor("document.body.dataset.state === 'playing'", 20000, 'the show to start');
    const samples = [];
    const started = Date.now();
    for (;;) {
      const at = Date.now();
      const cpu = tree.seconds();
      const now = await page.evaluate(progressNow);
      samples.push({ wall: (at - started) / 1000, cpu, ...now });
      if (now.state !== 'playing') break;
      if (at - started > 600000) throw new Error('the show did not end within 10 minutes');
      await sleep(Math.max(0, SampleMs - (Date.now() - at)));
    }
    return { stage, ...split(samples) };
  } finally {
    await browser.close();
  }
}

// The samples' CPU by kind of entry and by entry, in % of one core.
function split(samples) {
  const sums = {};
  const add = (name, seconds, cpu) => {
    const sum = sums[name] || (sums[name] = { seconds: 0, cpu: 0 });
    sum.seconds += seconds;
    sum.cpu += cpu;
  };
  const entryKinds = new Map();
  for (let i = 1; i < samples.length; i++) {
    const a = samples[i - 1], b = samples[i];
    const seconds = b.wall - a.wall, cpu = b.cpu - a.cpu;
    add('whole', seconds, cpu);
    if (a.entry < 0 || a.entry !== b.entry || a.mode !== b.mode) continue;
    add('entry ' + a.entry, seconds, cpu);
    entryKinds.set(a.entry, KindNames[a.mode] || 'mode ' + a.mode);
    if (a.mode === ModeFli) add('fli', seconds, cpu);
    if (a.mode === ModeAnim || a.mode === ModeAnimStill) add('anim', seconds, cpu);
    // A still picture: nothing new a sample before and a sample after.
    const before = samples[Math.max(0, i - 2)], after = samples[Math.min(samples.length - 1, i + 1)];
    if (a.mode === ModePicture && before.pictures === a.pictures && b.pictures === a.pictures &&
        after.pictures === a.pictures && before.entry === a.entry && after.entry === a.entry) {
      add('still', seconds, cpu);
    }
  }
  const percent = (name) => (sums[name] && sums[name].seconds > 0 ? 100 * sums[name].cpu / sums[name].seconds : NaN);
  let worst = -1, worstPercent = -1;
  for (const entry of entryKinds.keys()) {
    // An entry shorter than a second is mostly its edges.
    if (sums['entry ' + entry].seconds < 1) continue;
    const p = percent('entry ' + entry);
    if (p > worstPercent) {
      worstPercent = p;
      worst = entry;
    }
  }
  return {
    seconds: sums.whole ? sums.whole.seconds : 0, whole: percent('whole'), still: percent('still'),
    stillSeconds: sums.still ? sums.still.seconds : 0, fli: percent('fli'), anim: percent('anim'),
    worst: worstPercent, worstEntry: worst, worstKind: entryKinds.get(worst),
  };
}

// --- The capture ---------------------------------------------------------------

function nativeCapture(wav) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaloc-page-bench-'));
  const args = ['-C', siteDir, '--log', path.join(work, 'frames.log')];
  if (wav) args.push('--wav', path.join(work, 'music.wav'));
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('TESSALOC_')));
  env.ULTRASND = Ultrasnd;
  const t0 = process.hrtime.bigint();
  const run = spawnSync(captureBin, args, { env, stdio: 'ignore' });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  fs.rmSync(work, { recursive: true, force: true });
  if (run.status !== 0) throw new Error(`${captureBin} ${args.join(' ')}: status ${run.status}`);
  return ms;
}

// The page's title says when the capture starts and ends: its changes are
// timed in the page from before its scripts run.
const TitleClock = `
  window.tessalocTitles = [];
  new MutationObserver(() => tessalocTitles.push([document.title, performance.now()]))
    .observe(document, { subtree: true, childList: true, characterData: true });`;

async function pageCapture(browser, base, wav) {
  const page = await browser.newPage(800, 600);
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: TitleClock });
  await page.goto(`${base}/index.html?capture${wav ? '&wav' : ''}`);
  const title = await page.waitFor(
    "(document.title.startsWith('done') || document.title.startsWith('error')) && document.title", 300000,
    'the capture to end');
  const titles = await page.evaluate('tessalocTitles');
  await browser.send('Target.closeTarget', { targetId: page.targetId });
  if (title !== 'done 0') throw new Error(`the page's capture ended "${title}"`);
  const start = titles.find(([t]) => t === 'capturing');
  const end = titles.find(([t]) => t.startsWith('done'));
  if (!start || !end) throw new Error('the page did not say when its capture started and ended');
  return end[1] - start[1];
}

// --- The run -------------------------------------------------------------------

function line(name, values, digits, unit) {
  const { min, median } = minMedian(values);
  return `${name} ${min.toFixed(digits)}${unit} / ${median.toFixed(digits)}${unit}`;
}

async function main() {
  const { server, port } = await serve(siteDir);
  const base = `http://127.0.0.1:${port}`;
  let bad = false;
  try {
    console.log(`page: ${runs} runs in headless ${execFileSync(chromium, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim()}` +
                ' (software drawing), every Chromium process');
    // The capture first: a few seconds.
    const capture = { page: [], native: [], pageWav: [], nativeWav: [] };
    const browser = await Browser.launch(chromium);
    try {
      await pageCapture(browser, base, false);  // the engine into the browser's cache
      for (let run = 0; run < runs; run++) {
        capture.native.push(nativeCapture(false));
        capture.page.push(await pageCapture(browser, base, false));
        capture.nativeWav.push(nativeCapture(true));
        capture.pageWav.push(await pageCapture(browser, base, true));
      }
    } finally {
      await browser.close();
    }
    for (const [name, page, native] of [['?capture against --log', capture.page, capture.native],
                                         ['?capture&wav against --log --wav', capture.pageWav, capture.nativeWav]]) {
      const p = minMedian(page), n = minMedian(native);
      const ratio = p.median / n.median;
      console.log(`page capture ${name}: page ${p.min.toFixed(0)} / ${p.median.toFixed(0)} ms, ` +
                  `native ${n.min.toFixed(0)} / ${n.median.toFixed(0)} ms (min / median): ${ratio.toFixed(2)}x (goal <= 1.5x)`);
      if (ratio > 1.5) bad = true;
    }

    const results = [];
    for (let run = 0; run < runs; run++) {
      const result = await realTimeRun(base);
      results.push(result);
      console.log(`page run ${run + 1}: stage ${result.stage}, ${result.seconds.toFixed(1)} s, whole ${result.whole.toFixed(2)} %, ` +
                  `still ${result.still.toFixed(2)} % (${result.stillSeconds.toFixed(0)} s), fli ${result.fli.toFixed(2)} %, ` +
                  `anim ${result.anim.toFixed(2)} %, worst entry ${result.worstEntry} (${result.worstKind}) ` +
                  `${result.worst.toFixed(2)} %`);
    }
    const pick = (name) => results.map((r) => r[name]).filter((v) => !Number.isNaN(v));
    console.log(`page over ${runs} runs, % of one core, min / median: ` +
                ['whole', 'still', 'fli', 'anim', 'worst'].map((n) => line(n, pick(n), 2, '')).join(' ') +
                ' (goals: still <= 2, whole <= 3x the window)');
    const whole = minMedian(pick('whole')).median;
    if (minMedian(pick('still')).median > 2) bad = true;
    if (!Number.isNaN(windowWhole)) {
      const ratio = whole / windowWhole;
      console.log(`page against the window over the whole show (medians): ${whole.toFixed(2)} % / ${windowWhole.toFixed(2)} %` +
                  ` = ${ratio.toFixed(1)}x (goal <= 3x)`);
      if (ratio > 3) bad = true;
    }
  } finally {
    server.kill();
  }
  process.exit(bad ? 1 : 0);
}

main().catch((e) => {
  console.log('page: FAILED: ' + (e.stack || e));
  process.exit(2);
});
