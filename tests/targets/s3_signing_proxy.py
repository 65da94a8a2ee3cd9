"""A checking proxy in front of the S3 test store (s3rver checks the access key, not the
signature): each request's AWS Signature V4 is made again with botocore from the request as it
arrived and the secret given here, and compared; the payload digest the request names is
compared with the body's. Prints "PORT <n>" once it listens, then per request
"SIG OK <method> <path>" or "SIG BAD <method> <path> <why>", and passes the request on.
Run with /usr/bin/python3 (Debian's botocore).
"""
import argparse
import hashlib
import http.client
import http.server
import re
import sys

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def check(method, path, headers, body, access, secret, region, own_port):
    auth = headers.get("Authorization", "")
    m = re.match(r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/s3/aws4_request, "
                 r"SignedHeaders=([^,]+), Signature=([0-9a-f]{64})$", auth)
    if not m:
        return "no SigV4 Authorization header"
    key, day, scope_region, signed, signature = m.groups()
    if key != access or scope_region != region:
        return "credential scope %s/%s" % (key, scope_region)
    digest = headers.get("x-amz-content-sha256")
    if digest is None:
        return "no x-amz-content-sha256"
    if digest != "UNSIGNED-PAYLOAD" and digest != hashlib.sha256(body).hexdigest():
        return "payload digest differs"
    names = signed.split(";")
    request = AWSRequest(method=method, url="http://127.0.0.1:%d%s" % (own_port, path),
                         data=body, headers={n: headers.get(n, "") for n in names})
    request.context["timestamp"] = headers.get("x-amz-date", "")
    if not request.context["timestamp"].startswith(day):
        return "date differs from the scope"
    signer = S3SigV4Auth(Credentials(access, secret), "s3", region)
    signer._timestamp = request.context["timestamp"]
    canonical = signer.canonical_request(request)
    expected = signer.signature(signer.string_to_sign(request, canonical), request)
    if expected != signature:
        return "signature differs; canonical request:\n" + canonical
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream-port", type=int, required=True)
    parser.add_argument("--access", required=True)
    parser.add_argument("--secret", required=True)
    parser.add_argument("--region", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def relay(self):
            length = int(self.headers.get("Content-Length", "0") or 0)
            body = self.rfile.read(length) if length else b""
            why = check(self.command, self.path, self.headers, body, args.access, args.secret,
                        args.region, self.server.server_address[1])
            report(("SIG OK %s %s" if why is None else "SIG BAD %s %s ") % (self.command,
                                                                            self.path)
                   + ("" if why is None else why.replace("\n", " | ")))
            upstream = http.client.HTTPConnection("127.0.0.1", args.upstream_port, timeout=30)
            headers = {k: v for k, v in self.headers.items() if k.lower() != "expect"}
            upstream.request(self.command, self.path, body=body, headers=headers)
            answer = upstream.getresponse()
            data = answer.read()
            self.send_response(answer.status)
            for k, v in answer.getheaders():
                if k.lower() not in ("transfer-encoding", "connection", "content-length"):
                    self.send_header(k, v)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        do_GET = do_PUT = do_HEAD = do_POST = do_DELETE = relay

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    report("PORT %d" % server.server_address[1])
    server.serve_forever()


main()
