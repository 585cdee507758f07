#!/usr/bin/python3
"""Wake-ups and CPU of the helper left idle on the X11 desktop, per thread, from
/proc/<pid>/task/*/schedstat (time on a CPU in ns, time waiting, times run): first with no
command after a "context" (which brings up the accessibility bus and its event thread), then
with the keyboard tap running ("watch-keys").

  bash scripts/x11-session.sh bench/idle_wakeups.py build/x11/main/kestrio-mac-helper [SECONDS]
"""

import json
import os
import subprocess
import sys
import time


def sample(pid):
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as stat:
                on_cpu, _, runs = (int(field) for field in stat.read().split())
            with open(f"/proc/{pid}/task/{tid}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue  # a thread that ended meanwhile
        threads[tid] = (name, on_cpu, runs)
    return threads


def measure(pid, seconds, label):
    before = sample(pid)
    time.sleep(seconds)
    after = sample(pid)
    total_runs = total_ns = 0
    rows = []
    for tid, (name, on_cpu, runs) in after.items():
        _, cpu0, runs0 = before.get(tid, (name, 0, 0))
        total_runs += runs - runs0
        total_ns += on_cpu - cpu0
        rows.append((tid, name, (runs - runs0) / seconds))
    print(f"{label}: {total_runs / seconds:.2f} wake-ups/s, "
          f"{total_ns / 1e6 * 60 / seconds:.1f} ms CPU per minute over {seconds} s")
    for tid, name, rate in sorted(rows, key=lambda row: -row[2]):
        print(f"  thread {tid} ({name}): {rate:.2f} wake-ups/s")


def main():
    helper_path = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    helper = subprocess.Popen([helper_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)

    def command(cmd):
        helper.stdin.write(json.dumps({"cmd": cmd, "id": cmd}) + "\n")
        helper.stdin.flush()
        while True:
            message = json.loads(helper.stdout.readline())
            if message.get("id") == cmd:
                return message

    helper.stdout.readline()  # hello
    command("context")
    time.sleep(2)  # past the start's own work
    measure(helper.pid, seconds, "idle")
    command("watch-keys")
    time.sleep(2)
    measure(helper.pid, seconds, "idle, watch-keys")
    helper.stdin.close()
    helper.wait()


if __name__ == "__main__":
    main()
