#!/usr/bin/python3
"""Figures of an RTSP camera: 1920x1080 H.264 at 30 fps from the test RTSP server on 127.0.0.1.

1. Capture latency: from the "capture" line sent by a logged-in telnet client to the "Image
   captured" reply (the picture is on disk then), CAPTURES times after two not counted, with
   the RTSP camera and, in the same run, with the local 1920x1080 YUY2 30 fps test camera.
2. Server back -> first frame: the server is killed; once the program has logged the camera
   lost, the server is started again on the same port (at once; the last of CYCLES outages
   after 20 s); the time from the new server listening to the program's "is back" line. The program runs under strace (connect calls
   only, filtered in the kernel) so that its connection attempts, and with them the reconnect
   delay in force when the server came back, are known.
3. CPU over the same SECONDS: the program (offscreen, preview running) and
   `gst-launch-1.0 rtspsrc location=URL protocols=tcp ! decodebin ! fakesink` on the same
   stream side by side, from /proc/<pid>/stat. The server's own CPU is not counted.
Usage: rtsp_camera.py [BUILD_DIR] [CAPTURES] [SECONDS] [CYCLES]      (default build, 30, 60, 3)
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from lumivo_session import (CAMERA, ROOT, LogWatch, Program, Telnet, build, free_port,
                            load_average, median_p95_ms, timed_captures)

SERVER = os.path.join(ROOT, "tests", "video", "rtsp_server.py")
SIZE, FPS = "1920x1080", 30
WARM_UP = 2
TICKS = os.sysconf("SC_CLK_TCK")
LOST = f'Video device "{CAMERA}" lost: '
BACK = f'Video device "{CAMERA}" is back'
# The program's pauses before each new connection to a lost network camera.
FIRST_RETRY_S, LONGEST_RETRY_S = 1, 30
LONG_OUTAGE_S = 20


class RtspServer:
    """tests/video/rtsp_server.py at 1920x1080 30 fps; `listening` is the monotonic time at
    which it said it listens."""

    def __init__(self, port):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", SERVER, "--port", str(port), "--size", SIZE, "--fps", str(FPS)],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.listening = time.monotonic()
        if not line.startswith("port "):
            raise RuntimeError(f"the RTSP server did not start: {line!r}")
        self.port = int(line.split()[1])

    def url(self):
        return f"rtsp://127.0.0.1:{self.port}/h264"

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def cpu_seconds(pid, task=None):
    """CPU time of a process, or of one of its threads."""
    path = f"/proc/{pid}/task/{task}/stat" if task else f"/proc/{pid}/stat"
    with open(path) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def capture_seconds(binary, captures, pattern=None):
    with Program(binary, pattern=pattern) as program:
        program.wait_running()
        return timed_captures(program, captures, WARM_UP)


def connect_attempts(strace_file, port, clock_offset):
    """Monotonic times of the program's connect calls to `port`."""
    wanted = f"sin_port=htons({port})"
    attempts = []
    with open(strace_file) as trace:
        for line in trace:
            if "connect(" in line and wanted in line:
                wall = float(re.split(r"\s+", line.strip())[1])
                attempts.append(wall - clock_offset)
    return attempts


def reconnects(binary, port, cycles):
    """Per outage: seconds from server listening to "is back", the delay in force then, when
    the server listened and when the program tried to connect (seconds after the lost line)."""
    server = RtspServer(port)
    results = []
    with tempfile.TemporaryDirectory() as work:
        trace = os.path.join(work, "connect.txt")
        prefix = ["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=connect", "-e",
                  "signal=none", "-ttt", "-o", trace]
        with Program(binary, args=("log",), pattern=server.url(), prefix=prefix) as program:
            watch = LogWatch(program.home)
            program.wait_running()
            time.sleep(3)  # the stream runs
            clock_offset = time.time() - time.monotonic()
            for cycle in range(cycles):
                mark = watch.mark()
                server.kill()
                lost = watch.stamp(mark, LOST)
                # The last outage lasts 20 s, by when the pauses between attempts have grown.
                if cycle == cycles - 1:
                    time.sleep(LONG_OUTAGE_S)
                server = RtspServer(port)
                back = watch.stamp(mark, BACK)
                attempts = [t for t in connect_attempts(trace, port, clock_offset) if t > lost]
                failed = [t for t in attempts if t < server.listening]
                in_force = min(FIRST_RETRY_S * 2 ** len(failed), LONGEST_RETRY_S)
                results.append((back - server.listening, in_force, server.listening - lost,
                                [round(t - lost, 2) for t in attempts if t <= back]))
                time.sleep(3)
            # Under strace the program is strace's child: it is ended itself.
            children = open(f"/proc/{program.process.pid}/task/{program.process.pid}/children")
            for pid in children.read().split():
                os.kill(int(pid), signal.SIGTERM)
            children.close()
            program.process.wait(30)
    server.kill()
    return results


