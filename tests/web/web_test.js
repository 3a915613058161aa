// SPDX-License-Identifier: GPL-3.0-or-later
// The web edition in headless Chromium against the native capture:
//   node web_test.js SITE_DIR TESSALOC_CAPTURE WORK_DIR CHROMIUM ARTEFACTS_DIR
// The page's ?capture log, text and status must equal tessaloc-capture's on
// the same files, for the default show and for damaged ones; the real-time
// page must light a 4:3 picture after a click, feed its audio worklet (or
// its script processor) non-silent music, and end on Esc with the closing
// line.
'use strict';

const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { Browser, serve } = require('./browser');
const { offlineCase } = require('./offline_case');
const { desktopCase, litPicture, phoneCase } = require('./player_case');

const [siteDir, captureBin, workDir, chromium, artefacts] = process.argv.slice(2);
const Ultrasnd = '240,1,1,5,5';  // what the page sets
const failures = [];

function check(ok, what) {
  if (!ok) failures.push(what);
  return ok;
}

// --- The show folders of the cases -------------------------------------------

const pack = fs.readFileSync(path.join(siteDir, 'VELTRA.DAT'));
const music = fs.readFileSync(path.join(siteDir, 'MURANE.MOD'));

function damaged(bytes, at, length, value) {
  const copy = Buffer.from(bytes);
  copy.fill(value, at, at + length);
  return copy;
}

// The music of a module made by another tool, when the media folder is there.
const mediaModule = path.join(__dirname, '..', '..', '..', 'shared', 'media', 'mod', 'deb-circuslinux__finally.mod');

// name, files of the folder (null: the site's own), keys, whether the WAV is
// compared too
const Cases = [
  ['default show', null, '', true],
  ['default show, keys', null, 'a@1000,space@1200,esc@5000'],
  ['pack cut short', { 'VELTRA.DAT': pack.subarray(0, Math.floor(pack.length * 0.4)), 'MURANE.MOD': music }, ''],
  ['picture data overwritten', { 'VELTRA.DAT': damaged(pack, 40, 2000, 0xff), 'MURANE.MOD': music }, ''],
  ['record length beyond the buffer', { 'VELTRA.DAT': damaged(pack, 0, 4, 0x7f), 'MURANE.MOD': music }, ''],
  ['no module', { 'VELTRA.DAT': pack }, ''],
  ['module of junk', { 'VELTRA.DAT': pack, 'MURANE.MOD': Buffer.alloc(3000, 0x5a) }, ''],
  ['no pack', { 'MURANE.MOD': music }, ''],
];
if (fs.existsSync(mediaModule)) {
  Cases.push(['a module of the media folder', { 'VELTRA.DAT': pack, 'MURANE.MOD': fs.readFileSync(mediaModule) }, '', true]);
} else {
  console.log(`media module: skipped, ${mediaModule} is not there`);
}

function crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; i++) {
    crc ^= bytes[i];
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xEDB88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return ((crc ^ 0xFFFFFFFF) >>> 0).toString(16).padStart(8, '0');
}

const root = path.join(workDir, 'root');
fs.rmSync(root, { recursive: true, force: true });
fs.mkdirSync(path.join(root, 'cases'), { recursive: true });
fs.symlinkSync(path.resolve(siteDir), path.join(root, 'site'));

function caseFolder(index, files) {
  if (files === null) return path.resolve(siteDir);
  const folder = path.join(root, 'cases', String(index));
  fs.mkdirSync(folder);
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes);
  return folder;
}

function nativeCapture(folder, keys, withWav = false) {
  const log = path.join(workDir, 'native.log');
  const wav = path.join(workDir, 'native.wav');
  const args = ['-C', folder, '--log', log];
  if (withWav) args.push('--wav', wav);
  for (const key of keys ? keys.split(',') : []) args.push('--key', key);
  // The page's machine sees no TESSALOC_* settings.
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('TESSALOC_')));
  env.ULTRASND = Ultrasnd;
  const run = spawnSync(captureBin, args, { env, encoding: 'latin1' });
  // The page's show folder is /show in its own file system.
  const messages = run.stderr.split(folder).join('/show');
  let music = null;
  if (withWav) {
    const bytes = fs.readFileSync(wav);
    music = `${bytes.length} bytes, CRC-32 ${crc32(bytes)}\n`;
  }
  return { status: run.status, log: fs.readFileSync(log, 'latin1'), text: run.stdout, messages, music };
}

// --- The site on localhost -----------------------------------------------------


// --- The cases ----------------------------------------------------------------

