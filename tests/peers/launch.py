#!/usr/bin/python3
"""launch.py COMMAND...: runs one test process with a scratch folder and a way to start servers outside Wine.

KIV_TEST_SCRATCH names the folder. KIV_TEST_PORT is a port on loopback that takes one request per connection. Requests
and answers are lists of strings, each with a 32-bit length in front as in SSH, and end where the stream does:

    KIV_TEST_SECRET "start" kind name value ...   ->   name value ...
    KIV_TEST_SECRET "run" script                  ->   "status" number "output" text

A request that cannot be served is answered with "error" and the reason.
"""

import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

import kerberos
from sandbox import Sandbox, serve
from wire import Reader, string

PASSED = b"passed"
LOG_TAIL_LINES = 40
PR_SET_PDEATHSIG = 1
OUTPUT_PERIOD_SECONDS = 0.1
OUTPUT_PIECE = 1 << 20


def perform(sandbox, verb, subject, *options):
    if verb == "start":
        return sandbox.start(subject, **dict(zip(options[::2], options[1::2])))
    result = subprocess.run(
        ["bash", "-e", "-o", "pipefail", "-c", subject],
        cwd=sandbox.scratch,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        check=False,
    )
    return {"status": result.returncode, "output": os.fsdecode(result.stdout)}


def answer(sandbox, secret, connection):
    with connection.makefile("rb") as stream:
        request = Reader(stream.read())
    if request.string() != secret.encode():
        return
    try:
        facts = perform(sandbox, *map(os.fsdecode, request.strings()))
    except Exception:
        facts = {"error": traceback.format_exc()}
    connection.sendall(b"".join(string(os.fsencode(str(text))) for fact in facts.items() for text in fact))


def show_logs(sandbox):
    for log in sandbox.logs():
        if lines := log.read_text(errors="replace").splitlines()[-LOG_TAIL_LINES:]:
            print(f"--- {log.parent.name}/{log.name}", *lines, sep="\n", flush=True)


def supervise(secret, verdict, report):
    """Serves the test until the launcher closes its end of `verdict`, by choice or by dying."""
    with Sandbox() as sandbox:
        port = serve(lambda connection: answer(sandbox, secret, connection))
        print(port, sandbox.scratch, file=report, flush=True)
        if verdict.read() != PASSED:
            show_logs(sandbox)


def start_supervisor(secret):
    """CTest ends a test that overruns by killing its whole process tree, so the one that tidies up leaves that tree."""
    verdict_out, verdict_in = os.pipe()
    report_out, report_in = os.pipe()
    if os.fork() == 0:
        try:
            os.setsid()
            if os.fork() == 0:
                os.close(verdict_in)
                report = open(report_in, "w", closefd=False)
                supervise(secret, open(verdict_out, "rb"), report)
        except Exception:
            traceback.print_exc()
        finally:
            os._exit(0)
    os.wait()
    os.close(verdict_out)
    os.close(report_in)
    return open(verdict_in, "wb"), open(report_out)


def die_with_parent():
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def run_once(command, environment):
    """Wine's desktop process inherits the standard streams of the first program to make a window, and stays until the
    last has ended. If they were CTest's pipes, CTest would take the one test to be running all that time. So they are
    files, and what the program prints is passed on as it comes, in case CTest ends it for taking too long."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        program = subprocess.Popen(command, env=environment, stdout=output, stderr=errors, preexec_fn=die_with_parent)
        passed_on = 0
        while True:
            ended = program.poll() is not None
            # The program writes at the file's offset, which it shares with us, so reading must leave it alone.
            while news := os.pread(output.fileno(), OUTPUT_PIECE, passed_on):
                passed_on += len(news)
                sys.stdout.buffer.write(news)
            sys.stdout.flush()
            if ended:
                break
            time.sleep(OUTPUT_PERIOD_SECONDS)
        errors.seek(0)
        complaints = errors.read()
        sys.stderr.buffer.write(complaints)
    return program.returncode, passed_on > 0 or len(complaints) > 0


def run_test(command, environment):
    """Under load, Wine now and then ends a program before any of it has run. A test prints its first line before it
    does anything, so a program that fails in silence never ran, and gets one more try."""
    status, spoke = run_once(command, environment)
    if status != 0 and not spoke:
        print(f"The program ended with status {status} before its first line, and is started again.", flush=True)
        status, spoke = run_once(command, environment)
    return status


def main(command):
    secret = os.urandom(16).hex()
    verdict, report = start_supervisor(secret)
    port, scratch = report.readline().rstrip("\n").split(" ", 1)
    environment = {**os.environ, "KIV_TEST_SCRATCH": scratch, "KIV_TEST_PORT": port, "KIV_TEST_SECRET": secret}
    # Wine's Kerberos reads the environment that the process began with, so a test cannot set these for itself.
    environment |= kerberos.client_environment(Path(scratch))
    with verdict:
        status = run_test(command, environment)
        if status == 0:
            verdict.write(PASSED)
    report.read()  # Ends when the supervisor has tidied up.
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]) if len(sys.argv) > 1 else __doc__)
