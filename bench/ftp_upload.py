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
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from lumivo_session import (LOCK_WAIT, PASSWORD, ROOT, SCRAMBLED_PASSWORD, LogWatch, Program,
                            Telnet, build, load_average, median_p95_ms)

FTP_USER = "cam"
WARM_UP = 2


class Server:
    """The test FTP server; every line it reports is stamped with this process's monotonic
    clock when it arrives (the same clock as time.monotonic() in the server)."""

    def __init__(self, directory):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "tests", "ftp", "ftp_server.py"), "--dir",
             directory, "--user", FTP_USER, "--password", PASSWORD],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.events = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            stamp = time.monotonic()
            with self.lock:
                self.events.append((stamp, line.strip()))

    def mark(self):
        with self.lock:
            return len(self.events)

    def session_seconds(self, since, timeout=10):
        """Seconds from the first connection after event `since` to its QUIT."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                events = self.events[since:]
            connect = next((t for t, line in events if line == "CONNECT"), None)
            quit_ = next((t for t, line in events if line == "CMD QUIT"), None)
            if connect is not None and quit_ is not None:
                if not any(line.startswith("CMD STOR") for _, line in events):
                    raise RuntimeError("a session without STOR: " + repr(events))
                return quit_ - connect
            time.sleep(0.01)
        raise RuntimeError("no complete FTP session: " + repr(self.events[since:]))

    def close(self):
        self.process.kill()
        self.process.wait()


def program_uploads(binary, server, uploads, keep):
    """Per upload: the program's own time (its log lines) and the server's session time;
    copies one uploaded picture to `keep`."""
    extra = (f"[FTPSettings]\nSendFTP=1\nFTPServer=127.0.0.1:{server.port}\n"
             f"FTPUsername={FTP_USER}\nFTPPassword={SCRAMBLED_PASSWORD}\n")
    in_program, sessions = [], []
    with Program(binary, extra, ["log"]) as program:
        log = LogWatch(program.home)
        telnet = Telnet(program.port)
        for i in range(WARM_UP + uploads):
            since_line, since_event = log.mark(), server.mark()
            telnet.command("capture", "Image captured")
            if i >= WARM_UP:
                in_program.append(
                    log.span_seconds(since_line, "Trying connect to Server: ", "Connection closed"))
                sessions.append(server.session_seconds(since_event))
            time.sleep(LOCK_WAIT)
        telnet.close()
        pictures = program.images()
        if len(pictures) != WARM_UP + uploads:
            raise RuntimeError(f"{len(pictures)} pictures for {WARM_UP + uploads} captures")
        shutil.copy(os.path.join(program.home, "Images", pictures[-1]), keep)
    return in_program, sessions


def curl_uploads(server, picture, uploads):
    walls, sessions = [], []
    for i in range(uploads):
        since = server.mark()
        start = time.perf_counter()
        subprocess.run(["curl", "-sS", "-T", picture, "--user", f"{FTP_USER}:{PASSWORD}",
                        f"ftp://127.0.0.1:{server.port}/curl{i}.jpg"], check=True)
        walls.append(time.perf_counter() - start)
        sessions.append(server.session_seconds(since))
    return walls, sessions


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
        size = os.path.getsize(picture)
    print(f"load average after:  {load_average()}")

    rows = [
        ("lumivo: upload in the capture (log lines)", in_program),
        ("lumivo: its session (server clock)", sessions),
        ("curl -T (whole process)", curl_walls),
        ("curl -T: session (server clock)", curl_sessions),
    ]
    print(f"JPEG 1920x1080, {size} bytes; {uploads} uploads each")
    print(f"{'what':<40} {'median ms':>10} {'p95 ms':>8}")
    for label, seconds in rows:
        median, p95 = median_p95_ms(seconds)
        print(f"{label:<40} {median:>10.1f} {p95:>8.1f}")
    stalled = sum(1 for seconds in in_program if seconds > 0.5)
    print(f"lumivo uploads over 500 ms: {stalled} of {uploads}")


if __name__ == "__main__":
    main()
