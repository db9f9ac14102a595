#!/usr/bin/env python3
"""A TLS server on 127.0.0.1 that tells each client what its handshake offered.

  tls_hello_peer.py --cert leaf.pem --key leaf.key [--legacy]

Prints its port, then serves until it is killed. Each connection that completes the handshake gets
one line, "sni=<the server name the client sent, empty for none>;version=<the TLS version>", and
is then closed. With --legacy the server speaks TLS 1.1 only, with a cipher whose key exchange
needs no signature (an RSA certificate), so that a client that still accepts TLS 1.1 completes the
handshake instead of failing on the signature algorithm.
"""

import argparse
import ssl
import warnings

from loopback_listener import serve_connections


def record_server_name(secure, server_name, _context):
    secure.client_server_name = server_name or ""


def serve(connection, context):
    try:
        with context.wrap_socket(connection, server_side=True) as secure:
            name = getattr(secure, "client_server_name", "")
            secure.sendall(f"sni={name};version={secure.version()}\n".encode())
    except (ssl.SSLError, OSError):
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--legacy", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.legacy:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = ssl.TLSVersion.TLSv1_1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
        context.set_ciphers("AES128-SHA:@SECLEVEL=0")
    context.sni_callback = record_server_name

    serve_connections(serve, context)


if __name__ == "__main__":
    main()
