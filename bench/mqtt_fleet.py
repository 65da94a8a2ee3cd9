#!/usr/bin/python3
"""Three stations and one broker: the fleet demo and the MQTT figures.

Starts one mosquitto on a free port (login fleet / s3cret-pw) and three instances of the
program, each on a data directory of its own (so each has its own <station> and base topic)
with a 1920x1080 test camera, and then:
  1. prints every station's retained state as `mosquitto_sub -v -t 'lumivo/+/state'` shows it;
  2. times CAPTURES pictures on the first station, each asked for once over MQTT (`cmd/capture`
     published -> its `image` received) and once over telnet ("capture" -> "Image captured"),
     alternately, in the same run;
  3. sets a 5 s interval on every station through `cmd/interval`, stops the broker for OUTAGE
     seconds, starts it again and times each station's reconnection (broker listening -> the
     station's "MQTT: connected" log line), then checks that every picture saved meanwhile came
     as an `event/capture` to a subscriber with a kept session (QoS 1);
  4. kills one station with SIGKILL and times its `offline` (the broker's last will);
  5. leaves the two others idle for IDLE seconds (countdown held) and reads the CPU time of
     their MQTT threads ("lumivo-mqtt") from /proc.
Usage: mqtt_fleet.py [BUILD_DIR] [CAPTURES] [OUTAGE] [IDLE]     (default build, 30, 60, 600)
"""
import json
import os
import pwd
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

from lumivo_session import (LOCK_WAIT, PASSWORD, SCRAMBLED_PASSWORD, LogWatch, Program, Telnet,
                            build, free_port, load_average, median_p95_ms)

USER = "fleet"


class Broker:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.port = free_port()
        pw = os.path.join(self.dir.name, "passwd")
        user = pwd.getpwuid(os.getuid()).pw_name
        subprocess.run(["mosquitto_passwd", "-b", "-c", pw, USER, PASSWORD], check=True)
        self.conf = os.path.join(self.dir.name, "mosquitto.conf")
        with open(self.conf, "w") as conf:
            conf.write(f"user {user}\n"
                       f"listener {self.port} 127.0.0.1\nallow_anonymous false\n"
                       f"password_file {pw}\npersistence true\n"
                       f"persistence_location {self.dir.name}/\nlog_dest none\n")
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(["mosquitto", "-c", self.conf])
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return time.monotonic()
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.01)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)

    def close(self):
        if self.process.poll() is None:
            self.stop()
        self.dir.cleanup()


