// SPDX-License-Identifier: GPL-3.0-or-later
// The site offline: after one visit the service worker keeps the page, the
// engine and the default show, and a new build's worker takes over from the
// old one; with the server gone the page still plays, also when its server
// had redirected index.html, while a ?capture page and its files are never
// answered from the kept copy.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const { portOf } = require('./browser');

const KeptNames = ['', 'index.html', 'tessaloc.js', 'offline.js', 'audio-worklet.js', 'tessaloc-engine.js',
                   'tessaloc-engine.wasm', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png',
                   'VELTRA.DAT', 'MURANE.MOD'];

async function closePage(browser, page) {
  await browser.send('Target.closeTarget', { targetId: page.targetId });
}

// This site's caches: { name: [the URLs it holds, sorted] }.
const SiteCaches =
  "(async () => { const scope = (await navigator.serviceWorker.ready).scope; const found = {};" +
  " for (const name of await caches.keys()) {" +
  "   if (!name.startsWith('tessaloc ' + scope + ' ')) continue;" +
  "   found[name] = (await (await caches.open(name)).keys()).map((r) => r.url).sort(); }" +
  " return found; })()";

// Opens url and waits until the worker controls the page, reloading once
// if the first load stayed without one. page.responses gathers what the
// page received.
async function controlledPage(browser, url) {
  const page = await browser.newPage(800, 600);
  await page.send('Network.enable');
  page.responses = page.record('Network.responseReceived');
  await page.goto(url);
  const controlled = "navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller)";
  try {
    await page.waitFor(controlled, 15000, 'the worker to control the page');
  } catch (e) {
    await page.send('Page.reload');
    await page.waitFor(controlled, 15000, 'the worker to control the page after a reload');
  }
  return page;
}

function stampedVersion(file) {
  const match = /const Version = '([0-9a-f]+)';/.exec(fs.readFileSync(file, 'utf8'));
  return match ? match[1] : null;
}

// The mean level of the canvas in a screenshot.
async function canvasLevel(page) {
  const r = await page.evaluate(
    "(() => { const r = document.getElementById('screen').getBoundingClientRect();" +
    " return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) }; })()");
  const shot = await page.screenshot();
  let sum = 0, count = 0;
  for (let y = r.y; y < Math.min(r.y + r.height, shot.height); y++) {
    for (let x = r.x; x < Math.min(r.x + r.width, shot.width); x++) {
      const i = (y * shot.width + x) * 3;
      sum += (shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2]) / 3;
      count++;
    }
  }
  return count ? sum / count : 0;
}

const FetchShowFile = "fetch('VELTRA.DAT', { cache: 'no-store' })" +
                      ".then((r) => r.arrayBuffer().then((b) => 'HTTP ' + r.status + ', ' + b.byteLength + ' bytes')," +
                      "      (e) => 'failed: ' + e.message)";

