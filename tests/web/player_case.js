// SPDX-License-Identifier: GPL-3.0-or-later
// The page as a player, over the browser's protocol: at a phone's viewport
// with touch, and at a desktop's with the mouse and the window's keys.
// Screenshots of the first screen and of the controls are kept in the
// artefacts folder to be looked at.
'use strict';

const fs = require('fs');
const path = require('path');
const { decodePng } = require('./browser');

// The largest 4:3 rectangle centred in the canvas must hold a lit picture
// reaching all four of its edges, with black around it.
function litPicture(shot, canvas) {
  const width = Math.min(canvas.width, Math.floor(canvas.height * 4 / 3));
  const height = Math.min(canvas.height, Math.floor(canvas.width * 3 / 4));
  const left = canvas.x + Math.floor((canvas.width - width) / 2);
  const top = canvas.y + Math.floor((canvas.height - height) / 2);
  let litOutside = 0, sum = 0, count = 0;
  const edges = [0, 0, 0, 0];  // lit pixels near the left, right, top, bottom edge
  const band = Math.max(2, Math.floor(width * 0.03));
  for (let y = canvas.y; y < canvas.y + canvas.height; y++) {
    for (let x = canvas.x; x < canvas.x + canvas.width; x++) {
      const i = (y * shot.width + x) * 3;
      const level = shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2];
      const inside = x >= left + 1 && x < left + width - 1 && y >= top + 1 && y < top + height - 1;
      const outside = x < left - 1 || x > left + width || y < top - 1 || y > top + height;
      if (outside && level > 24) litOutside++;
      if (!inside) continue;
      sum += level / 3;
      count++;
      if (level > 48) {
        if (x < left + band) edges[0]++;
        if (x >= left + width - band) edges[1]++;
        if (y < top + band) edges[2]++;
        if (y >= top + height - band) edges[3]++;
      }
    }
  }
  return { mean: sum / count, litOutside, edges, rect: [left, top, width, height] };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function keep(page, artefacts, name) {
  const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
  fs.writeFileSync(path.join(artefacts, name), Buffer.from(data, 'base64'));
}

async function box(page, id) {
  return page.evaluate(`(() => { const r = document.getElementById(${JSON.stringify(id)}).getBoundingClientRect();` +
                       ' return { x: r.x, y: r.y, width: r.width, height: r.height,' +
                       ' cx: r.x + r.width / 2, cy: r.y + r.height / 2 }; })()');
}

async function tap(page, x, y) {
  await page.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
  await page.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

// The canvas in the screenshot's pixels, which are the device's.
async function canvasRect(page) {
  return page.evaluate(
    "(() => { const r = document.getElementById('screen').getBoundingClientRect(), k = devicePixelRatio;" +
    " return { x: Math.round(r.x * k), y: Math.round(r.y * k), width: Math.round(r.width * k)," +
    " height: Math.round(r.height * k) }; })()");
}

const controlsShown = "document.getElementById('stage').classList.contains('controls')";
const clockNow = '({ shown: tessalocPage.progress().shownMs, frames: tessalocPage.audio().frames })';

// Pause holds the show's clock and the music's sample counter; play goes on
// from where they stopped, without jumping over the paused time.
async function pauseAndResume(page, what, pause, resume, check) {
  await pause();
  await page.waitFor('tessalocPage.paused()', 5000, `${what}: pause`);
  await sleep(400);
  const held = await page.evaluate(clockNow);
  await sleep(1500);
  const still = await page.evaluate(clockNow);
  const title = await page.evaluate('document.title');
  await resume();
  await page.waitFor('!tessalocPage.paused()', 5000, `${what}: resume`);
  await sleep(800);
  const after = await page.evaluate(clockNow);
  console.log(`${what}: paused at ${held.shown.toFixed(0)} ms / ${held.frames} samples, ` +
              `1.5 s later ${still.shown.toFixed(0)} / ${still.frames}, 0.8 s after resuming ` +
              `${after.shown.toFixed(0)} / ${after.frames}; title "${title}"`);
  check(still.shown === held.shown, `${what}: the show's clock moved while paused (${held.shown} -> ${still.shown})`);
  check(still.frames === held.frames, `${what}: the music played on while paused (${held.frames} -> ${still.frames})`);
  check(title === 'Tessaloc - paused', `${what}: title "${title}" while paused`);
  check(after.shown > still.shown && after.shown - still.shown < 1400,
        `${what}: the show's clock after resuming went from ${still.shown} to ${after.shown}`);
  check(after.frames > still.frames, `${what}: no music after resuming`);
}

// The picture black around the closing text, as the show leaves the text
// screen.
async function checkEnd(page, what, check) {
  await page.waitFor("document.body.dataset.state === 'ended'", 20000, `${what}: the show to end`);
  await sleep(300);
  const end = await page.evaluate(
    "({ status: document.body.dataset.status, text: document.getElementById('text').textContent," +
    "   shown: !document.getElementById('text').hidden, again: !document.getElementById('ended').hidden })");
  const canvas = await canvasRect(page);
  const picture = litPicture(await page.screenshot(), canvas);
  console.log(`${what}: ended with status ${end.status}, text ${JSON.stringify(end.text)}, ` +
              `picture mean level ${picture.mean.toFixed(1)}, play again ${end.again}`);
  check(end.status === '0', `${what}: status ${end.status}`);
  check(end.text === 'Tessaloc\n' && end.shown, `${what}: closing text ${JSON.stringify(end.text)}`);
  check(picture.mean < 8, `${what}: the last picture stays behind the closing text (mean level ${picture.mean})`);
  check(end.again, `${what}: no Play again`);
}

async function waitForPicture(page) {
  const canvas = await canvasRect(page);
  let result = null;
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    await sleep(400);
    result = litPicture(await page.screenshot(), canvas);
    if (result.mean > 40 && result.edges.every((n) => n > 0)) break;
  }
  return { canvas, result };
}

