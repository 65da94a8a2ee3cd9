#!/usr/bin/python3
"""The time a capture spends in its SFTP or S3 upload, next to curl sending the same file to the
same server as a whole process.

SFTP: Debian's sshd on 127.0.0.1 and a free port (its own config, a fresh ed25519 host key) with
the key-only account the target tests make (lumivo-sftp-key; making it needs root). The program
logs in with the key <data dir>/sftp_key and checks the host key against <data dir>/known_hosts;
`curl -T` uses the same key and the same known_hosts file (as $HOME/.ssh/known_hosts: curl's
command line has no option naming the file).
S3: s3rver (tools/s3rver, see scripts/install-deps.sh) with the bucket "pics", over plain HTTP;
the program and `curl --aws-sigv4` sign with the same key pair, and both send the payload's
SHA-256 (x-amz-content-sha256; s3rver refuses a PUT without it). curl is handed the digest.

The program, with a 1920x1080 YUY2 test camera, default settings plus the target, and its log
file on, takes pictures asked for over telnet; for each upload it keeps the time from the log
line "Trying connect to Server: " to "Connection closed", each stamped as it is written, and
the server's view of it: for SFTP the session as sshd logs it (new connection to its end), for
S3 the time s3rver logs for the PUT. After each of those uploads, while the program runs on (its
camera too), curl sends the picture just taken, timed as a whole process and seen by the
server the same way: the two alternate, so both meet the same load of a shared machine. Prints
median and 95th percentile of each.
Usage: target_upload.py [BUILD_DIR] [UPLOADS] [sftp|s3 ...]      (default build, 50, both)
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time

from lumivo_session import (PASSWORD, ROOT, SCRAMBLED_PASSWORD, PipeLines, build, free_port,
                            load_average)
from upload_runs import captured_uploads, print_figures

SSH_USER = "lumivo-sftp-key"
S3_ACCESS = "S3RVER"
S3_BUCKET = "pics"


class ServerOutput(PipeLines):
    """What a server process prints, stamped line by line."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        super().__init__(self.process.stdout)

    def wait_for(self, pattern, since=0, timeout=30):
        """The first match of `pattern` in a line after line `since`."""
        deadline = time.monotonic() + timeout
        while True:
            match = next((m for _, line in self.since(since)
                          if (m := re.search(pattern, line))), None)
            if match:
                return match
            if time.monotonic() > deadline or self.process.poll() is not None:
                break
            time.sleep(0.01)
        raise RuntimeError(f"no {pattern!r} from {self.process.args[0]}: {self.since(since)!r}")

    def close(self):
        self.process.kill()
        self.process.wait()