async function offlineCase({ browser, base, server, check, siteDir }) {
  const site = `${base}/site/`;
  const workerFile = path.join(siteDir, 'service-worker.js');
  const version = stampedVersion(workerFile);
  if (!check(version !== null, `offline: ${workerFile} carries no stamped version`)) return;

  // The first visit: the worker keeps every file of the page and the show.
  let page;
  try {
    page = await controlledPage(browser, `${site}index.html`);
  } catch (e) {
    check(false, 'offline: ' + e.message);
    return;
  }
  const scope = await page.evaluate('navigator.serviceWorker.ready.then((r) => r.scope)');
  const first = await page.waitFor(`${SiteCaches}.then((c) => Object.keys(c).length > 0 && c)`, 10000, 'the kept files');
  const wanted = KeptNames.map((name) => site + name).sort();
  console.log(`offline: scope ${scope}, caches ${JSON.stringify(Object.keys(first))}`);
  check(scope === site, `offline: the worker's scope is ${scope}, not ${site}`);
  check(JSON.stringify(first) === JSON.stringify({ [`tessaloc ${site} ${version}`]: wanted }),
        `offline: kept ${JSON.stringify(first)}, wanted version ${version} with ${JSON.stringify(wanted)}`);

  // Installable: the browser takes the manifest, its icons and the worker.
  const manifest = await page.send('Page.getAppManifest');
  const parsed = manifest.manifest || {};
  console.log(`offline: manifest ${manifest.url}: name ${parsed.name}, display ${parsed.display}, ` +
              `icons ${(parsed.icons || []).map((i) => i.sizes).join(' ')}, errors ${JSON.stringify(manifest.errors)}`);
  check(manifest.url === site + 'manifest.webmanifest' && manifest.errors.length === 0 && parsed.name === 'Tessaloc',
        `offline: the manifest: ${JSON.stringify(manifest)}`);
  const { installabilityErrors } = await page.send('Page.getInstallabilityErrors');
  check(installabilityErrors.length === 0, `offline: not installable: ${JSON.stringify(installabilityErrors)}`);
  await closePage(browser, page);

  // A new build: its worker is new byte for byte, so the next visit takes
  // it up, and it drops the old build's files once it controls the site.
  const original = fs.readFileSync(workerFile, 'utf8');
  const next = version.split('').reverse().join('');
  try {
    fs.writeFileSync(workerFile, original.replace(`const Version = '${version}';`, `const Version = '${next}';`));
    page = await controlledPage(browser, `${site}index.html`);
    const only = `${SiteCaches}.then((c) => { const names = Object.keys(c);` +
                 ` return names.length === 1 && names[0].endsWith(' ${next}') && c; })`;
    let caches = null;
    try {
      caches = await page.waitFor(only, 20000, "the new build's worker to take over");
    } catch (e) {
      check(false, 'offline: ' + e.message.split('\n')[0] + ': caches ' +
                   JSON.stringify(Object.keys(await page.evaluate(SiteCaches))));
    }
    if (caches) {
      console.log(`offline: a new build's worker took over: caches ${JSON.stringify(Object.keys(caches))}`);
      check(JSON.stringify(Object.values(caches)[0]) === JSON.stringify(wanted),
            `offline: the new build keeps ${JSON.stringify(caches)}`);
    }
    // Online, a controlled page's files come from the network first.
    const sources = ['index.html', 'tessaloc.js', 'tessaloc-engine.wasm', 'VELTRA.DAT'].map((name) => {
      const r = page.responses.find((r) => r.response.url === site + name);
      return `${name} ${r ? r.response.serviceWorkerResponseSource || 'not from the worker' : 'not loaded'}`;
    });
    console.log(`offline: online and controlled: ${sources.join(', ')}`);
    check(sources.every((s) => !s.endsWith(' cache-storage') && !s.endsWith(' not loaded')),
          `offline: online, the page took files from the kept copy: ${sources.join(', ')}`);
    await closePage(browser, page);
  } finally {
    fs.writeFileSync(workerFile, original);
  }

  // A capture page while the server is up: controlled, but nothing of it
  // comes from the kept copy.
  const capture = await browser.newPage(800, 600);
  await capture.send('Network.enable');
  const responses = capture.record('Network.responseReceived');
  await capture.goto(`${site}index.html?capture`);
  const loaded = ['tessaloc-engine.wasm', 'tessaloc-engine.js', 'VELTRA.DAT', 'MURANE.MOD'];
  const seen = (name) => responses.find((r) => r.response.url === site + name);
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline && !loaded.every(seen)) await new Promise((r) => setTimeout(r, 100));
  const captureControlled = await capture.evaluate('!!navigator.serviceWorker.controller');
  const sources = loaded.map((name) => {
    const r = seen(name);
    return `${name} ${r ? r.response.serviceWorkerResponseSource || (r.response.fromServiceWorker ? 'worker' : 'network') : 'not loaded'}`;
  });
  console.log(`offline: ?capture page, controlled ${captureControlled}: ${sources.join(', ')}`);
  check(captureControlled, 'offline: the ?capture page has no worker, so the checks below prove nothing');
  check(loaded.every((name) => seen(name) && seen(name).response.serviceWorkerResponseSource !== 'cache-storage'),
        `offline: the ?capture page did not load all from the network: ${sources.join(', ')}`);

  // The server goes: the site is offline.
  if (server.exitCode === null && server.signalCode === null) {
    const gone = new Promise((resolve) => server.once('exit', resolve));
    server.kill();
    await gone;
  }

  // What the browser's HTTP cache holds would answer for the network.
  await capture.send('Network.clearBrowserCache');

  // The capture page's files still go to the network, and fail.
  const captureFetch = await capture.evaluate(FetchShowFile);
  console.log(`offline: the ?capture page's VELTRA.DAT: ${captureFetch}`);
  check(captureFetch.startsWith('failed'), `offline: the ?capture page got VELTRA.DAT from the kept copy (${captureFetch})`);
  await closePage(browser, capture);

  // A ?capture page cannot open at all.
  const captureOffline = await browser.newPage(800, 600);
  let opened = 'opened';
  try {
    await captureOffline.goto(`${site}index.html?capture`);
  } catch (e) {
    opened = e.message;
  }
  console.log(`offline: opening a ?capture page: ${opened}`);
  check(opened !== 'opened', 'offline: a ?capture page opened with the server gone');
  await closePage(browser, captureOffline);

  // The page plays from the kept copy: the start button, then a lit picture
  // and music.
  page = await browser.newPage(1000, 700);
  await page.send('Network.enable');
  const offlineResponses = page.record('Network.responseReceived');
  try {
    await page.goto(`${site}index.html`);
    await page.waitFor("document.body.dataset.state === 'ready'", 60000, 'the start button offline');
    const fromKept = ['index.html', 'tessaloc.js', 'offline.js', 'tessaloc-engine.js', 'tessaloc-engine.wasm',
                      'VELTRA.DAT', 'MURANE.MOD'].map((name) => {
      const r = offlineResponses.find((r) => r.response.url === site + name);
      return [name, r ? r.response.serviceWorkerResponseSource || 'not from the worker' : 'not loaded'];
    });
    const notKept = fromKept.filter(([, source]) => source !== 'cache-storage');
    check(notKept.length === 0, `offline: not from the kept copy: ${JSON.stringify(notKept)}`);
    const kept = await page.evaluate(FetchShowFile);
    check(kept === 'HTTP 200, ' + fs.statSync(path.join(siteDir, 'VELTRA.DAT')).size + ' bytes',
          `offline: the page's VELTRA.DAT: ${kept}`);
    await page.evaluate("document.getElementById('start').click(); 1");
    await page.waitFor("document.body.dataset.state === 'playing'", 20000, 'the show to start offline');
    let level = 0;
    const until = Date.now() + 30000;
    while (Date.now() < until && level <= 40) {
      await new Promise((r) => setTimeout(r, 500));
      level = await canvasLevel(page);
    }
    const heard = Number(await page.waitFor(
      "Number(document.body.dataset.audioNonSilent || 0) > 0 && document.body.dataset.audioNonSilent",
      20000, 'music offline'));
    console.log(`offline: the page played: mean level ${level.toFixed(0)}, ${heard} non-silent samples`);
    check(level > 40, `offline: the picture is dark (mean level ${level.toFixed(1)})`);
  } catch (e) {
    check(false, 'offline: ' + e.message);
  }
  await closePage(browser, page);

  // The page opens with a query too, from the site's folder URL.
  page = await browser.newPage(800, 600);
  try {
    await page.goto(`${site}?audio=script`);
    await page.waitFor("document.body.dataset.state === 'ready'", 60000, `${site}?audio=script offline`);
    console.log(`offline: ${site}?audio=script is ready`);
  } catch (e) {
    check(false, 'offline: ' + e.message);
  }
  await closePage(browser, page);

  await redirectingServerCase({ browser, check, siteDir });
}