async function phoneCase({ browser, base, check, artefacts, workDir, siteDir }) {
  for (const [width, height, name] of [[390, 844, 'phone'], [844, 390, 'phone, landscape']]) {
    const page = await browser.newPage(width, height);
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 3, mobile: true });
    await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    await page.goto(`${base}/site/index.html`);
    await page.waitFor("document.body.dataset.state === 'ready'", 60000, `${name}: the first screen`);
    const tag = `${width}x${height}`;
    await keep(page, artefacts, `first-screen-${tag}.png`);
    const overflow = await page.evaluate(
      '({ width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight })');
    check(overflow.width <= width && overflow.height <= height,
          `${name}: the page overflows (${overflow.width}x${overflow.height})`);

    const start = await box(page, 'start');
    await tap(page, start.cx, start.cy);
    await page.waitFor("document.body.dataset.state === 'playing'", 20000, `${name}: a tap on Start to play`);
    const { canvas, result } = await waitForPicture(page);
    const css = await page.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect();" +
                                    " return { x: r.x, y: r.y, width: r.width, height: r.height }; })()");
    // As large as the screen allows at 4:3.
    const fits = Math.min(canvas.width, canvas.height * 4 / 3);
    check(result.mean > 40 && result.edges.every((n) => n > 0) && result.litOutside === 0 &&
          Math.abs(result.rect[2] - fits) <= 1,
          `${name}: picture ${result.rect.slice(2).join('x')} in a ${canvas.width}x${canvas.height} canvas, ` +
          `mean ${result.mean.toFixed(0)}, edges ${result.edges}, lit outside ${result.litOutside}`);
    check(!(await page.evaluate(controlsShown)), `${name}: the controls show before a touch`);

    // A tap on the picture shows the controls, each a thumb's target on screen.
    await tap(page, css.x + css.width / 2, css.y + css.height / 2);
    await page.waitFor(controlsShown, 3000, `${name}: a tap to show the controls`);
    await sleep(300);
    await keep(page, artefacts, `controls-${tag}.png`);
    const targets = [];
    for (const id of ['play', 'stop', 'mute', 'volume', 'shot', 'full']) {
      const r = await box(page, id);
      if (r.width === 0) continue;  // fullscreen where the browser has none
      targets.push(id);
      check(r.width >= 44 && r.height >= 44 && r.x >= 0 && r.y >= 0 && r.x + r.width <= width && r.y + r.height <= height,
            `${name}: ${id} is ${r.width}x${r.height} at ${r.x},${r.y}`);
    }
    console.log(`${name}: canvas ${canvas.width}x${canvas.height}, picture ${result.rect.slice(2).join('x')}, ` +
                `targets ${targets.join(' ')}`);

    if (width < height) {
      const play = await box(page, 'play');
      await pauseAndResume(page, name, () => tap(page, play.cx, play.cy), async () => {
        if (!(await page.evaluate(controlsShown))) await tap(page, css.x + css.width / 2, css.y + 10);
        await tap(page, play.cx, play.cy);
      }, check);

      // Volume and mute by touch.
      await page.evaluate(controlsShown) || await tap(page, css.x + css.width / 2, css.y + 10);
      const mute = await box(page, 'mute');
      await tap(page, mute.cx, mute.cy);
      const muted = await page.evaluate('tessalocPage.sound()');
      await tap(page, mute.cx, mute.cy);
      const volume = await box(page, 'volume');
      await tap(page, volume.x + volume.width * 0.3, volume.cy);
      const set = await page.evaluate('tessalocPage.sound()');
      console.log(`${name}: mute gives ${JSON.stringify(muted)}, a tap at 30% of the slider ${JSON.stringify(set)}`);
      check(muted.muted === true, `${name}: the mute button did not mute`);
      check(!set.muted && set.volume >= 20 && set.volume <= 40, `${name}: volume ${JSON.stringify(set)}`);

      // Fullscreen with its way out inside it.
      if (targets.includes('full')) {
        const full = await box(page, 'full');
        await tap(page, full.cx, full.cy);
        await page.waitFor("document.fullscreenElement === document.getElementById('stage')", 5000, `${name}: fullscreen`);
        await sleep(300);
        await page.evaluate(controlsShown) || await tap(page, width / 2, 10);
        const out = await box(page, 'full');
        await tap(page, out.cx, out.cy);
        await page.waitFor('document.fullscreenElement === null', 5000, `${name}: leaving fullscreen by its button`);
        console.log(`${name}: fullscreen on and off by touch`);
      }

      await page.evaluate(controlsShown) || await tap(page, css.x + css.width / 2, css.y + 10);
      const stop = await box(page, 'stop');
      await tap(page, stop.cx, stop.cy);
      await checkEnd(page, `${name}: Stop`, check);
    } else {
      // Files picked while a show plays are offered to replace it: here a
      // module alone, so the new show stops for want of its pack.
      const folder = path.join(workDir, 'picked-during');
      fs.mkdirSync(folder, { recursive: true });
      fs.copyFileSync(path.join(siteDir, 'MURANE.MOD'), path.join(folder, 'MURANE.MOD'));
      const { root } = await page.send('DOM.getDocument');
      const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#files' });
      await page.send('DOM.setFileInputFiles', { nodeId, files: [path.join(folder, 'MURANE.MOD')] });
      await page.waitFor("!document.getElementById('offer').hidden", 5000, `${name}: the offer of the picked show`);
      const playing = await page.evaluate("document.body.dataset.state");
      const replace = await box(page, 'switch');
      await tap(page, replace.cx, replace.cy);
      await page.waitFor("document.body.dataset.state === 'ended' && " +
                         "document.getElementById('text').textContent.includes('VELTRA.DAT')", 20000,
                         `${name}: the picked show to replace the one that played`);
      const said = await page.evaluate("document.getElementById('text').textContent");
      console.log(`${name}: a show picked while one played (${playing}) replaced it: ${JSON.stringify(said)}`);
    }
    await browser.send('Target.closeTarget', { targetId: page.targetId });
  }
}

