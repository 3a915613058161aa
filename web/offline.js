// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the service worker that keeps the site for playing offline.
// Browsers allow one only in a secure context (https, localhost) and over
// http(s); elsewhere the page plays as before, just not offline. A failure
// is only reported on the console: the page never depends on the worker.
'use strict';

(() => {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  if (location.protocol !== 'https:' && location.protocol !== 'http:') return;
  // After the page's own downloads, which the worker's would slow.
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('service-worker.js').catch((e) => {
      console.warn('offline copy not available: ' + (e && e.message || e));
    });
  });
})();
