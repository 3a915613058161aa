// SPDX-License-Identifier: GPL-3.0-or-later
// Imports of the engine that the page provides (see src/host/web/main.cpp).
mergeInto(LibraryManager.library, {
  tessaloc_host_sleep: function (milliseconds) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.webSleep(milliseconds, wakeUp);
    });
  },
});