// At a desktop's size: the mouse shows the controls, the window's keys work
// the player, F12 saves the picture as the window's F12 does.
async function desktopCase({ browser, base, check, artefacts, workDir }) {
  const page = await browser.newPage(1280, 800);
  const downloads = path.join(workDir, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(`${base}/site/index.html`);
  await page.waitFor("document.body.dataset.state === 'ready'", 60000, 'desktop: the first screen');
  await keep(page, artefacts, 'first-screen-1280x800.png');
  const start = await box(page, 'start');
  await page.click(start.cx, start.cy);
  await page.waitFor("document.body.dataset.state === 'playing'", 20000, 'desktop: the show to start');
  const { canvas } = await waitForPicture(page);
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 600, y: 400 });
  await page.waitFor(controlsShown, 3000, 'desktop: a move to show the controls');
  await sleep(300);
  await keep(page, artefacts, 'controls-1280x800.png');
  // Untouched, they go away again.
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 600, y: 100 });
  await page.waitFor(`!${controlsShown}`, 6000, 'desktop: the controls to go away untouched');

  const press = async (code, key, keyCode, modifiers = 0) => {
    await page.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', code, key, windowsVirtualKeyCode: keyCode, modifiers });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', code, key, windowsVirtualKeyCode: keyCode, modifiers });
  };
  const Ctrl = 2;
  // F12: the 4:3 picture at the page's device pixels, without bars.
  await press('F12', 'F12', 123);
  const deadline = Date.now() + 10000;
  let saved = null;
  while (Date.now() < deadline && !saved) {
    await sleep(200);
    const names = fs.readdirSync(downloads).filter((n) => n.endsWith('.png'));
    if (names.length > 0) saved = names[0];
  }
  if (check(saved === 'tessaloc-0001.png', `desktop: F12 saved ${saved}`)) {
    const shot = decodePng(fs.readFileSync(path.join(downloads, saved)));
    const wantWidth = Math.min(canvas.width, Math.floor(canvas.height * 4 / 3));
    const wantHeight = Math.min(canvas.height, Math.floor(canvas.width * 3 / 4));
    let darkColumns = 0;
    for (const x of [0, 1, shot.width - 2, shot.width - 1]) {
      let sum = 0;
      for (let y = 0; y < shot.height; y++) {
        const i = (y * shot.width + x) * 3;
        sum += shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2];
      }
      if (sum / shot.height < 12) darkColumns++;
    }
    console.log(`desktop: F12 saved ${saved}, ${shot.width}x${shot.height} (the picture's box ${wantWidth}x${wantHeight}), ` +
                `${darkColumns} dark edge columns`);
    check(Math.abs(shot.width - wantWidth) <= 1 && Math.abs(shot.height - wantHeight) <= 1,
          `desktop: F12 gave ${shot.width}x${shot.height}, not the 4:3 picture ${wantWidth}x${wantHeight}`);
    check(darkColumns === 0, `desktop: F12's picture has black bars (${darkColumns} dark edge columns)`);
  }
  await pauseAndResume(page, 'desktop, Ctrl+P and Pause', () => press('KeyP', 'p', 80, Ctrl),
                       () => press('Pause', 'Pause', 19), check);
  await press('Minus', '-', 189, Ctrl);
  await press('Minus', '-', 189, Ctrl);
  const down = await page.evaluate('tessalocPage.sound()');
  await press('Equal', '=', 187, Ctrl);
  await press('KeyU', 'u', 85, Ctrl);
  const muted = await page.evaluate('tessalocPage.sound()');
  await press('KeyU', 'u', 85, Ctrl);
  console.log(`desktop: Ctrl+minus twice ${JSON.stringify(down)}, then Ctrl+equals and Ctrl+U ${JSON.stringify(muted)}`);
  check(down.volume === 80 && !down.muted, `desktop: Ctrl+minus twice gave ${JSON.stringify(down)}`);
  check(muted.volume === 90 && muted.muted, `desktop: Ctrl+equals, Ctrl+U gave ${JSON.stringify(muted)}`);

  // The same controls with the mouse: F11 into fullscreen and its button
  // out, the play button, mute.
  const clickControl = async (id) => {
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 640, y: 400 });
    await page.waitFor(controlsShown, 3000, `desktop: the controls for ${id}`);
    await sleep(300);  // their fade-in
    const r = await box(page, id);
    await page.click(r.cx, r.cy);
  };
  await press('F11', 'F11', 122);
  await page.waitFor("document.fullscreenElement === document.getElementById('stage') && " +
                    "document.getElementById('stage').getBoundingClientRect().height === innerHeight", 5000, 'desktop: F11');
  await sleep(500);
  await clickControl('full');
  await page.waitFor('document.fullscreenElement === null', 5000, 'desktop: leaving fullscreen by its button');
  await clickControl('play');
  await page.waitFor('tessalocPage.paused()', 5000, 'desktop: a click on pause');
  await clickControl('play');
  await page.waitFor('!tessalocPage.paused()', 5000, 'desktop: a click on play');
  await clickControl('mute');
  const clicked = await page.evaluate('tessalocPage.sound()');
  await clickControl('mute');
  console.log(`desktop: F11 and the fullscreen button, pause and play, mute by mouse (${JSON.stringify(clicked)})`);
  check(clicked.muted, 'desktop: a click on mute did not mute');
  await press('Escape', 'Escape', 27);
  await checkEnd(page, 'desktop, Esc', check);
  await browser.send('Target.closeTarget', { targetId: page.targetId });
}

module.exports = { desktopCase, litPicture, phoneCase };
