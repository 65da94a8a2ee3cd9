#!/usr/bin/python3
"""Runs the pipeline benchmark and times the tools a user would pick instead on the same frames.

Prints every median with its ratio to the floor (a JPEG save of the frame already in memory).
Usage: compare.py BUILD_DIR
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 30
BANNER = "31. Jan 2024 14:05:09"


def median_seconds(cmd, output):
    """Median wall time of the command; it must write `output` (ImageMagick exits 1 when it only
    falls back from a missing font, so the output file is the test of success)."""
    times = []
    for _ in range(RUNS):
        if os.path.exists(output):
            os.remove(output)
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if not os.path.getsize(output):
            raise RuntimeError("no output from " + " ".join(cmd))
    return statistics.median(times)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    bench = os.path.join(build, "bin", "pipeline_bench")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([bench, "--write-frames", work], check=True)
        out = subprocess.run([bench, "--benchmark_format=json"], check=True,
                             capture_output=True, text=True).stdout
        medians = {}
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                parts = b["run_name"].split("/")
                if len(parts) < 3:
                    continue
                name, w, h = parts[:3]
                medians[(name, f"{w}x{h}")] = b["real_time"] / 1000.0  # ms -> s

        rows = []
        for size in ("640x480", "1920x1080"):
            w, h = size.split("x")
            frame = os.path.join(work, f"frame-{size}")
            floor = medians[("BM_FloorJpegSave", size)]
            im_out = os.path.join(work, "im.jpg")
            magick = median_seconds(["/usr/bin/convert", frame + ".bmp", "-gamma", "2", "-rotate", "-90",
                                     "-fill", "white", "-annotate", "+1+12", BANNER, "-quality", "75",
                                     im_out], im_out)
            fsw_out = os.path.join(work, "fsw.jpg")
            fswebcam = median_seconds(["fswebcam", "-q", "-d", "RAW:" + frame + ".rgb", "-p", "RGB24",
                                       "-r", size, "--rotate", "270", "--title", BANNER, "--jpeg", "75",
                                       fsw_out], fsw_out)
            entries = [
                ("(a) floor: FreeImage JPEG 75 save", floor),
                ("(b) pipeline, default settings", medians[("BM_PipelineDefault", size)]),
                ("(c) pipeline, heavy profile", medians[("BM_PipelineHeavy", size)]),
                ("(d) frame -> JPEG bytes, no file", medians[("BM_PictureBytesDefault", size)]),
                ("ImageMagick convert (process)", magick),
                ("fswebcam (process)", fswebcam),
            ]
            for label, seconds in entries:
                rows.append((size, label, seconds * 1000, seconds / floor))

        disk = next(b for b in json.loads(out)["benchmarks"]
                    if b.get("aggregate_name") is None and b["run_name"] == "BM_FreeSpaceQuery")
        print(f"free-space line (statvfs + known mount point): {disk['real_time']:.1f} us")
        print(f"{'frame':<10} {'what':<38} {'median ms':>10} {'x floor':>8}")
        for size, label, ms, ratio in rows:
            print(f"{size:<10} {label:<38} {ms:>10.2f} {ratio:>8.2f}")


if __name__ == "__main__":
    main()
