"""What the upload benchmarks share: pictures taken over telnet with the upload inside each
capture timed from the program's log lines, the same picture sent by a command timed as a whole
process, and the table of figures.
"""
import os
import shutil
import subprocess
import time

from lumivo_session import LOCK_WAIT, LogWatch, Program, Telnet, median_p95_ms

WARM_UP = 2
# Every upload target logs the first line before it connects and the last once its transfer
# ended well.
FIRST_LINE = "Trying connect to Server: "
LAST_LINE = "Connection closed"


class Figures:
    """Seconds per upload: the program's (its log lines) and its session as the server saw it;
    the anchor's (a whole process) and its session."""

    def __init__(self):
        self.in_program, self.sessions = [], []
        self.anchor, self.anchor_sessions = [], []


def captured_uploads(binary, extra_ini, uploads, keep, files=None, server=None, anchor=None,
                     anchor_env=None):
    """Takes WARM_UP + `uploads` pictures with the log on. Per counted upload: the seconds from
    FIRST_LINE to LAST_LINE, each stamped as it was written, and, given a `server` (mark() and
    session_seconds(since)), the session as the server saw it. With `anchor` (picture file and
    number to a command), after each counted upload that command sends the picture just taken
    while the program runs on (in the environment `anchor_env`), so both meet the same load.
    Copies the last picture to `keep`.
    `files` go to the data directory (see Program)."""
    figures = Figures()
    with Program(binary, extra_ini, ["log"], files=files) as program:
        log = LogWatch(program.home)
        telnet = Telnet(program.port)
        for i in range(WARM_UP + uploads):
            since_line = log.mark()
            since_event = server.mark() if server else None
            telnet.command("capture", "Image captured")
            if i >= WARM_UP:
                figures.in_program.append(log.span_seconds(since_line, FIRST_LINE, LAST_LINE))
                if server:
                    figures.sessions.append(server.session_seconds(since_event))
                if anchor:
                    picture = os.path.join(program.home, "Images", program.images()[-1])
                    timed_process(anchor(picture, i - WARM_UP), figures.anchor,
                                  figures.anchor_sessions, anchor_env, server)
            time.sleep(LOCK_WAIT)
        telnet.close()
        pictures = program.images()
        if len(pictures) != WARM_UP + uploads:
            raise RuntimeError(f"{len(pictures)} pictures for {WARM_UP + uploads} captures")
        shutil.copy(os.path.join(program.home, "Images", pictures[-1]), keep)
    return figures


def timed_process(command, walls, sessions, env=None, server=None):
    """Runs the command to its end; appends the seconds it took to `walls`, and with a `server`
    the session as it saw it to `sessions`."""
    since = server.mark() if server else None
    start = time.perf_counter()
    subprocess.run(command, check=True, env=env)
    walls.append(time.perf_counter() - start)
    if server:
        sessions.append(server.session_seconds(since))


def whole_processes(commands, server=None):
    """Runs each command to its end, one after the other; the seconds each took, and with a
    `server` the sessions as it saw them."""
    walls, sessions = [], []
    for command in commands:
        timed_process(command, walls, sessions, server=server)
    return walls, sessions


def print_figures(picture, uploads, rows):
    """The table: median and 95th percentile of each (label, seconds) row; then how many of the
    first row's uploads took over half a second."""
    print(f"JPEG 1920x1080, {os.path.getsize(picture)} bytes; {uploads} uploads each")
    print(f"{'what':<48} {'median ms':>10} {'p95 ms':>8}")
    for label, seconds in rows:
        median, p95 = median_p95_ms(seconds)
        print(f"{label:<48} {median:>10.1f} {p95:>8.1f}")
    stalled = sum(1 for seconds in rows[0][1] if seconds > 0.5)
    print(f"lumivo uploads over 500 ms: {stalled} of {uploads}")
