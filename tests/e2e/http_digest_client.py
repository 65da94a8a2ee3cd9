#!/usr/bin/python3
"""Fetches one address of the station with Python's HTTP clients and a Digest login.

usage: http_digest_client.py URL USER PASSWORD [--sha256 | --hold]
Without an option urllib's own Digest handler logs in (it takes the first challenge and knows
MD5). With --sha256, http.client sends the answer to the server's SHA-256 challenge, computed
here as RFC 7616 says. Prints the status code on the first line and the body after it.
With --hold it logs in the same way, reads the answer's head, prints "holding" and then never
reads the body until its standard input closes: a client that stops reading a stream.
"""
import hashlib
import http.client
import os
import re
import sys
import urllib.error
import urllib.parse
import urllib.request


def urllib_digest(url, user, password):
    manager = urllib.request.HTTPPasswordMgrWithDefaultRealm()
    manager.add_password(None, url, user, password)
    opener = urllib.request.build_opener(urllib.request.HTTPDigestAuthHandler(manager))
    try:
        with opener.open(url, timeout=20) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def sha256_digest(url, user, password, hold=False):
    parts = urllib.parse.urlsplit(url)
    path = parts.path + ("?" + parts.query if parts.query else "")
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=20)
    connection.request("GET", path)
    first = connection.getresponse()
    first.read()
    challenges = [v for k, v in first.getheaders() if k.lower() == "www-authenticate"]
    chosen = next(c for c in challenges if re.search(r"algorithm=\"?SHA-256", c, re.I))
    params = dict(re.findall(r'(\w+)="?([^",]*)"?', chosen))
    h = lambda text: hashlib.sha256(text.encode()).hexdigest()
    cnonce = os.urandom(8).hex()
    nc = "00000001"
    ha1 = h(f"{user}:{params['realm']}:{password}")
    ha2 = h(f"GET:{path}")
    response = h(f"{ha1}:{params['nonce']}:{nc}:{cnonce}:auth:{ha2}")
    header = (f'Digest username="{user}", realm="{params["realm"]}", nonce="{params["nonce"]}", '
              f'uri="{path}", algorithm=SHA-256, qop=auth, nc={nc}, cnonce="{cnonce}", '
              f'response="{response}", opaque="{params.get("opaque", "")}"')
    connection.request("GET", path, headers={"Authorization": header})
    second = connection.getresponse()
    if hold:
        sys.stdout.write(f"{second.status}\nholding\n")
        sys.stdout.flush()
        sys.stdin.read()
        sys.exit(0)
    return second.status, second.read()


url, user, password = sys.argv[1:4]
if "--hold" in sys.argv[4:]:
    sha256_digest(url, user, password, hold=True)
elif "--sha256" in sys.argv[4:]:
    status, body = sha256_digest(url, user, password)
else:
    status, body = urllib_digest(url, user, password)
sys.stdout.write(f"{status}\n")
sys.stdout.flush()
sys.stdout.buffer.write(body)
