"""FTP server for the tests on 127.0.0.1 and a free port.

Prints "PORT <n>" once it listens, then "CONNECT" for each session and "CMD <line>" for each
command it receives (the password masked), so a test can check what reached the server.
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class ReportingHandler(FTPHandler):
    auth_failed_timeout = 0

    def on_connect(self):
        report("CONNECT")

    def pre_process_command(self, line, cmd, arg):
        report("CMD " + ("PASS ***" if cmd == "PASS" else line))
        return super().pre_process_command(line, cmd, arg)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--perm", default="elradfmwMT")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.dir, perm=args.perm)
    ReportingHandler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), ReportingHandler)
    report("PORT %d" % server.socket.getsockname()[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
