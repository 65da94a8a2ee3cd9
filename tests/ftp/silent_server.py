"""Accepts connections on 127.0.0.1 and a free port but never answers.

Prints "PORT <n>" once it listens and "CONNECT" for each accepted connection.
"""
import socket
import sys

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
sys.stdout.write("PORT %d\n" % listener.getsockname()[1])
sys.stdout.flush()
held = []
while True:
    connection, _ = listener.accept()
    held.append(connection)
    sys.stdout.write("CONNECT\n")
    sys.stdout.flush()