async function captureCase(browser, base, index, [name, files, keys, withWav]) {
  const started = Date.now();
  const folder = caseFolder(index, files);
  const native = nativeCapture(folder, keys, withWav);
  const page = await browser.newPage(800, 600);
  let query = '?capture';
  if (files !== null) query += `&show=../cases/${index}`;
  if (keys) query += `&keys=${encodeURIComponent(keys)}`;
  if (withWav) query += '&wav';
  await page.goto(`${base}/site/index.html${query}`);
  const title = await page.waitFor(
    "(document.title.startsWith('done') || document.title.startsWith('error')) && document.title", 300000,
    `${name}: the capture's end`);
  const web = await page.evaluate(
    "({ log: document.getElementById('log').textContent, text: document.getElementById('text').textContent," +
    "   messages: document.getElementById('messages').textContent, music: document.getElementById('wav').textContent })");
  await browser.send('Target.closeTarget', { targetId: page.targetId });
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  const lines = native.log.split('\n').length - 1;
  console.log(`${name}: native status ${native.status}, ${lines} frames; page "${title}" (${seconds} s)`);
  check(title === `done ${native.status}`, `${name}: page title "${title}", native status ${native.status}`);
  if (web.log !== native.log) {
    const a = native.log.split('\n'), b = web.log.split('\n');
    let i = 0;
    while (i < a.length && a[i] === b[i]) i++;
    check(false, `${name}: logs differ at line ${i + 1}: native "${a[i]}", page "${b[i]}"` +
                 ` (${a.length - 1} and ${b.length - 1} lines)`);
  }
  if (withWav) {
    console.log(`${name}: WAV native ${native.music.trim()}, page ${web.music.trim()}`);
    check(web.music === native.music, `${name}: the page's WAV (${web.music.trim()}) is not the native one (${native.music.trim()})`);
  }
  check(web.text === native.text, `${name}: text ${JSON.stringify(web.text)}, native ${JSON.stringify(native.text)}`);
  check(web.messages === native.messages,
        `${name}: messages ${JSON.stringify(web.messages)}, native ${JSON.stringify(native.messages)}`);
}

async function oversizedCase(browser, base) {
  const folder = path.join(root, 'cases', 'huge');
  fs.mkdirSync(folder);
  fs.copyFileSync(path.join(siteDir, 'MURANE.MOD'), path.join(folder, 'MURANE.MOD'));
  const huge = path.join(folder, 'VELTRA.DAT');
  fs.writeFileSync(huge, '');
  fs.truncateSync(huge, 65 * 1024 * 1024);
  const page = await browser.newPage(800, 600);
  await page.goto(`${base}/site/index.html?capture&show=../cases/huge/`);
  const title = await page.waitFor("document.title !== 'Tessaloc' && document.title !== 'capturing' && document.title",
                                   60000, 'the refusal');
  console.log(`oversized pack: page "${title}"`);
  check(/^error: VELTRA\.DAT: \d+ bytes, more than the page takes/.test(title), `oversized pack: title "${title}"`);
  await browser.send('Target.closeTarget', { targetId: page.targetId });
}

