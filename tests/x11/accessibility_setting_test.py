#!/usr/bin/python3
"""The user's toolkit-accessibility setting is the same after a helper run as before.

The accessibility bus launcher keeps org.a11y.Status.IsEnabled in GSettings; here its backend is
a keyfile, as on a user's desktop, in a D-Bus session of its own. Each case starts the helper,
makes it reach the accessibility bus, checks that accessibility is on while it runs, ends the
run one way or another and compares the stored value with the one before.

  accessibility_setting_test.py HELPER      (inside scripts/x11-session.sh)
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KEY = ["org.gnome.desktop.interface", "toolkit-accessibility"]


def stored():
    return subprocess.run(["gsettings", "get", *KEY], capture_output=True, text=True,
                          check=True).stdout.strip()


def wait_for(what, condition, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise SystemExit(f"accessibility-setting: {what} did not happen")


def launcher_answers():
    return subprocess.run(["gdbus", "call", "--session", "-d", "org.a11y.Bus", "-o",
                           "/org/a11y/bus", "-m", "org.a11y.Bus.GetAddress"],
                          capture_output=True).returncode == 0


class Helper:
    def __init__(self, program, display):
        env = dict(os.environ, DISPLAY=display)
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, text=True)
        self.line()  # hello

    def line(self):
        line = self.process.stdout.readline()
        if not line:
            raise SystemExit("accessibility-setting: the helper ended early")
        return json.loads(line)

    def result(self, cmd):
        self.process.stdin.write(json.dumps({"cmd": cmd, "id": cmd}) + "\n")
        self.process.stdin.flush()
        while True:
            message = self.line()
            if message.get("type") == "result" and message.get("id") == cmd:
                return message


class Display:
    """An X display of the case's own, to take away from the helper."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"],
                                        pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as number:
            self.name = ":" + number.readline().strip()

    def stop(self):
        self.process.kill()
        self.process.wait()


def run_case(program, name, before, end):
    subprocess.run(["gsettings", "set", *KEY, before], check=True)
    display = Display() if end == "lost display" else None
    helper = Helper(program, display.name if display else os.environ["DISPLAY"])
    reply = helper.result("context")
    if not reply.get("data", {}).get("accessibility"):
        raise SystemExit(f"accessibility-setting ({name}): the helper did not reach the bus")
    wait_for(f"{name}: accessibility on during the run", lambda: stored() == "true")
    if end == "end of input":
        helper.process.stdin.close()
    elif end.startswith("SIG"):
        helper.process.send_signal(getattr(signal, end))
    else:
        display.stop()
    helper.process.wait(timeout=20)
    after = stored()
    print(f"{name}: before {before}, after {after}, exit {helper.process.returncode}")
    return after == before


def main():
    program = sys.argv[1]
    if "KESTRIO_SETTING_INNER" not in os.environ:
        home = tempfile.mkdtemp()
        try:
            env = dict(os.environ, KESTRIO_SETTING_INNER="1", GSETTINGS_BACKEND="keyfile",
                       XDG_CONFIG_HOME=os.path.join(home, "config"))
            return subprocess.run(["dbus-run-session", "--", sys.executable, __file__, program],
                                  env=env).returncode
        finally:
            shutil.rmtree(home, ignore_errors=True)

    # Asking starts the launcher, as the session bus does at a login, with this environment.
    wait_for("the accessibility bus", launcher_answers)
    cases = [("end of input", "false", "end of input"),
             ("SIGTERM", "false", "SIGTERM"),
             ("SIGINT", "false", "SIGINT"),
             ("SIGHUP", "false", "SIGHUP"),
             ("lost display", "false", "lost display"),
             ("on before the run", "true", "end of input")]
    failed = [name for name, before, end in cases if not run_case(program, name, before, end)]
    if failed:
        print("the setting changed after: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
