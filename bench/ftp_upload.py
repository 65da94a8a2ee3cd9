#!/usr/bin/python3
"""The time a capture spends in its FTP upload, next to `curl -T` of the same file.

One local pyftpdlib server (tests/ftp/ftp_server.py) serves both. The program, with a
1920x1080 YUY2 test camera, default settings plus the server, and its log file on, takes
pictures asked for over telnet. For each upload it keeps the time from the log line "Trying
connect to Server: " (before the connection) to "Connection closed" (after QUIT), each
stamped as it is written, and the server's view of the session (accepting the connection to
QUIT: login, PWD, STOR under the lead name, RNFR/RNTO). The anchor is `curl -T` of one of
those JPEG files to the same server, timed as a whole process (and its session on the
server's clock). Prints median and 95th percentile of each.
Usage: ftp_upload.py [BUILD_DIR] [UPLOADS]      (default build, 50)
"""
import os
import subprocess
import sys
import tempfile

from lumivo_session import PASSWORD, ROOT, SCRAMBLED_PASSWORD, PipeLines, build, load_average
from upload_runs import captured_uploads, print_figures, whole_processes

FTP_USER = "cam"


class Server:
    """The test FTP server; every line it reports is stamped as it arrives (the same clock as
    time.monotonic() in the server)."""

    def __init__(self, directory):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "tests", "ftp", "ftp_server.py"), "--dir",
             directory, "--user", FTP_USER, "--password", PASSWORD],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.output = PipeLines(self.process.stdout)

    def mark(self):
        return self.output.mark()

    def session_seconds(self, since):
        """Seconds from the first connection after line `since` to its QUIT."""
        seconds = self.output.span_seconds(since, "CONNECT", "CMD QUIT")
        if not any(line.startswith("CMD STOR") for _, line in self.output.since(since)):
            raise RuntimeError("a session without STOR: " + repr(self.output.since(since)))
        return seconds

    def close(self):
        self.process.kill()
        self.process.wait()


def program_uploads(binary, server, uploads, keep):
    """Per upload: the program's own time (its log lines) and the server's session time;
    copies one uploaded picture to `keep`."""
    extra = (f"[FTPSettings]\nSendFTP=1\nFTPServer=127.0.0.1:{server.port}\n"
             f"FTPUsername={FTP_USER}\nFTPPassword={SCRAMBLED_PASSWORD}\n")
    figures = captured_uploads(binary, extra, uploads, keep, server=server)
    return figures.in_program, figures.sessions


def curl_uploads(server, picture, uploads):
    return whole_processes(
        (["curl", "-sS", "-T", picture, "--user", f"{FTP_USER}:{PASSWORD}",
          f"ftp://127.0.0.1:{server.port}/curl{i}.jpg"] for i in range(uploads)), server=server)


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    uploads = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    binary = build(build_dir)
    print(f"load average before: {load_average()}")
    with tempfile.TemporaryDirectory() as served, tempfile.TemporaryDirectory() as work:
        server = Server(served)
        try:
            picture = os.path.join(work, "picture.jpg")
            in_program, sessions = program_uploads(binary, server, uploads, picture)
            curl_walls, curl_sessions = curl_uploads(server, picture, uploads)
        finally:
            server.close()
        print(f"load average after:  {load_average()}")
        print_figures(picture, uploads, [
            ("lumivo: upload in the capture (log lines)", in_program),
            ("lumivo: its session (server clock)", sessions),
            ("curl -T (whole process)", curl_walls),
            ("curl -T: session (server clock)", curl_sessions),
        ])


if __name__ == "__main__":
    main()