def cpu_side_by_side(binary, port, seconds):
    """Percent of one core of the program, of its interface thread (where the preview is
    converted and drawn) and of gst-launch over the same window."""
    server = RtspServer(port)
    try:
        with Program(binary, pattern=server.url()) as program:
            program.wait_running()
            gst = subprocess.Popen(["gst-launch-1.0", "-q", "rtspsrc", "location=" + server.url(),
                                    "protocols=tcp", "!", "decodebin", "!", "fakesink"],
                                   stdout=subprocess.DEVNULL)
            time.sleep(5)  # both settle
            pid = program.process.pid
            readings = (lambda: cpu_seconds(pid), lambda: cpu_seconds(pid, pid),
                        lambda: cpu_seconds(gst.pid))
            start = [read() for read in readings]
            began = time.monotonic()
            time.sleep(seconds)
            used = [read() - s for read, s in zip(readings, start)]
            took = time.monotonic() - began
            if gst.poll() is not None or program.process.poll() is not None:
                raise RuntimeError("a player stopped during the measurement")
            gst.send_signal(signal.SIGINT)
            gst.wait(30)
            # The stream still reached the program: a capture leaves a picture.
            telnet = Telnet(program.port)
            telnet.command("capture", "Image captured")
            telnet.close()
            if not program.images():
                raise RuntimeError("the program took no picture from the stream")
            return [100 * u / took for u in used]
    finally:
        server.kill()


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    captures = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    cycles = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    binary = build(build_dir)
    port = free_port()
    print(f"load average before: {load_average()}", flush=True)

    local = capture_seconds(binary, captures)
    server = RtspServer(port)
    try:
        rtsp = capture_seconds(binary, captures, server.url())
    finally:
        server.kill()
    print(f"load average after the captures: {load_average()}", flush=True)
    outages = reconnects(binary, port, cycles)
    print(f"load average after the outages: {load_average()}", flush=True)
    lumivo_cpu, interface_cpu, gst_cpu = cpu_side_by_side(binary, port, seconds)
    print(f"load average after: {load_average()}")

    frame_ms = 1000 / FPS
    l_med, l_p95 = median_p95_ms(local)
    r_med, r_p95 = median_p95_ms(rtsp)
    print(f"\ncapture -> picture on disk, {captures} captures   median ms   p95 ms")
    print(f"{'local test camera 1920x1080 YUY2 30 fps':<44} {l_med:>9.1f} {l_p95:>8.1f}")
    print(f"{'RTSP 1920x1080 H.264 30 fps':<44} {r_med:>9.1f} {r_p95:>8.1f}")
    print(f"goal: RTSP <= {frame_ms:.1f} + local + 20 ms: median {r_med:.1f} <= "
          f"{frame_ms + l_med + 20:.1f}, p95 {r_p95:.1f} <= {frame_ms + l_p95 + 20:.1f}")

    print("\nseconds after the lost line: server listening, connection attempts; then server "
          "listening -> \"is back\" against the goal (delay in force + 1 s)")
    for took, in_force, listening, attempts in outages:
        verdict = "met" if took <= in_force + 1 else "MISSED"
        print(f"listening {listening:.2f}, attempts {' '.join(map(str, attempts))}; "
              f"back after {took:.2f} s, delay in force {in_force} s: {verdict}")

    print(f"\nCPU, {seconds} s side by side                 % of one core")
    print(f"{'lumivo, preview running':<44} {lumivo_cpu:>8.1f}")
    print(f"{'  of which its interface thread (preview)':<44} {interface_cpu:>8.1f}")
    print(f"{'gst-launch rtspsrc ! decodebin ! fakesink':<44} {gst_cpu:>8.1f}")
    print(f"ratio {lumivo_cpu / gst_cpu:.2f} (goal <= 1.3)")


if __name__ == "__main__":
    main()
