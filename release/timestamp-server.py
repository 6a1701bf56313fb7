#!/usr/bin/env python3
"""A throwaway RFC 3161 time-stamp authority on loopback, for check-signing.sh.

Usage: release/timestamp-server.py FOLDER   (FOLDER holds tsa.cnf, tsa.key and tsa.pem)

Answers each POSTed query with `openssl ts -reply`, signed by the key and
certificate in its folder. Prints its URL on one line, then serves until
killed. Nothing leaves the machine.
"""
import subprocess
import sys
import tempfile
from http.server import BaseHTTPRequestHandler, HTTPServer
from pathlib import Path

FOLDER = Path(sys.argv[1]).resolve()


class TimestampHandler(BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory(dir=FOLDER) as work:
            query_file, reply_file = Path(work, "query.tsq"), Path(work, "reply.tsr")
            query_file.write_bytes(query)
            # The config's serial file is relative to the folder.
            run = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf",
                                  "-queryfile", query_file, "-inkey", "tsa.key",
                                  "-signer", "tsa.pem", "-out", reply_file],
                                 cwd=FOLDER, capture_output=True, text=True)
            if run.returncode != 0:
                print(run.stderr, file=sys.stderr)
                self.send_error(500, "openssl ts -reply failed")
                return
            reply = reply_file.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = HTTPServer(("127.0.0.1", 0), TimestampHandler)
print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
server.serve_forever()
