"""FTP server for the tests on 127.0.0.1 and a free port.

Prints "PORT <n>" once it listens, then "CONNECT" for each session and "CMD <line>" for each
command it receives (the password masked), so a test can check what reached the server.

--tls-names serves FTP over explicit TLS only (control and data connections): it makes a fresh
test CA, writes its certificate to --ca-out, and a server certificate for the given names
("IP:127.0.0.1", "DNS:localhost") signed by it.
--fault spoils the first upload only, so the next one shows the client recovered:
"drop" closes the session while the file's data arrives, "full" takes the data and then
answers 552 as a server out of space does.
--welcome-delay holds each new session for that many seconds before the server greets it (a
slow server, so that what a client does meanwhile can be seen).
"""
import argparse
import datetime
import ipaddress
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def make_certificates(names, ca_out):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.utcnow()

    def build(subject, issuer, public_key, signing_key, ca, san):
        builder = (x509.CertificateBuilder()
                   .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)]))
                   .issuer_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, issuer)]))
                   .public_key(public_key)
                   .serial_number(x509.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(hours=1))
                   .not_valid_after(now + datetime.timedelta(days=1))
                   .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
        if san:
            builder = builder.add_extension(x509.SubjectAlternativeName(san), critical=False)
        return builder.sign(signing_key, hashes.SHA256())

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_cert = build("Lumivo Test CA", "Lumivo Test CA", ca_key.public_key(), ca_key, True, None)
    san = []
    for name in names:
        kind, value = name.split(":", 1)
        san.append(x509.IPAddress(ipaddress.ip_address(value)) if kind == "IP"
                   else x509.DNSName(value))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = build("Lumivo Test Server", "Lumivo Test CA", key.public_key(), ca_key, False, san)

    folder = os.path.dirname(os.path.abspath(ca_out))
    with open(ca_out, "wb") as f:
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
    server_pem = os.path.join(folder, "server-%d.pem" % os.getpid())
    with open(server_pem, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    return server_pem


def make_handler(tls_pem, fault, welcome_delay):
    handler_base, dtp_base = (TLS_FTPHandler, TLS_DTPHandler) if tls_pem else (FTPHandler,
                                                                               DTPHandler)
    pending = {"fault": fault}

    class FaultyDTPHandler(dtp_base):
        def readable(self):
            # libcurl starts the data connection's TLS handshake before it sends STOR; the
            # stock handler takes that early hello for a hang-up and resets the connection.
            if tls_pem and not self._initialized:
                return self._ssl_accepting or self._ssl_want_read
            return super().readable()

        def handle_read_event(self):
            super().handle_read_event()
            if self.receive and pending["fault"] == "drop" and self.tot_bytes_received:
                pending["fault"] = None
                self.cmd_channel.close()

    class ReportingHandler(handler_base):
        auth_failed_timeout = 0
        dtp_handler = FaultyDTPHandler
        if tls_pem:
            certfile = tls_pem
            tls_control_required = True
            tls_data_required = True

        def on_connect(self):
            report("CONNECT")
            if welcome_delay:
                time.sleep(welcome_delay)

        def ftp_STOR(self, file, mode="w"):
            self.stored_file = file
            return super().ftp_STOR(file, mode)

        def respond(self, resp, logfun=logging.debug):
            if resp.startswith("226") and pending["fault"] == "full":
                pending["fault"] = None
                os.remove(self.stored_file)
                resp = "552 Insufficient storage space."
            super().respond(resp, logfun)

        def pre_process_command(self, line, cmd, arg):
            report("CMD " + ("PASS ***" if cmd == "PASS" else line))
            return super().pre_process_command(line, cmd, arg)

    return ReportingHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--perm", default="elradfmwMT")
    parser.add_argument("--tls-names", nargs="+")
    parser.add_argument("--ca-out")
    parser.add_argument("--fault", choices=["drop", "full"])
    parser.add_argument("--welcome-delay", type=float, default=0)
    parser.add_argument("--port", type=int, default=0,
                        help="listen on this port (a server that comes back where it was)")
    args = parser.parse_args()

    tls_pem = make_certificates(args.tls_names, args.ca_out) if args.tls_names else None
    handler = make_handler(tls_pem, args.fault, args.welcome_delay)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.dir, perm=args.perm)
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", args.port), handler)
    report("PORT %d" % server.socket.getsockname()[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
