"""A TCP relay on 127.0.0.1 that forwards to a target port at a fixed byte rate, like a slow
uplink: the program's bytes reach the broker no faster than RATE bytes a second, and the relay
itself buffers only a few kilobytes, so the sender's own socket shows how far its bytes got.

    throttled_relay.py TARGET_PORT RATE

It prints "listening PORT" once it accepts connections. Lines on standard input change it:
"rate N" sets a new rate, "stall" stops forwarding both ways (the connections stay open),
"stall-after N" stalls once N more bytes went towards the target, "go" forwards again. Each
connection ends when either side ends.
"""

import socket
import sys
import threading
import time

CHUNK = 1024
BUFFER = 4096


class Throttle:
    def __init__(self, rate):
        self.rate = rate
        self.stalled = False
        self.budget = None  # bytes towards the target until the next stall
        self.changed = threading.Condition()

    # The most the next chunk may hold, once forwarding is allowed.
    def wait_turn(self, upstream):
        with self.changed:
            while self.stalled:
                self.changed.wait()
            size = min(CHUNK, max(1, self.rate // 10))
            if upstream and self.budget is not None:
                size = min(size, self.budget)
            return self.rate, size

    def forwarded(self, upstream, count):
        with self.changed:
            if upstream and self.budget is not None:
                self.budget -= count
                if self.budget <= 0:
                    self.budget = None
                    self.stalled = True

    def set(self, rate=None, stalled=None, budget=None):
        with self.changed:
            if rate is not None:
                self.rate = rate
            if stalled is not None:
                self.stalled = stalled
            if budget is not None:
                self.budget = budget
            self.changed.notify_all()


def pump(source, target, throttle, upstream):
    sent_at = time.monotonic()
    try:
        while True:
            rate, size = throttle.wait_turn(upstream)
            data = source.recv(size)
            # A stall that began while waiting for the data (or the end) holds it back too.
            throttle.wait_turn(upstream)
            if not data:
                break
            throttle.forwarded(upstream, len(data))
            # Paced per chunk: the next one leaves when this one's time at the rate has passed.
            sent_at = max(sent_at, time.monotonic()) + len(data) / rate
            target.sendall(data)
            delay = sent_at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(listener, target_port, throttle):
    while True:
        client, _ = listener.accept()
        broker = socket.create_connection(("127.0.0.1", target_port))
        for s in (client, broker):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=pump, args=(client, broker, throttle, True), daemon=True).start()
        threading.Thread(target=pump, args=(broker, client, throttle, False), daemon=True).start()


def main():
    target_port = int(sys.argv[1])
    throttle = Throttle(int(sys.argv[2]))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Inherited by the accepted sockets: the window the sender sees stays small.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, BUFFER)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    threading.Thread(target=serve, args=(listener, target_port, throttle), daemon=True).start()
    print("listening", listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["rate"]:
            throttle.set(rate=int(words[1]))
        elif words[:1] == ["stall"]:
            throttle.set(stalled=True)
        elif words[:1] == ["stall-after"]:
            throttle.set(budget=int(words[1]))
        elif words[:1] == ["go"]:
            throttle.set(stalled=False)


if __name__ == "__main__":
    main()
