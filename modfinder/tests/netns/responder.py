#!/usr/bin/env python3
"""A fake network module: answers every datagram on UDP port 988 with the given replies.

Each received datagram is logged as one line "<source> <destination> <payload in hex>"
(the destination tells a directed broadcast from a unicast). The responder ends by itself
when the process that started it goes away, so no test run can leave one behind.
"""
import argparse
import os
import select
import socket
import struct
import sys
import time

IP_PKTINFO = 8  # Linux; not exported by every Python version
MAX_LIFETIME_S = 300


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--reply", action="append", default=[],
                        help="payload in hex, sent back for every datagram; may repeat")
    args = parser.parse_args()
    replies = [bytes.fromhex(r) for r in args.reply]

    parent = os.getppid()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    sock.bind(("0.0.0.0", 988))
    log = open(args.log, "a", buffering=1)
    with open(args.ready, "w") as ready:
        ready.write(f"{os.getpid()}\n")

    started = time.monotonic()
    while os.getppid() == parent and time.monotonic() - started < MAX_LIFETIME_S:
        readable, _, _ = select.select([sock], [], [], 0.5)
        if not readable:
            continue
        data, ancillary, _, source = sock.recvmsg(2048, socket.CMSG_SPACE(12))
        destination = "?"
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO and len(value) >= 12:
                destination = socket.inet_ntoa(value[8:12])
        log.write(f"{source[0]} {destination} {data.hex()}\n")
        for reply in replies:
            sock.sendto(reply, source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
