#!/usr/bin/env python3
"""A settings file of 50 MB (filler sections before and after the program's own): how long
the start takes until the first picture, how long a capture takes, and how often the file is
read and replaced (counted with strace in a second run).

    bench/large_ini.py --binary build/src/app/lumivo [--size-mb 50]

The capture runs every second; a capture's cost is the time between two pictures less that
second (the countdown waits while a capture runs).
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile
import time

PICTURES = 4


def make_home(size_mb):
    home = tempfile.mkdtemp(prefix="lumivo-bigini-")
    images = os.path.join(home, "shots")
    os.makedirs(images)
    own = ("[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\n"
           "LocalCapturePath=%s\nFilename=pic_[C]\nCounterEnd=9999\nCounterDigits=4\n"
           "KeepCRFlag=1\n[DeviceSettings]\nDeviceName=Test Camera\n" % images)
    line = "key%07d=" + "v" * 88 + "\n"
    per_section = 1000
    sections = size_mb * 1024 * 1024 // (100 * per_section)
    with open(os.path.join(home, "lumivo.ini"), "w") as f:
        if not sections:
            f.write(own)
        for s in range(sections):
            if s == sections // 2:
                f.write(own)
            f.write("[Filler%05d]\n" % s)
            for k in range(per_section):
                f.write(line % k)
    return home, images


def run(binary, home, images, wrap=()):
    env = dict(os.environ, LUMIVO_HOME=home, QT_QPA_PLATFORM="offscreen", LUMIVO_AUTOMATION="1",
               LUMIVO_TEST_DEVICES="Test Camera")
    t0 = time.monotonic()
    p = subprocess.Popen(list(wrap) + [binary], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    seen = {}
    while len(seen) < PICTURES and time.monotonic() - t0 < 900:
        for name in os.listdir(images):
            if name.startswith("pic_") and name not in seen:
                seen[name] = time.monotonic() - t0
        time.sleep(0.005)
    if wrap:
        subprocess.run(["pkill", "-TERM", "-P", str(p.pid)])
    else:
        p.terminate()
    p.wait(300)
    times = [seen[n] for n in sorted(seen)]
    return times


def count_ini_access(trace, ini):
    reads = writes = 0
    marks = []
    with open(trace) as f:
        for line in f:
            if ini not in line:
                if "pic_" in line and "openat" in line and "O_CREAT" in line:
                    marks.append((reads, writes))
                continue
            if "openat(" in line and "O_RDONLY" in line and "= -1" not in line:
                reads += 1
            elif re.search(r"rename(at2?)?\(", line) and line.rstrip().endswith("= 0"):
                writes += 1
    return reads, writes, marks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--size-mb", type=int, default=50)
    args = parser.parse_args()

    for size in (0, args.size_mb):
        home, images = make_home(size)
        ini = os.path.join(home, "lumivo.ini")
        real = os.path.getsize(ini)
        times = run(args.binary, home, images)
        steps = [b - a - 1.0 for a, b in zip(times, times[1:])]
        print("INI %.1f MB: start to first picture %.2f s, capture %.2f s (each of %s)"
              % (real / 1e6, times[0], sum(steps) / len(steps),
                 ", ".join("%.2f" % s for s in steps)))
        if size:
            shutil.rmtree(images)
            os.makedirs(images)
            os.remove(os.path.join(home, "lumivo.log")) if os.path.exists(
                os.path.join(home, "lumivo.log")) else None
            home2, images2 = make_home(size)
            trace = os.path.join(home2, "trace")
            run(args.binary, home2, images2,
                ["strace", "-f", "-qq", "-e", "trace=openat,rename,renameat,renameat2", "-o", trace])
            reads, writes, marks = count_ini_access(trace, os.path.join(home2, "lumivo.ini"))
            print("  with strace: %d reads and %d replacements of the INI in all; at each "
                  "picture's creation (reads, replacements) so far: %s" % (reads, writes, marks))
            shutil.rmtree(home2)
        shutil.rmtree(home)


if __name__ == "__main__":
    main()
