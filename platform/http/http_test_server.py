#!/usr/bin/env python3
"""A small HTTP/1.1 server for the page probe's tests.

Every GET is answered as its query asks (all parameters are optional):

  size=N         body of N bytes of "x" (default 0)
  status=S       status code (default 200)
  delay=MS       wait MS milliseconds before the head
  chunked=K      send the body chunked, in chunks of K bytes
  stall_after=B  announce the whole size but send only B bytes, then hold the
                 connection silent until the client goes away
  break_after=B  announce the whole size but send only B bytes, then close
                 the connection
  endless=1      a body that never ends: no length announced, sent until the
                 client goes away
  drip=MS        send the body one byte at a time, MS milliseconds apart
  drip_head=MS   send a head that never ends, one byte at a time, MS
                 milliseconds apart: the status line, then header lines
                 without end
  location=URL   add a Location header (with status=302, a redirect)
  auth=1         answer 401 with a challenge unless the request carries an
                 Authorization header
  challenge=L    the comma-separated authentication schemes the 401 names,
                 one WWW-Authenticate header each (default Basic), e.g.
                 challenge=Negotiate,NTLM

Each request is logged before it is answered, so a client that has its answer
finds its request in the log:

  REQUEST <client port> <request target>
  H <name>: <value>        (one line per header, in the order received)
  END

The server prints "ready" on standard output once it listens. With --tls-cert
and --tls-key it speaks HTTPS with that certificate instead.
"""

import argparse
import http.server
import socket
import ssl
import sys
import threading
import time
import urllib.parse

PIECE = b"x" * 65536


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, format, *args):  # the request log replaces it
        pass

    def do_GET(self):
        self.server.record(self)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)

        def number(name, default):
            return int(query.get(name, [default])[0])

        # The endless answers run until the client goes away.
        try:
            if number("drip_head", 0):
                self.drip_head(number("drip_head", 0) / 1000.0)
            elif number("endless", 0):
                self.endless_body(number("drip", 0) / 1000.0)
            else:
                self.answer(query, number)
        except OSError:
            self.close_connection = True

    def drip_head(self, pause):
        head = b"HTTP/1.1 200 OK\r\n"
        while True:
            for byte in head:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(pause)
            head = b"X-Drip: x\r\n"

    def endless_body(self, pause):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        piece = b"x" if pause > 0 else PIECE
        while True:
            self.wfile.write(piece)
            self.wfile.flush()
            time.sleep(pause)

    def answer(self, query, number):
        size = number("size", 0)
        status = number("status", 200)
        time.sleep(number("delay", 0) / 1000.0)
        if number("auth", 0) and "Authorization" not in self.headers:
            status = 401
        chunk = number("chunked", 0)
        stall_after = number("stall_after", -1)
        break_after = number("break_after", -1)
        drip = number("drip", 0) / 1000.0

        self.send_response(status)
        if status == 401:
            for scheme in query.get("challenge", ["Basic"])[0].split(","):
                realm = ' realm="quorvel"' if scheme == "Basic" else ""
                self.send_header("WWW-Authenticate", scheme + realm)
        if "location" in query:
            self.send_header("Location", query["location"][0])
        if chunk > 0:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()

        if stall_after >= 0:
            self.send_bytes(min(stall_after, size))
            self.hold_until_client_leaves()
        elif break_after >= 0:
            self.send_bytes(min(break_after, size))
            self.close_connection = True
        elif drip > 0:
            for _ in range(size):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(drip)
        elif chunk > 0:
            left = size
            while left > 0:
                n = min(chunk, left)
                self.wfile.write(b"%x\r\n" % n + b"x" * n + b"\r\n")
                left -= n
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_bytes(size)
        self.wfile.flush()

    def send_bytes(self, count):
        while count > 0:
            n = min(count, len(PIECE))
            self.wfile.write(PIECE[:n])
            count -= n
        self.wfile.flush()

    def hold_until_client_leaves(self):
        self.connection.settimeout(300)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, log_path):
        if ":" in address[0]:
            # IPv6 only, so "::" serves every IPv6 address beside an IPv4
            # server on the same port.
            self.address_family = socket.AF_INET6
        super().__init__(address, Handler)
        self.log = open(log_path, "a", encoding="utf-8")
        self.log_lock = threading.Lock()

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def record(self, handler):
        lines = ["REQUEST %d %s" % (handler.client_address[1], handler.path)]
        lines += ["H %s: %s" % (k, v) for k, v in handler.headers.items()]
        lines.append("END")
        with self.log_lock:
            self.log.write("\n".join(lines) + "\n")
            self.log.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    server = Server((args.address, args.port), args.log)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
