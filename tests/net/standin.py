#!/usr/bin/env python3
"""A local stand-in for the online services, for tests only.

Binds to 127.0.0.1 only: a TLS listener whose certificate the test made for
the services' host names, and a plain listener that only records. Replies
come from a route table; every request is one JSON line in the log. The
stand-in stops by itself after --max-requests requests or --max-seconds.

Route table (JSON list, first match wins):
  {"path": "/ws/2/release/x", "prefix": false, "host": "musicbrainz.org",
   "status": 200, "headers": {"Location": "..."},
   "body": "text" | "body_file": "path" | "body_bytes": N,
   "stall": seconds}      # send the headers and 16 body bytes, then wait
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time

LOG_LOCK = threading.Lock()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--routes", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ports", required=True, help="file that receives {\"tls\": P, \"plain\": P}")
    ap.add_argument("--max-requests", type=int, default=20)
    ap.add_argument("--max-seconds", type=float, default=20.0)
    args = ap.parse_args()

    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)
    state = {"count": 0}
    done = threading.Event()

    def record(listener, handler):
        entry = {
            "listener": listener,
            "sni": getattr(handler.connection, "orvisk_sni", None),
            "host": handler.headers.get("Host"),
            "path": handler.path,
            "user_agent": handler.headers.get("User-Agent"),
            "authorization": handler.headers.get("Authorization"),
            # When the connection was accepted: close to when the client
            # started, whatever its TLS handshake then costs.
            "time": getattr(handler.connection, "orvisk_accepted", time.monotonic()),
        }
        with LOG_LOCK:
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
            state["count"] += 1
            if state["count"] >= args.max_requests:
                done.set()

    def route_for(host, path):
        bare_host = (host or "").split(":")[0].lower()
        for r in routes:
            if r.get("host") and r["host"] != bare_host:
                continue
            if path == r["path"] or (r.get("prefix") and path.startswith(r["path"])):
                return r
        return None

    class TlsHandler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            record("tls", self)
            r = route_for(self.headers.get("Host"), self.path)
            if r is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "body_file" in r:
                with open(r["body_file"], "rb") as f:
                    body = f.read()
            elif "body_bytes" in r:
                body = b"\xff" * int(r["body_bytes"])
            else:
                body = r.get("body", "").encode("utf-8")
            self.send_response(int(r.get("status", 200)))
            for k, v in r.get("headers", {}).items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if "stall" in r:
                self.wfile.write(body[:16])
                self.wfile.flush()
                done.wait(float(r["stall"]))
                return
            self.wfile.write(body)

    class PlainHandler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            record("plain", self)
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)

    def on_sni(sock, name, _ctx):
        sock.orvisk_sni = name

    ctx.sni_callback = on_sni

    class TlsServer(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def get_request(self):
            sock, addr = self.socket.accept()
            accepted = time.monotonic()
            sock.settimeout(10)
            try:
                wrapped = ctx.wrap_socket(sock, server_side=True)
                wrapped.orvisk_accepted = accepted
                return wrapped, addr
            except (ssl.SSLError, OSError):
                # A client that refuses the certificate: counted, nothing served.
                sock.close()
                raise OSError("handshake failed")

    class PlainServer(http.server.ThreadingHTTPServer):
        daemon_threads = True

    tls = TlsServer(("127.0.0.1", 0), TlsHandler)
    plain = PlainServer(("127.0.0.1", 0), PlainHandler)
    for server in (tls, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    tmp = args.ports + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump({"tls": tls.server_address[1], "plain": plain.server_address[1]}, f)
    os.replace(tmp, args.ports)

    done.wait(args.max_seconds)
    done.set()
    tls.shutdown()
    plain.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