// A server that sends index.html on to the folder's address, as some hosts
// do: the kept copy of index.html is a redirected response, which a page's
// navigation takes only as a plain copy.
const RedirectingServer = `
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        path, _, query = self.path.partition('?')
        if path.endswith('/index.html'):
            self.send_response(301)
            self.send_header('Location', path[:-len('index.html')] + ('?' + query if query else ''))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
print('port', server.server_address[1], flush=True)
server.serve_forever()
`;

async function redirectingServerCase({ browser, check, siteDir }) {
  const server = spawn('python3', ['-c', RedirectingServer, path.resolve(siteDir)], { stdio: ['ignore', 'pipe', 'pipe'] });
  const gone = new Promise((resolve) => server.once('exit', resolve));
  let page = null;
  try {
    const port = await portOf(server, 'the redirecting server');
    const site = `http://127.0.0.1:${port}/`;
    page = await controlledPage(browser, site);
    await page.waitFor(`${SiteCaches}.then((c) => Object.keys(c).length > 0)`, 10000, 'the kept files');
    await closePage(browser, page);
    page = null;
    server.kill();
    await gone;
    page = await browser.newPage(800, 600);
    await page.send('Network.enable');
    await page.send('Network.clearBrowserCache');
    await page.goto(`${site}index.html?audio=script`);
    await page.waitFor("document.body.dataset.state === 'ready'", 60000, `${site}index.html?audio=script offline`);
    console.log(`offline: ${site}index.html?audio=script, kept from a server that redirects it, is ready`);
  } catch (e) {
    check(false, 'offline, redirecting server: ' + e.message);
  } finally {
    if (page) await closePage(browser, page);
    server.kill();
  }
}

module.exports = { offlineCase };
