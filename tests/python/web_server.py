"""Concurrent requests against a real threaded server on 127.0.0.1, shared by
the web framework tests.

    server = make_server("127.0.0.1", 0, app, threaded=True)
    bodies = fetch_concurrently(server, lambda n: f"/item/{n}")

The server is served from a daemon thread for the duration of the call and
shut down and closed afterwards, whatever happens.
"""
import concurrent.futures
import sys
import threading
import urllib.request


def fetch_concurrently(server, path_for, count=40, workers=8):
    """The decoded bodies of GET requests for path_for(0) .. path_for(count - 1),
    made from `workers` threads at once (with a short switch interval, so the
    requests' renders interleave), in request order."""
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    host, port = server.server_address[:2]

    def fetch(n):
        with urllib.request.urlopen(f"http://{host}:{port}{path_for(n)}", timeout=30) as r:
            return r.read().decode()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            return list(pool.map(fetch, range(count)))
    finally:
        sys.setswitchinterval(interval)
        server.shutdown()
        thread.join()
        server.server_close()