class Peer:
    """A paho client with a kept session that records every message with its arrival time."""

    def __init__(self, port, client_id, topics):
        self.messages = []
        self.lock = threading.Lock()
        self.event = threading.Condition(self.lock)
        self.client = mqtt.Client(client_id=client_id, clean_session=False)
        self.client.username_pw_set(USER, PASSWORD)
        self.client.reconnect_delay_set(0.1, 0.5)
        self.client.on_connect = lambda c, u, f, rc: [c.subscribe(t, qos=1) for t in topics]
        self.client.on_message = self._message
        self.client.connect("127.0.0.1", port, keepalive=30)
        self.client.loop_start()

    def _message(self, client, userdata, message):
        with self.event:
            self.messages.append((time.monotonic(), message.topic, bytes(message.payload)))
            self.event.notify_all()

    def wait_for(self, since, topic, timeout=30, payload=None):
        deadline = time.monotonic() + timeout
        with self.event:
            while True:
                for stamp, t, p in self.messages[since:]:
                    if t == topic and (payload is None or p == payload):
                        return stamp
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"nothing on {topic}")
                self.event.wait(left)

    def mark(self):
        with self.lock:
            return len(self.messages)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def mqtt_thread_seconds(pid):
    """User + system CPU seconds of the process's thread named lumivo-mqtt."""
    tick = os.sysconf("SC_CLK_TCK")
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as comm:
            if comm.read().strip() != "lumivo-mqtt":
                continue
        with open(f"/proc/{pid}/task/{tid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / tick
    raise RuntimeError("no lumivo-mqtt thread")


def station_base(program):
    return "lumivo/" + re.sub(r"[^A-Za-z0-9_-]", "_", os.path.basename(program.home))


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    captures = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    outage = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    idle = float(sys.argv[4]) if len(sys.argv) > 4 else 600
    binary = build(build_dir)
    print(f"load average before: {load_average()}")
    broker = Broker()
    mqtt_ini = (f"[MQTT]\nAllowMQTT=1\nMQTTPort={broker.port}\nMQTTUser={USER}\n"
                f"MQTTPassword={SCRAMBLED_PASSWORD}\n")
    stations = [Program(binary, mqtt_ini, args=("log",)) for _ in range(3)]
    bases = [station_base(s) for s in stations]
    watches = [LogWatch(s.home) for s in stations]
    try:
        peer = Peer(broker.port, "fleet-watch", ["lumivo/+/state", "lumivo/+/image",
                                                  "lumivo/+/event/capture",
                                                  "lumivo/+/availability"])
        for base in bases:
            peer.wait_for(0, base + "/availability", payload=b"online", timeout=60)
            peer.wait_for(0, base + "/state", timeout=60)

        print("\n1. mosquitto_sub -v -t 'lumivo/+/state' (retained):")
        shown = subprocess.run(["mosquitto_sub", "-p", str(broker.port), "-u", USER, "-P",
                                PASSWORD, "-v", "-t", "lumivo/+/state", "-C", "3", "-W", "10"],
                               capture_output=True, text=True).stdout
        for line in shown.splitlines():
            topic, payload = line.split(" ", 1)
            state = json.loads(payload)
            print(f"   {topic}: camera {state['camera']['state']}, countdown "
                  f"{'running' if state['countdown']['running'] else 'stopped'}, "
                  f"{state['freeBytes']} bytes free")

        first = stations[0]
        telnet = Telnet(first.port)
        over_mqtt, over_telnet = [], []
        for i in range(captures + 2):
            mark = peer.mark()
            start = time.monotonic()
            peer.client.publish(bases[0] + "/cmd/capture", b"", qos=1)
            took = peer.wait_for(mark, bases[0] + "/image") - start
            time.sleep(LOCK_WAIT)
            took_telnet = telnet.command("capture", "Image captured")
            time.sleep(LOCK_WAIT)
            if i >= 2:
                over_mqtt.append(took)
                over_telnet.append(took_telnet)
        telnet.close()
        m_med, m_p95 = median_p95_ms(over_mqtt)
        t_med, t_p95 = median_p95_ms(over_telnet)
        print(f"\n2. {captures} captures on one station, 1920x1080:")
        print(f"   {'cmd/capture published -> image received':<44} median {m_med:6.1f} ms, "
              f"p95 {m_p95:6.1f} ms")
        print(f"   {'telnet capture -> Image captured':<44} median {t_med:6.1f} ms, "
              f"p95 {t_p95:6.1f} ms")

        for base in bases:
            peer.client.publish(base + "/cmd/interval", b"5 seconds", qos=1)
        time.sleep(1)
        broker.stop()
        marks = [w.mark() for w in watches]
        time.sleep(outage)
        back = broker.start()
        reconnect = []
        for w, m in zip(watches, marks):
            deadline = time.monotonic() + 30
            while True:
                with w.lock:
                    stamp = next((t for t, text in w.lines[m:] if "MQTT: connected" in text), None)
                if stamp is not None or time.monotonic() > deadline:
                    break
                time.sleep(0.01)
            reconnect.append(stamp - back if stamp else float("nan"))
        for base in bases:
            peer.client.publish(base + "/cmd/timer", b"stop", qos=1)
        time.sleep(3)
        lost = 0
        taken = 0
        for s, base in zip(stations, bases):
            names = set(s.images())
            with peer.lock:
                got = {json.loads(p).get("file") for _, t, p in peer.messages
                       if t == base + "/event/capture"}
            taken += len(names)
            lost += len(names - got)
        print(f"\n3. broker stopped for {outage:.0f} s with a 5 s interval on every station:")
        print("   reconnection after the broker listens again: " +
              ", ".join(f"{r:.2f} s" for r in reconnect))
        print(f"   pictures saved {taken}, events lost {lost}")

        victim = stations[2]
        mark = peer.mark()
        killed = time.monotonic()
        victim.process.send_signal(signal.SIGKILL)
        offline = peer.wait_for(mark, bases[2] + "/availability", payload=b"offline") - killed
        print(f"\n4. SIGKILL of one station -> 'offline' after {offline * 1000:.0f} ms "
              f"(keep-alive 30 s)")

        before = [mqtt_thread_seconds(s.process.pid) for s in stations[:2]]
        time.sleep(idle)
        for s in stations[:2]:
            if s.process.poll() is not None:
                with open(os.path.join(s.home, "stderr.txt")) as err, \
                        open(os.path.join(s.home, "lumivo.log"), encoding="latin-1") as log:
                    raise RuntimeError(f"a station ended ({s.process.returncode}) while idle: "
                                       f"{err.read()[-2000:]} {log.read()[-3000:]}")
        after = [mqtt_thread_seconds(s.process.pid) for s in stations[:2]]
        print(f"\n5. idle for {idle:.0f} s, CPU time of each MQTT thread: " +
              ", ".join(f"{(a - b) * 1000:.0f} ms" for a, b in zip(after, before)))
        peer.close()
    finally:
        for s in stations:
            s.close()
        broker.close()
    print(f"load average after:  {load_average()}")


if __name__ == "__main__":
    main()
