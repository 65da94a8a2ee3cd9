#!/usr/bin/python3
"""Random and cut-off requests against a running station's web server.

usage: http_fuzz.py PORT SECONDS [SEED]
Sends, for SECONDS, requests built from pieces of valid ones (methods, paths with traversal
and escapes, headers, Digest and Basic logins, bodies), mutated byte by byte, cut at a random
point, or pure noise; each on its own connection, read until the server answers or closes.
After every 200 requests /health must answer 200. Prints the count per answer status.
"""
import collections
import random
import socket
import sys
import time

port, seconds = int(sys.argv[1]), float(sys.argv[2])
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)

methods = [b"GET", b"POST", b"HEAD", b"PUT", b"OPTIONS", b"G\x00T", b"", b"GET GET"]
paths = [b"/", b"/health", b"/snapshot.jpg", b"/?action=snapshot", b"/?action=stream",
         b"/stream.mjpg", b"/status.json", b"/pictures.json?limit=-1", b"/pictures/../x",
         b"/pictures/%2e%2e%2f%2e%2e%2fetc%2fpasswd", b"/log?lines=99999999999999999999",
         b"/capture", b"/%00", b"/%", b"/%zz", b"*", b"http://x/", b"/" + b"a" * 5000]
headers = [b"Host: 127.0.0.1", b"Authorization: Digest username=\"viewer\", realm=\"Lumivo\", "
           b"nonce=\"00\", uri=\"/\", response=\"00\", algorithm=SHA-256, qop=auth, nc=1, "
           b"cnonce=\"x\"", b"Authorization: Basic dmlld2VyOngK", b"Authorization: Digest",
           b"Authorization: Digest username=", b"Content-Length: 10", b"Content-Length: -1",
           b"Content-Length: 99999999999999999999", b"Transfer-Encoding: chunked",
           b"X-Lumivo-Token: " + b"0" * 64, b"Connection: keep-alive", b"Range: bytes=0-1",
           b"\x01\x02: \x03", b": empty", b"Expect: 100-continue"]


def request():
    kind = rng.random()
    if kind < 0.1:
        return bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 400)))
    lines = [rng.choice(methods) + b" " + rng.choice(paths) + b" " +
             rng.choice([b"HTTP/1.1", b"HTTP/1.0", b"HTTP/9.9", b""])]
    lines += [rng.choice(headers) for _ in range(rng.randint(0, 6))]
    data = b"\r\n".join(lines) + b"\r\n\r\n"
    if rng.random() < 0.3:
        data += bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 200)))
    if rng.random() < 0.3:
        data = bytearray(data)
        for _ in range(rng.randint(1, 5)):
            data[rng.randrange(len(data))] = rng.getrandbits(8)
        data = bytes(data)
    if rng.random() < 0.3:
        data = data[:rng.randrange(len(data))]
    return data


def send(data):
    with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
        try:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
            answer = s.recv(64)
        except (socket.timeout, ConnectionError):
            return "no answer"
    if answer.startswith(b"HTTP/1."):
        return answer[9:12].decode()
    return "closed" if not answer else "other"


counts = collections.Counter()
end = time.monotonic() + seconds
n = 0
while time.monotonic() < end:
    counts[send(request())] += 1
    n += 1
    if n % 200 == 0:
        health = send(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
        if health != "200":
            print(f"/health answered {health} after {n} requests", file=sys.stderr)
            sys.exit(1)
print(f"{n} requests in {seconds:.0f} s:", ", ".join(f"{k}: {v}" for k, v in sorted(counts.items())))
