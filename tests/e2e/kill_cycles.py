#!/usr/bin/env python3
"""Start the program again and again and end it with SIGKILL at a random moment: during
start-up, during captures, in the middle of a settings save or a log trim. After every kill
the settings file must parse and hold every key; after every start the temporaries that the
killed run left must be gone.

The INI carries a filler section and the log starts just under its size limit, so every save
rewrites a large file and every log line rewrites the log: a kill often lands inside a write.

    kill_cycles.py --binary build/src/app/lumivo --cycles 1000
"""
import argparse
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

LOG_LIMIT = 1024000


def parse_ini(path):
    """The (section, key) pairs, or None when a line is neither a header, a key nor blank."""
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\n"):
        return None
    keys = set()
    section = None
    for raw in data.decode("utf-8").split("\n")[:-1]:
        line = raw.strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif "=" in line and section is not None:
            keys.add((section, line.split("=", 1)[0].strip()))
        else:
            return None
    return keys


def temporaries(home, name):
    own = re.compile(r"^\.%s\.(ini|log|lock)\.[A-Za-z0-9]{6}\.tmp$" % re.escape(name))
    return {n for n in os.listdir(home) if own.match(n)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cycles", type=int, default=1000)
    parser.add_argument("--max-delay", type=float, default=3.0,
                        help="latest kill, in seconds after the start")
    parser.add_argument("--filler-kb", type=int, default=1024)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    home = tempfile.mkdtemp(prefix="lumivo-kill-")
    runtime = tempfile.mkdtemp(prefix="lumivo-xdg-")
    images = os.path.join(home, "shots")
    os.makedirs(images)
    # The program names its files after its executable.
    name = os.path.basename(args.binary)
    ini = os.path.join(home, name + ".ini")
    log = os.path.join(home, name + ".log")
    with open(ini, "w") as f:
        f.write("[Filler]\n")
        line = "k%07d=" + "x" * 90 + "\n"
        for i in range(args.filler_kb * 1024 // 100):
            f.write(line % i)
        f.write("[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\n"
                "LocalCapturePath=%s\nFilename=pic_[C]\nCounterEnd=20\nKeepCRFlag=1\n"
                "[DeviceSettings]\nDeviceName=Test Camera\n" % images)
    with open(log, "wb") as f:
        i = 0
        while f.tell() < LOG_LIMIT - 2000:
            f.write(b"2024/01/01 00:00:00 ----> history %d\r\n" % i)
            i += 1

    env = dict(os.environ, LUMIVO_HOME=home, QT_QPA_PLATFORM="offscreen", LUMIVO_AUTOMATION="1",
               LUMIVO_TEST_DEVICES="Test Camera", XDG_RUNTIME_DIR=runtime)
    os.chmod(runtime, 0o700)

    def launch():
        return subprocess.Popen([args.binary, "log"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def started(pid):
        with open(log, "rb") as f:
            f.seek(max(0, os.path.getsize(log) - 200000))
            return b" started. PID: %d " % pid in f.read()

    # One clean run gives the keys a whole file holds: it ends once start-up has announced
    # itself on standard error.
    p = subprocess.Popen([args.binary, "log"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    for line in p.stderr:
        if line.startswith(b"lumivo: running; "):
            break
    p.terminate()
    p.wait(60)
    p.stderr.close()
    reference = parse_ini(ini)
    assert reference and ("DeviceSettings", "DeviceName") in reference, "no clean first run"

    partial = stray = early = left = 0
    stale = set()
    for cycle in range(args.cycles):
        p = launch()
        delay = rng.uniform(0, args.max_delay)
        t0 = time.monotonic()
        checked = False
        while time.monotonic() - t0 < delay:
            if not checked and started(p.pid):
                checked = True
                survivors = stale & temporaries(home, name)
                if survivors:
                    stray += len(survivors)
                    print("cycle %d: stray %s" % (cycle, sorted(survivors)), file=sys.stderr)
                stale = set()
            time.sleep(0.01)
        p.send_signal(signal.SIGKILL)
        p.wait()
        if not checked:
            early += 1
        found = temporaries(home, name)
        left += len(found)
        stale |= found
        keys = parse_ini(ini)
        if keys is None or not reference <= keys:
            partial += 1
            print("cycle %d: partial settings file" % cycle, file=sys.stderr)
        if (cycle + 1) % 50 == 0:
            print("after %d cycles: partial %d, stray %d, left by a kill %d, before the start "
                  "line %d" % (cycle + 1, partial, stray, left, early), flush=True)

    print("cycles %d, partial INIs %d, stray temporaries after the next start %d, "
          "temporaries left by a kill %d, kills before the start line %d"
          % (args.cycles, partial, stray, left, early))
    subprocess.run(["rm", "-rf", home, runtime])
    return 1 if partial or stray else 0


if __name__ == "__main__":
    sys.exit(main())
