#!/usr/bin/python3
"""CPU of the whole program with motion detection on, next to the same run with it off.

The program runs offscreen with its preview and a 1920x1080 YUY2 30 fps test camera showing a
still pattern (so that motion never fires and only the analysis is measured), for SECONDS after
start-up each way; the CPU time comes from /proc/<pid>/stat. Prints both in percent of one core
and their difference.
Usage: motion_cpu.py [BUILD_DIR] [SECONDS]      (default build, 60)
"""
import os
import sys
import time

from lumivo_session import Program, build, load_average

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def percent_of_a_core(binary, motion, seconds):
    ini = f"[Motion]\nMotionCapture={motion}\nMotionInTimeSlot=0\n"
    with Program(binary, extra_ini=ini, pattern="smpte75") as program:
        deadline = time.monotonic() + 60
        while b"lumivo: running" not in open(program.stderr.name, "rb").read():
            if time.monotonic() > deadline:
                raise RuntimeError("the program did not start")
            time.sleep(0.2)
        time.sleep(5)  # settle after start-up
        pid = program.process.pid
        start_cpu, start = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        used = cpu_seconds(pid) - start_cpu
        return 100 * used / (time.monotonic() - start)


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    binary = build(build_dir)
    print(f"load average before: {load_average()}")
    off = percent_of_a_core(binary, 0, seconds)
    on = percent_of_a_core(binary, 1, seconds)
    print(f"load average after:  {load_average()}")
    print(f"{'1920x1080 30 fps, preview running, ' + str(seconds) + ' s':<44} {'% of one core':>14}")
    print(f"{'motion off':<44} {off:>14.1f}")
    print(f"{'motion on (10 analysed frames/s)':<44} {on:>14.1f}")
    print(f"{'difference':<44} {on - off:>14.1f}")


if __name__ == "__main__":
    main()
