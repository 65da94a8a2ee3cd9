#!/usr/bin/python3
"""End-to-end capture latency over telnet, next to fswebcam as a whole process.

Times, with a 1920x1080 YUY2 test camera and default settings, from the "capture" line sent
by a logged-in telnet client to the "Image captured" reply (the whole capture: snapshot,
processing, JPEG file), waiting out the capture lock between pictures; and, on the same
1920x1080 YUY2 frame of the test pattern, fswebcam reading it raw and writing a JPEG of
quality 75 without a banner, as a process. Prints median and 95th percentile of each.
Usage: telnet_latency.py [BUILD_DIR] [CAPTURES]      (default build, 50)
"""
import os
import subprocess
import sys
import tempfile
import time

from lumivo_session import (Program, build, load_average, median_p95_ms, timed_captures,
                            write_yuy2_frame)

WARM_UP = 2


def fswebcam_seconds(runs):
    times = []
    with tempfile.TemporaryDirectory() as work:
        frame = os.path.join(work, "frame.yuyv")
        write_yuy2_frame(frame)
        out = os.path.join(work, "out.jpg")
        for _ in range(runs):
            if os.path.exists(out):
                os.remove(out)
            start = time.perf_counter()
            subprocess.run(["fswebcam", "-q", "-d", "RAW:" + frame, "-p", "YUYV", "-r", "1920x1080",
                            "--no-banner", "--jpeg", "75", out], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
            if not os.path.getsize(out):
                raise RuntimeError("fswebcam wrote no picture")
    return times


def capture_seconds(binary, captures):
    with Program(binary) as program:
        return timed_captures(program, captures, WARM_UP)


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    captures = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    binary = build(build_dir)
    print(f"load average before: {load_average()}")
    anchor = fswebcam_seconds(captures)
    lumivo = capture_seconds(binary, captures)
    print(f"load average after:  {load_average()}")

    a_med, a_p95 = median_p95_ms(anchor)
    l_med, l_p95 = median_p95_ms(lumivo)
    print(f"{'what (1920x1080, ' + str(captures) + ' runs)':<44} {'median ms':>10} {'p95 ms':>8}"
          f" {'median / anchor':>16}")
    print(f"{'telnet capture -> Image captured':<44} {l_med:>10.1f} {l_p95:>8.1f}"
          f" {l_med / a_med:>16.2f}")
    print(f"{'fswebcam, raw YUYV frame -> JPEG (process)':<44} {a_med:>10.1f} {a_p95:>8.1f}"
          f" {1:>16.2f}")


if __name__ == "__main__":
    main()
