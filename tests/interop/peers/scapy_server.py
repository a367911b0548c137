#!/usr/bin/python3
"""A file-serving TLS server on scapy's TLSServerAutomaton, for the versions
and suites no other local peer speaks (SSL 3.0, single DES).

  scapy_server.py PORT CERT KEY SUITE FILE [CHAIN-CERT...]

Answers one "GET " request with FILE and closes. scapy only logs a record
MAC failure or a wrong Finished; such log lines are printed to stderr with
the prefix "PEER-ERROR", which the test fixture turns into a failure.
"""
import logging
import sys

from scapy.config import conf
from scapy.layers.tls.automaton_srv import TLSServerAutomaton
from scapy.layers.tls.crypto.suites import _tls_cipher_suites
from scapy.layers.tls.record import TLSApplicationData
from scapy.automaton import ATMT
from scapy.layers.tls.cert import Cert
from scapy.layers.tls.session import tlsSession


class Flag(logging.Handler):
    def emit(self, record):
        msg = record.getMessage()
        if "integrity check failed" in msg or "invalid Finished" in msg or "padding" in msg.lower():
            sys.stderr.write("PEER-ERROR %s\n" % msg)
            sys.stderr.flush()


class FileServer(TLSServerAutomaton):
    body = b""
    extra = []

    @ATMT.state()
    def INIT_TLS_SESSION(self):
        self.cur_session = tlsSession(connection_end="server")
        self.cur_session.server_certs = [self.mycert] + self.extra
        self.cur_session.server_key = self.mykey
        self.cur_session.server_rsa_key = self.mykey
        raise self.WAITING_CLIENTFLIGHT1()

    @ATMT.condition(TLSServerAutomaton.RECEIVED_CLIENTDATA, prio=0)
    def serve_file(self):
        if not self.buffer_in:
            return
        p = self.buffer_in[0]
        if isinstance(p, TLSApplicationData) and p.data.startswith(b"GET "):
            self.buffer_in = self.buffer_in[1:]
            head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(self.body)
            data = head + self.body
            for i in range(0, len(data), 16000):
                self.add_record()
                self.add_msg(TLSApplicationData(data=data[i:i + 16000]))
            self.flush_records()
            raise self.CLOSE_NOTIFY()


def main():
    port, cert, key, suite, path = sys.argv[1:6]
    h = Flag()
    for name in ("scapy.runtime", "scapy"):
        lg = logging.getLogger(name)
        lg.addHandler(h)
        lg.setLevel(logging.INFO)
    code = [k for k, v in _tls_cipher_suites.items() if v == suite]
    if not code:
        sys.stderr.write("unknown suite %s\n" % suite)
        return 2
    FileServer.extra = [Cert(c) for c in sys.argv[6:]]
    with open(path, "rb") as f:
        FileServer.body = f.read()
    srv = FileServer(server="127.0.0.1", sport=int(port), mycert=cert, mykey=key,
                     preferred_ciphersuite=code[0], is_echo_server=False,
                     max_client_idle_time=20)
    srv.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
