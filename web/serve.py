# SPDX-License-Identifier: GPL-3.0-or-later
"""Serves a built site on http://127.0.0.1:PORT/ (./play --web).

Usage: python3 web/serve.py SITE_DIR [PORT]
"""
import functools
import http.server
import sys


def main():
    site = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8080
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
    # The engine's .wasm must come as application/wasm for streaming compilation.
    handler.func.extensions_map = {**handler.func.extensions_map, ".wasm": "application/wasm", ".js": "text/javascript"}
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        print(f"play: port {port} on 127.0.0.1 is taken ({error.strerror}); stop what serves there first",
              file=sys.stderr)
        return 1
    print(f"The show is at http://127.0.0.1:{port}/ (Ctrl+C stops the server)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
