#!/usr/bin/env python3
"""The LAN driver reports "skipped" (exit 77), not "failed", wherever namespaces cannot be
entered. Runs lan.py with a stand-in `ip` that fails the way iproute2 does inside a chroot
whose root is not a mount point; no namespace is created."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

FAKE_IP = """#!/bin/sh
case "$*" in
  "netns add"*|"netns list"*|"netns del"*|"netns pids"*) exit 0;;
  *) echo "mount --make-rslave /: Invalid argument" >&2; exit 1;;
esac
"""

with tempfile.TemporaryDirectory() as tools:
    with open(os.path.join(tools, "ip"), "w") as f:
        f.write(FAKE_IP)
    os.chmod(os.path.join(tools, "ip"), 0o755)
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
    if os.geteuid() != 0:
        print("the driver skips for non-root users before it runs ip; nothing to check")
        sys.exit(0)
    result = subprocess.run([sys.executable, os.path.join(HERE, "lan.py"), "/bin/true"],
                            env=env, capture_output=True, text=True)
    print(result.stdout + result.stderr, end="")
    if result.returncode != 77 or "Invalid argument" not in result.stdout:
        print(f"expected a skip (77) naming the reason, got exit {result.returncode}")
        sys.exit(1)
