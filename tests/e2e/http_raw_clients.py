#!/usr/bin/python3
"""Clients of the station's web server that curl cannot play, on plain sockets.

usage:
  http_raw_clients.py login-for PORT USER PASSWORD TARGET URI
      One GET of TARGET (the request-target as sent) with a SHA-256 Digest login made for URI.
      Prints the status code.
  http_raw_clients.py part-times PORT USER PASSWORD PATH COUNT
      Logs in, reads the MJPEG stream at PATH until COUNT whole parts arrived and prints the
      moment (monotonic seconds) each part was complete, one a line.
  http_raw_clients.py slow PORT ADDRESSES PER_ADDRESS REQUESTS
      From each of the comma-separated local ADDRESSES opens PER_ADDRESS connections that send
      a request head at one byte a second (every other one stops after a few bytes and keeps the
      socket). Meanwhile a client from 127.0.0.1 asks for /health REQUESTS times, each on a new
      connection. Prints "answered N of M", "held MAX" (the longest seconds a slow connection
      stayed open, at most 60) and "open N" (slow connections still open at the end).
  http_raw_clients.py guesses PORT ADDRESS USER COUNT SECONDS
      From ADDRESS sends COUNT logins with a wrong password, each on a connection of its own,
      all at once, and prints "answered N" for those answered within SECONDS.
"""
import hashlib
import os
import re
import select
import socket
import sys
import time


def connect(port, source=None, timeout=20):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if source:
        s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


def read_head(s):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def read_answer(s):
    head, rest = read_head(s)
    lines = head.split("\r\n")
    status = int(lines[0].split(" ")[1]) if lines and lines[0].startswith("HTTP/") else 0
    headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]
               if ":" in line]
    length = next((int(v) for k, v in headers if k.lower() == "content-length"), None)
    if length is not None:
        while len(rest) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            rest += chunk
    return status, headers, rest


def challenge(port, target, source=None):
    s = connect(port, source)
    s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
    status, headers, _ = read_answer(s)
    s.close()
    chosen = next(v for k, v in headers
                  if k.lower() == "www-authenticate" and re.search(r"algorithm=\"?SHA-256", v, re.I))
    return dict(re.findall(r'(\w+)="?([^",]*)"?', chosen))


def authorization(params, user, password, method, uri, nc=1):
    h = lambda text: hashlib.sha256(text.encode()).hexdigest()
    cnonce = os.urandom(8).hex()
    count = f"{nc:08x}"
    ha1 = h(f"{user}:{params['realm']}:{password}")
    response = h(f"{ha1}:{params['nonce']}:{count}:{cnonce}:auth:{h(method + ':' + uri)}")
    return (f'Digest username="{user}", realm="{params["realm"]}", nonce="{params["nonce"]}", '
            f'uri="{uri}", algorithm=SHA-256, qop=auth, nc={count}, cnonce="{cnonce}", '
            f'response="{response}"')


def login_for(port, user, password, target, uri):
    params = challenge(port, "/status.json")
    s = connect(port)
    s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              f"Authorization: {authorization(params, user, password, 'GET', uri)}\r\n\r\n"
              .encode())
    status, _, _ = read_answer(s)
    print(status)


def part_times(port, user, password, path, count):
    params = challenge(port, path)
    s = connect(port)
    s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              f"Authorization: {authorization(params, user, password, 'GET', path)}\r\n\r\n"
              .encode())
    head, data = read_head(s)
    if " 200 " not in head.split("\r\n")[0]:
        print(head.split("\r\n")[0], file=sys.stderr)
        sys.exit(1)
    times = []
    while len(times) < count:
        # A part: "--lumivoframe" headers, Content-Length, the JPEG, CRLF.
        start = data.find(b"--lumivoframe\r\n")
        end = data.find(b"\r\n\r\n", start) if start >= 0 else -1
        if end >= 0:
            m = re.search(rb"Content-Length: (\d+)", data[start:end])
            whole = end + 4 + int(m.group(1)) + 2
            if len(data) >= whole:
                times.append(time.monotonic())
                data = data[whole:]
                continue
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    for t in times:
        print(f"{t:.6f}")
    s.close()


def slow(port, addresses, per_address, requests):
    head = b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n\r\n"
    conns = []  # socket, bytes sent, stops after, opened at, closed at
    for address in addresses:
        for i in range(per_address):
            try:
                s = connect(port, address, timeout=2)
            except OSError:
                continue
            s.setblocking(False)
            conns.append([s, 0, 6 if i % 2 else len(head), time.monotonic(), None])
    answered = 0
    last_tick = 0.0
    next_request = time.monotonic()
    asked = 0
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        now = time.monotonic()
        if now - last_tick >= 1.0:
            last_tick = now
            for c in conns:
                if c[4] is None and c[1] < c[2]:
                    try:
                        c[0].send(head[c[1]:c[1] + 1])
                        c[1] += 1
                    except OSError:
                        c[4] = now
        if asked < requests and now >= next_request:
            asked += 1
            next_request = now + 0.5
            try:
                s = connect(port, timeout=5)
                s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                if read_answer(s)[0] == 200:
                    answered += 1
                s.close()
            except OSError:
                pass
        open_socks = [c[0] for c in conns if c[4] is None]
        if asked >= requests and not open_socks:
            break
        readable = select.select(open_socks, [], [], 0.1)[0] if open_socks else []
        for c in conns:
            if c[0] in readable:
                try:
                    if not c[0].recv(4096):
                        c[4] = time.monotonic()
                except OSError:
                    c[4] = time.monotonic()
    end = time.monotonic()
    held = max(((c[4] or end) - c[3] for c in conns), default=0)
    print(f"accepted {len(conns)}")
    print(f"answered {answered} of {requests}")
    print(f"held {held:.1f}")
    print(f"open {sum(1 for c in conns if c[4] is None)}")
    for c in conns:
        c[0].close()


def guesses(port, address, user, count, seconds):
    params = challenge(port, "/status.json", address)
    socks = []
    for i in range(count):
        s = connect(port, address)
        s.sendall(f"GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: "
                  f"{authorization(params, user, f'guess-{i}', 'GET', '/status.json', i + 1)}"
                  f"\r\n\r\n".encode())
        s.setblocking(False)
        socks.append(s)
    answered = 0
    waiting = list(socks)
    deadline = time.monotonic() + seconds
    while waiting and time.monotonic() < deadline:
        for s in select.select(waiting, [], [], 0.1)[0]:
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if data.startswith(b"HTTP/1.1 "):
                answered += 1
            waiting.remove(s)
    print(f"answered {answered}")
    sys.stdout.flush()
    for s in socks:
        s.close()


command, port = sys.argv[1], int(sys.argv[2])
args = sys.argv[3:]
if command == "login-for":
    login_for(port, *args[:4])
elif command == "part-times":
    part_times(port, args[0], args[1], args[2], int(args[3]))
elif command == "slow":
    slow(port, args[0].split(","), int(args[1]), int(args[2]))
elif command == "guesses":
    guesses(port, args[0], args[1], int(args[2]), float(args[3]))
else:
    sys.exit(f"unknown command {command}")