class SshServer(ServerOutput):
    """sshd -D -e with a config of its own; only SSH_USER, only with the key made here. Its
    session time: from the line of the new connection to the one of its end."""

    def __init__(self, work):
        if subprocess.run(["id", "-u", SSH_USER], capture_output=True).returncode != 0:
            subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-s", "/bin/sh", SSH_USER],
                           check=True)
        # Not locked: sshd refuses a locked account even with a key.
        subprocess.run(["usermod", "-p", "*", SSH_USER], check=True)
        os.chmod(work, 0o755)
        self.client_key = os.path.join(work, "sftp_key")
        host_key = os.path.join(work, "host_ed25519")
        for key in (self.client_key, host_key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        self.folder = os.path.join(work, "up")
        os.mkdir(self.folder)
        os.chmod(self.folder, 0o777)
        self.port = free_port()
        config = os.path.join(work, "sshd_config")
        with open(config, "w") as out:
            out.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {host_key}\n"
                      f"PidFile none\nUsePAM no\nStrictModes no\nLogLevel VERBOSE\n"
                      f"Subsystem sftp internal-sftp\n"
                      f"AuthorizedKeysFile {self.client_key}.pub\n"
                      f"PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                      f"AllowUsers {SSH_USER}\n")
        with open(host_key + ".pub") as pub:
            key_type, key = pub.read().split()[:2]
        self.known_hosts = f"[127.0.0.1]:{self.port} {key_type} {key}\n"
        os.makedirs("/run/sshd", exist_ok=True)
        super().__init__(["/usr/sbin/sshd", "-D", "-e", "-f", config])
        self.wait_for("Server listening")

    def session_seconds(self, since):
        return self.span_seconds(since, "Connection from 127.0.0.1", "Disconnected from user")


class S3Server(ServerOutput):
    """s3rver with the bucket S3_BUCKET on a free port of its choosing. Its time for a request
    is the one it logs."""

    def __init__(self, work):
        binary = os.path.join(ROOT, "tools", "s3rver", "node_modules", ".bin", "s3rver")
        if not os.path.exists(binary):
            raise SystemExit("s3rver is not installed (scripts/install-deps.sh)")
        super().__init__([binary, "-a", "127.0.0.1", "-p", "0", "-d",
                          os.path.join(work, "store"), "--configure-bucket", S3_BUCKET])
        self.port = int(self.wait_for(r"listening on 127\.0\.0\.1:(\d+)").group(1))

    def session_seconds(self, since):
        return int(self.wait_for(r" 200 (\d+)ms", since, timeout=10).group(1)) / 1000


def sftp_setup(server, work):
    """The program's settings and data files; curl's command for a picture and its
    environment."""
    with open(server.client_key, "rb") as key, open(server.client_key + ".pub", "rb") as pub:
        files = {"sftp_key": key.read(), "sftp_key.pub": pub.read(),
                 "known_hosts": server.known_hosts.encode()}
    extra = (f"[FTPSettings]\nSendFTP=1\nFTPServer=sftp://127.0.0.1:{server.port}\n"
             f"FTPPath={server.folder}\nFTPUsername={SSH_USER}\n"
             f"FTPPassword={SCRAMBLED_PASSWORD}\n")
    curl_home = os.path.join(work, "curl-home")
    os.makedirs(os.path.join(curl_home, ".ssh"))
    with open(os.path.join(curl_home, ".ssh", "known_hosts"), "w") as out:
        out.write(server.known_hosts)
    env = dict(os.environ, HOME=curl_home)
    env.pop("CURL_HOME", None)
    env.pop("XDG_CONFIG_HOME", None)

    def curl(jpeg, i):
        return ["curl", "-sS", "-T", jpeg, "--key", server.client_key, "--pubkey",
                server.client_key + ".pub", "--user", f"{SSH_USER}:",
                f"sftp://127.0.0.1:{server.port}{server.folder}/curl{i}.jpg"]

    return extra, files, curl, env


def s3_setup(server, work):
    """As sftp_setup."""
    extra = (f"[FTPSettings]\nSendFTP=1\n"
             f"FTPServer=s3+http://127.0.0.1:{server.port}/{S3_BUCKET}\n"
             f"FTPUsername={S3_ACCESS}\nFTPPassword={SCRAMBLED_PASSWORD}\n")

    def curl(jpeg, i):
        with open(jpeg, "rb") as data:
            digest = hashlib.sha256(data.read()).hexdigest()
        return ["curl", "-sS", "--fail", "--aws-sigv4", "aws:amz:us-east-1:s3", "--user",
                f"{S3_ACCESS}:{PASSWORD}", "-H", f"x-amz-content-sha256: {digest}", "-T", jpeg,
                f"http://127.0.0.1:{server.port}/{S3_BUCKET}/curl{i}.jpg"]

    return extra, None, curl, None


# Per kind: the server, the setup, what the program's upload and curl are called, and what the
# server's view of one upload is.
KINDS = {
    "sftp": (SshServer, sftp_setup, "SFTP upload", "curl -T sftp://", "its session (sshd's log)"),
    "s3": (S3Server, s3_setup, "S3 PUT", "curl --aws-sigv4 -T", "its PUT (s3rver's log)"),
}


def figures(kind, binary, uploads, work, picture):
    server_type, setup, upload, anchor, seen = KINDS[kind]
    server = server_type(work)
    try:
        extra, files, curl, env = setup(server, work)
        measured = captured_uploads(binary, extra, uploads, picture, files=files,
                                    server=server, anchor=curl, anchor_env=env)
    finally:
        server.close()
    return [(f"lumivo: {upload} in the capture (log lines)", measured.in_program),
            (f"lumivo: {seen}", measured.sessions),
            (f"{anchor} (whole process)", measured.anchor),
            (f"{anchor}: {seen}", measured.anchor_sessions)]


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    uploads = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    kinds = sys.argv[3:] or list(KINDS)
    binary = build(build_dir)
    for kind in kinds:
        print(f"== {kind}")
        print(f"load average before: {load_average()}")
        with tempfile.TemporaryDirectory() as work:
            picture = os.path.join(work, "picture.jpg")
            rows = figures(kind, binary, uploads, work, picture)
            print(f"load average after:  {load_average()}")
            print_figures(picture, uploads, rows)


if __name__ == "__main__":
    main()
