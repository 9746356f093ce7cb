#!/usr/bin/env python3
"""Runs the modfinder LAN tests on a small LAN made of network namespaces.

The LAN: a switch namespace with one bridge per subnet, the tool's namespace with one
interface on each subnet, and one namespace per fake module (responder.py on UDP port 988,
fixed MAC address). The test program runs only inside the tool's namespace, because a
discovery broadcasts on every interface it sees. Everything is removed again on exit, also
after a failure or a signal; leftovers of a run that was killed are removed by the next one.

Usage: lan.py TEST_PROGRAM [gtest options]. Exit code 77 means the LAN could not be built
here (no root, no namespaces, no veth or bridge support): the test is skipped.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
PREFIX = "mft"
HERE = os.path.dirname(os.path.abspath(__file__))

# The LAN; test_lan.cpp expects exactly these addresses, MACs and answers.
TOOL_INTERFACES = [  # name, MAC, address, bridge
    ("eth1", "02:6d:66:00:01:01", "10.61.1.1/24", "br1"),
    ("eth2", "02:6d:66:00:02:01", "10.62.0.1/16", "br2"),
]
MODULES = [  # name, MAC, address, bridge, answers to every probe
    ("m1", "02:6d:66:0a:bc:11", "10.61.1.11/24", "br1",
     [("m1-" + "0123456789" * 10)[:99].encode()]),
    ("m2", "02:6d:66:0a:bc:12", "10.61.1.12/24", "br1",
     [("m2-" + "9876543210" * 10)[:100].encode(), b"mod2\0hidden"]),
    ("m3", "02:6d:66:0a:bc:13", "10.62.3.13/16", "br2",
     [b"mod3 first", b"mod3 second"]),
]


class Unavailable(Exception):
    """The machine cannot build the LAN; the test is skipped."""


def ip(*args, unavailable=False):
    result = subprocess.run(["ip", *args], capture_output=True, text=True)
    if result.returncode != 0:
        message = f"ip {' '.join(args)}: {result.stderr.strip()}"
        if unavailable:
            raise Unavailable(message)
        raise RuntimeError(message)
    return result.stdout


def namespace_pids(name):
    result = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True)
    return [int(p) for p in result.stdout.split()]


def delete_namespace(name):
    for pid in namespace_pids(name):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    subprocess.run(["ip", "netns", "del", name], capture_output=True)


def remove_stale_namespaces():
    """Namespaces of earlier runs whose driver no longer lives (killed by a time-out)."""
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        match = re.match(rf"({PREFIX}(\d+)-\w+)", line)
        if not match:
            continue
        try:
            os.kill(int(match.group(2)), 0)
            continue  # its run is still going
        except ProcessLookupError:
            delete_namespace(match.group(1))
        except PermissionError:
            continue


class Lan:
    def __init__(self, directory):
        self.tag = f"{PREFIX}{os.getpid()}"
        self.directory = directory
        self.namespaces = []
        self.responders = []

    def ns(self, role):
        return f"{self.tag}-{role}"

    def add_namespace(self, role, first=False):
        ip("netns", "add", self.ns(role), unavailable=True)
        self.namespaces.append(self.ns(role))
        # Entering a namespace needs a private mount namespace with a mount point at "/";
        # inside a plain chroot that step fails ("mount --make-rslave /: Invalid argument"),
        # which means namespaces cannot be used here, not that the test failed.
        ip("-n", self.ns(role), "link", "set", "lo", "up", unavailable=first)
        if first:
            result = subprocess.run(["ip", "netns", "exec", self.ns(role), "true"],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                raise Unavailable(f"ip netns exec: {result.stderr.strip()}")

    def plug(self, role, interface, mac, address, bridge, port, first=False):
        """A veth pair from a bridge port in the switch to `interface` in `role`."""
        ip("-n", self.ns("sw"), "link", "add", port, "type", "veth",
           "peer", "name", interface, "netns", self.ns(role), unavailable=first)
        ip("-n", self.ns("sw"), "link", "set", port, "master", bridge, "up")
        ip("-n", self.ns(role), "link", "set", interface, "address", mac, "up")
        ip("-n", self.ns(role), "addr", "add", address, "brd", "+", "dev", interface)

    def build(self):
        for n, role in enumerate(["sw", "tool"] + [m[0] for m in MODULES]):
            self.add_namespace(role, first=(n == 0))
        for bridge in sorted({i[3] for i in TOOL_INTERFACES}):
            ip("-n", self.ns("sw"), "link", "add", bridge, "type", "bridge", unavailable=True)
            ip("-n", self.ns("sw"), "link", "set", bridge, "up")
        for n, (interface, mac, address, bridge) in enumerate(TOOL_INTERFACES):
            self.plug("tool", interface, mac, address, bridge, f"t{n + 1}", first=(n == 0))
        for name, mac, address, bridge, _ in MODULES:
            self.plug(name, "eth0", mac, address, bridge, name)

    def start_responders(self):
        for name, _, _, _, answers in MODULES:
            command = ["ip", "netns", "exec", self.ns(name), sys.executable,
                       os.path.join(HERE, "responder.py"),
                       "--log", os.path.join(self.directory, f"{name}.log"),
                       "--ready", os.path.join(self.directory, f"{name}.ready")]
            for answer in answers:
                command += ["--reply", answer.hex()]
            self.responders.append(subprocess.Popen(command))
        deadline = time.monotonic() + 10
        for name, *_ in MODULES:
            ready = os.path.join(self.directory, f"{name}.ready")
            while not os.path.exists(ready):
                if time.monotonic() > deadline:
                    raise RuntimeError(f"responder {name} did not start")
                time.sleep(0.05)

    def teardown(self):
        for process in self.responders:
            process.terminate()
        for process in self.responders:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        for name in reversed(self.namespaces):
            delete_namespace(name)


def on_signal(number, _frame):
    raise SystemExit(128 + number)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    test_program = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("SKIP: the modfinder LAN tests need root to create network namespaces")
        return SKIP
    if not shutil.which("ip"):
        print("SKIP: the modfinder LAN tests need the 'ip' command (iproute2)")
        return SKIP
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)

    remove_stale_namespaces()
    directory = tempfile.mkdtemp(prefix="modfinder-lan-")
    lan = Lan(directory)
    failed = True
    try:
        try:
            lan.build()
        except Unavailable as reason:
            print(f"SKIP: cannot build a LAN of network namespaces here: {reason}")
            failed = False
            return SKIP
        lan.start_responders()
        result = subprocess.run(
            ["ip", "netns", "exec", lan.ns("tool"), "env",
             f"MODFINDER_LAN_DIR={directory}", f"MODFINDER_LAN_NETNS={lan.ns('tool')}",
             "QT_QPA_PLATFORM=offscreen",
             test_program, *sys.argv[2:]])
        failed = result.returncode != 0
        return result.returncode
    finally:
        lan.teardown()
        if failed:
            for name, *_ in MODULES:
                log = os.path.join(directory, f"{name}.log")
                if os.path.exists(log):
                    with open(log) as f:
                        print(f"--- {name}.log ---\n{f.read()}", end="")
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
