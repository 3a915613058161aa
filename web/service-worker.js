// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the page, its scripts, the engine and the default show so the site
// plays offline. The network comes first, so a new build is seen at once;
// the kept copy answers only when the network fails. web/build stamps
// Version with a hash of the kept files: each build is a new worker and a
// new cache, and the old cache goes when the new worker takes over.
'use strict';

const Version = '@TESSALOC_SITE_VERSION@';
const Kept = ['./', 'index.html', 'tessaloc.js', 'offline.js', 'audio-worklet.js', 'tessaloc-engine.js',
              'tessaloc-engine.wasm', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png',
              'VELTRA.DAT', 'MURANE.MOD'];
// Caches are the origin's, shared by every site on it: the name tells this
// site's from another folder's.
const CachePrefix = `tessaloc ${self.registration.scope} `;
const CacheName = CachePrefix + Version;
const KeptUrls = new Set(Kept.map((name) => new URL(name, self.location.href).href));
// The page opens with any query (?show=..., ?audio=...); its kept copy has none.
const PageUrls = new Set(['./', 'index.html'].map((name) => new URL(name, self.location.href).href));

function isCapture(url) {
  return new URL(url).searchParams.has('capture');
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CacheName);
    try {
      // Past the HTTP cache: the kept files must be this build's.
      await cache.addAll(Kept.map((name) => new Request(name, { cache: 'reload' })));
    } catch (e) {
      await caches.delete(CacheName);
      throw e;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(CachePrefix) && name !== CacheName) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

async function answer(event, page) {
  const request = event.request;
  // A capture's files come from the network only, never from the kept copy.
  if (event.clientId) {
    const client = await self.clients.get(event.clientId);
    if (client && isCapture(client.url)) return fetch(request);
  }
  try {
    return await fetch(request);
  } catch (failure) {
    const cache = await caches.open(CacheName);
    const kept = await cache.match(request, { ignoreSearch: page, ignoreVary: true });
    if (!kept) throw failure;
    // A server that sent the folder's address on to index.html left a
    // redirected response, which a page's navigation refuses: a plain copy.
    if (kept.redirected) {
      return new Response(kept.body, { status: kept.status, statusText: kept.statusText, headers: kept.headers });
    }
    return kept;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  const page = PageUrls.has(url.origin + url.pathname);
  // Anything else (a show from another folder, a query on a kept file) is
  // left to the network, as if there were no worker.
  if (!page && !KeptUrls.has(url.href)) return;
  if (isCapture(url.href)) return;
  event.respondWith(answer(event, page));
});
