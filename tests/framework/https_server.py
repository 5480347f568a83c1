#!/usr/bin/env python3
# A local HTTPS file server for the updater tests: serves one folder on
# 127.0.0.1 at a free port, which it prints as its first line. Two address
# prefixes change the answer: /unsized/<file> sends the file without a
# length (the body ends when the connection closes), /announce-huge/<any>
# announces a terabyte and sends ten bytes.
import argparse
import http.server
import os
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    options = parser.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=options.root, **kwargs)

        def log_message(self, format, *args):
            pass

        def do_GET(self):
            if self.path.startswith("/announce-huge/"):
                self.send_response(200)
                self.send_header("Content-Length", str(1 << 40))
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                self.close_connection = True
                return
            if self.path.startswith("/unsized/"):
                name = os.path.join(options.root, os.path.basename(self.path))
                with open(name, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True
                return
            super().do_GET()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
