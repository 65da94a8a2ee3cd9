#!/usr/bin/python3
"""A test HTTP camera on 127.0.0.1. Prints "port <n>" once it listens.

  /stream.mjpg    multipart/x-mixed-replace MJPEG stream, 10 frames a second
  /stall.mjpg     the same stream, silent after its first two frames
  /cut.mjpg       the same stream, every other frame broken: cut to its first half, or without
                  its last two bytes (the end-of-image marker), in turn
  /broken.mjpg    the same stream with every frame broken so
  /huge.mjpg      the same stream with one part of 100 MB (no Content-Length) after 5 frames
  /snapshot.jpg   one JPEG picture per request (the request count is in /count)
  /slow.jpg       the same, counted too, its second half sent 0.6 s after the first
  /page.html      an HTML page instead of a picture
  /truncated.jpg  the first half of a JPEG picture
With --user/--password every path but /count asks for that Basic login.

usage: http_camera.py --jpeg FILE [--port N] [--user U --password P]
"""
import argparse
import base64
import http.server
import socketserver
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--jpeg", required=True)
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--user")
parser.add_argument("--password")
args = parser.parse_args()
with open(args.jpeg, "rb") as f:
    picture = f.read()
snapshots = 0
lock = threading.Lock()


def cut(n):
    """The picture cut to its first half (n even) or without its end-of-image marker (n odd)."""
    return picture[: len(picture) // 2] if n % 2 == 0 else picture[:-2]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *_):
        pass

    def authorised(self):
        if not args.user or self.path == "/count":
            return True
        expected = base64.b64encode(f"{args.user}:{args.password}".encode()).decode()
        if self.headers.get("Authorization") == f"Basic {expected}":
            return True
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="camera"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False

    def single(self, content_type, body):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def part(self, body):
        self.wfile.write(b"--frame\r\nContent-Type: image/jpeg\r\n")
        self.wfile.write(f"Content-Length: {len(body)}\r\n\r\n".encode())
        self.wfile.write(body + b"\r\n")

    def stream(self, frames, broken=lambda n: None, huge_after=None):
        """`broken(n)` gives frame n's bytes in place of the picture, or None for the picture."""
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=frame")
        self.end_headers()
        sent = 0
        try:
            while True:
                if frames is None or sent < frames:
                    if sent == huge_after:
                        self.huge_part()
                    body = broken(sent)
                    self.part(picture if body is None else body)
                    self.wfile.flush()
                    sent += 1
                time.sleep(0.1)  # the camera's frame rate: ten pictures a second
        except (BrokenPipeError, ConnectionResetError):
            pass

    def huge_part(self):
        """100 MB that begin like a JPEG picture, with no Content-Length to bound them."""
        self.wfile.write(b"--frame\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8")
        chunk = bytes(1 << 20)
        for _ in range(100):
            self.wfile.write(chunk)
        self.wfile.write(b"\xff\xd9\r\n")

    def do_GET(self):
        global snapshots
        if not self.authorised():
            return
        if self.path == "/stream.mjpg":
            self.stream(None)
        elif self.path == "/stall.mjpg":
            self.stream(2)
        elif self.path == "/cut.mjpg":
            self.stream(None, lambda n: None if n % 2 == 0 else cut(n // 2))
        elif self.path == "/broken.mjpg":
            self.stream(None, cut)
        elif self.path == "/huge.mjpg":
            self.stream(None, huge_after=5)
        elif self.path == "/snapshot.jpg":
            with lock:
                snapshots += 1
            self.single("image/jpeg", picture)
        elif self.path == "/slow.jpg":
            with lock:
                snapshots += 1
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Content-Length", str(len(picture)))
            self.end_headers()
            half = len(picture) // 2
            try:
                self.wfile.write(picture[:half])
                self.wfile.flush()
                time.sleep(0.6)
                self.wfile.write(picture[half:])
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif self.path == "/page.html":
            self.single("text/html", b"<html><body>Login</body></html>")
        elif self.path == "/truncated.jpg":
            self.single("image/jpeg", picture[: len(picture) // 2])
        elif self.path == "/count":
            with lock:
                self.single("text/plain", str(snapshots).encode())
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", args.port), Handler)
print(f"port {server.server_address[1]}", flush=True)
server.serve_forever()
