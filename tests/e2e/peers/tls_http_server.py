#!/usr/bin/env python3
"""A TLS server for the downloader's end-to-end tests (Python's ssl module).

Answers every request with a fixed response and then ends the connection
either with close_notify (--notify) or by closing the socket without it, as
old devices do. Listens on --bind (IPv4 or IPv6 literal) and --port.
"""
import argparse
import socket
import ssl

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--bind", default="127.0.0.1")
p.add_argument("--cert", required=True)
p.add_argument("--key", required=True)
p.add_argument("--notify", action="store_true")
p.add_argument("--location", help="answer with a redirect to this URL")
p.add_argument("--body", default="hello over tls\n")
a = p.parse_args()

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(a.cert, a.key)
family = socket.AF_INET6 if ":" in a.bind else socket.AF_INET
s = socket.socket(family, socket.SOCK_STREAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((a.bind, a.port))
s.listen(8)
while True:
    raw, _ = s.accept()
    try:
        t = ctx.wrap_socket(raw, server_side=True)
        req = b""
        while b"\r\n\r\n" not in req:
            d = t.recv(4096)
            if not d:
                break
            req += d
        if a.location:
            t.sendall(b"HTTP/1.1 302 Found\r\nLocation: " + a.location.encode() + b"\r\nContent-Length: 0\r\n\r\n")
        else:
            # no Content-Length, not chunked: the end of the connection ends the body
            t.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + a.body.encode())
        if a.notify:
            t.unwrap()
        else:
            t.close()  # the socket goes without close_notify
    except (OSError, ssl.SSLError):
        pass
    finally:
        raw.close()