async function realTimeCase(browser, base) {
  const page = await browser.newPage(1000, 700);
  await page.goto(`${base}/site/index.html`);
  await page.waitFor("document.body.dataset.state === 'ready'", 60000, 'the start button');
  const button = await page.evaluate(
    "(() => { const r = document.getElementById('start').getBoundingClientRect();" +
    " return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()");
  await page.click(button.x, button.y);
  await page.waitFor("document.body.dataset.state === 'playing'", 20000, 'the show to start');
  const canvas = await page.evaluate(
    "(() => { const r = document.getElementById('screen').getBoundingClientRect();" +
    " return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) }; })()");
  // The first picture fades in; wait for it to be lit.
  let result = null;
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 500));
    result = litPicture(await page.screenshot(), canvas);
    if (result.mean > 40 && result.edges.every((n) => n > 0)) break;
  }
  console.log(`real time: canvas ${canvas.width}x${canvas.height}, picture ${result.rect.slice(2).join('x')}, ` +
              `mean level ${result.mean.toFixed(0)}, lit at the edges ${result.edges.join('/')}, ` +
              `lit outside ${result.litOutside}`);
  check(result.mean > 40, `real time: the picture is dark (mean level ${result.mean.toFixed(1)})`);
  check(result.edges.every((n) => n > 0), `real time: the picture does not reach every edge of its 4:3 box (${result.edges})`);
  check(result.litOutside === 0, `real time: ${result.litOutside} lit pixels outside the 4:3 box`);

  let heard = 0;
  try {
    heard = Number(await page.waitFor("Number(document.body.dataset.audioNonSilent || 0) > 0 && " +
                                      "document.body.dataset.audioNonSilent", 20000, 'music in the worklet'));
  } catch (e) {
    check(false, 'real time: ' + e.message);
  }
  console.log(`real time: ${heard} non-silent samples reached the audio worklet`);

  // A tap, pressed and released at once as a script sends it: the engine
  // holds the release until the press has lasted as the window holds it,
  // so the show, which looks at the keyboard once a pass, sees it.
  await page.keyDown('Escape', 'Escape', 27);
  await page.keyUp('Escape', 'Escape', 27);
  try {
    await page.waitFor("document.body.dataset.state === 'ended'", 20000, 'the show to end on a tap of Esc');
  } catch (e) {
    check(false, 'real time: ' + e.message);
  }
  const end = await page.evaluate(
    "({ status: document.body.dataset.status, text: document.getElementById('text').textContent," +
    "   shown: !document.getElementById('text').hidden })");
  console.log(`real time: ended with status ${end.status}, text ${JSON.stringify(end.text)}`);
  check(end.status === '0', `real time: status ${end.status} after Esc`);
  check(end.text === 'Tessaloc\n' && end.shown, `real time: closing text ${JSON.stringify(end.text)}`);

  // Files picked by the user make up the next show's folder: here a module
  // and a stray file, no pack, so the show stops with its message.
  const folder = path.join(root, 'cases', 'picked');
  fs.mkdirSync(folder);
  fs.copyFileSync(path.join(siteDir, 'MURANE.MOD'), path.join(folder, 'murane.mod'));
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not part of the show\n');
  const native = nativeCapture(folder, '');
  const { root: documentNode } = await page.send('DOM.getDocument');
  const { nodeId } = await page.send('DOM.querySelector', { nodeId: documentNode.nodeId, selector: '#files' });
  await page.send('DOM.setFileInputFiles', { nodeId, files: ['murane.mod', 'notes.txt'].map((n) => path.join(folder, n)) });
  await page.waitFor("document.getElementById('status').textContent.startsWith('Your show')", 10000, 'the picked files');
  await page.evaluate("document.getElementById('start').click(); 1");
  await page.waitFor("document.body.dataset.state === 'ended' && document.body.dataset.status === '" + native.status + "'",
                     20000, `the picked show to end with status ${native.status}`);
  const picked = await page.evaluate(
    "({ text: document.getElementById('text').textContent, messages: document.getElementById('messages').textContent })");
  console.log(`picked files: status ${native.status}, text ${JSON.stringify(picked.text)}, ` +
              `messages ${JSON.stringify(picked.messages)}`);
  check(picked.text === native.text, `picked files: text ${JSON.stringify(picked.text)}, native ${JSON.stringify(native.text)}`);
  // The capture's own lines are not the show's.
  const shown = native.messages.split('\n').filter((line) => !line.startsWith('tessaloc-capture: ')).join('\n');
  check(picked.messages === 'notes.txt: not VELTRA.DAT or MURANE.MOD, left out\n' + shown,
        `picked files: messages ${JSON.stringify(picked.messages)}, native ${JSON.stringify(native.messages)}`);
  await browser.send('Target.closeTarget', { targetId: page.targetId });
}

// Where the page may not use a worklet, its script processor plays the music.
async function scriptProcessorCase(browser, base) {
  const page = await browser.newPage(800, 600);
  await page.goto(`${base}/site/index.html?audio=script`);
  await page.waitFor("document.body.dataset.state === 'ready'", 60000, 'the start button');
  await page.evaluate("document.getElementById('start').click(); 1");
  let heard = 0;
  try {
    heard = Number(await page.waitFor("Number(document.body.dataset.audioNonSilent || 0) > 0 && " +
                                      "document.body.dataset.audioNonSilent", 20000, 'music in the script processor'));
  } catch (e) {
    check(false, 'script processor: ' + e.message);
  }
  console.log(`script processor: ${heard} non-silent samples`);
  await browser.send('Target.closeTarget', { targetId: page.targetId });
}

async function main() {
  const { server, port } = await serve(root);
  const browser = await Browser.launch(chromium);
  const base = `http://127.0.0.1:${port}`;
  try {
    if (!process.env.WEB_TEST_ONLY_REALTIME) {
      for (let i = 0; i < Cases.length; i++) await captureCase(browser, base, i, Cases[i]);
      await oversizedCase(browser, base);
    }
    await realTimeCase(browser, base);
    await scriptProcessorCase(browser, base);
    fs.mkdirSync(artefacts, { recursive: true });
    const player = { browser, base, check, artefacts, workDir, siteDir };
    await desktopCase(player);
    await phoneCase(player);
    // Last: it stops the site's server.
    await offlineCase({ browser, base, server, check, siteDir });
  } finally {
    await browser.close();
    server.kill();
  }
  for (const failure of failures) console.log('FAILED: ' + failure);
  process.exit(failures.length === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log('FAILED: ' + (e.stack || e));
  process.exit(1);
});
