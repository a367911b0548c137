#!/usr/bin/env python3
"""Records what a real TLS server sends, to seed the handshake fuzz target.

Usage: record_flight.py LISTEN_PORT SERVER_PORT OUT_FILE FIRST_BYTE
Relays one connection between a client on 127.0.0.1:LISTEN_PORT and the
server on 127.0.0.1:SERVER_PORT and writes FIRST_BYTE (the fuzz target's
option byte, decimal) followed by every byte the server sent to OUT_FILE.
"""
import select
import socket
import sys


def main():
    lport, sport, out, first = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    ls = socket.socket()
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", lport))
    ls.listen(1)
    c, _ = ls.accept()
    s = socket.create_connection(("127.0.0.1", sport))
    got = bytearray()
    open_ = {c, s}
    while open_ == {c, s}:
        r, _, _ = select.select([c, s], [], [], 5)
        if not r:
            break
        for sock in r:
            data = sock.recv(65536)
            if not data:
                open_.discard(sock)
                continue
            if sock is s:
                got += data
                c.sendall(data)
            else:
                s.sendall(data)
    with open(out, "wb") as f:
        f.write(bytes([first]) + bytes(got))


if __name__ == "__main__":
    main()
