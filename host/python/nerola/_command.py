"""The `nerola` program run from Python, for what runs in worker processes
(studies, fits): the interpreter itself is never forked."""

import os
import signal
import subprocess
import sys
import threading

from ._plant import _library_dir, _program


def run_command(command, file, out, workers, progress):
    """Runs ``nerola COMMAND FILE --out OUT``: its exit status and what it
    wrote on standard error (shown as it comes with ``progress``). Ctrl-C
    reaches the program too (it stops and keeps what it finished); a
    KeyboardInterrupt that reaches only this interpreter is passed on."""
    args = [os.fspath(_program()), command, os.fspath(file), "--out", os.fspath(out),
            "--lib-dir", os.fspath(_library_dir())]
    if workers:
        args += ["--workers", str(int(workers))]
    if not progress:
        args.append("--quiet")
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                               stdout=None if progress else subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    chunks = []

    def read_messages():
        for chunk in iter(lambda: process.stderr.read1(4096), b""):
            chunks.append(chunk)
            if progress:
                sys.stderr.write(chunk.decode("utf-8", "replace"))
                sys.stderr.flush()

    reader = threading.Thread(target=read_messages, daemon=True)
    reader.start()
    try:
        status = process.wait()
    except KeyboardInterrupt:
        process.send_signal(signal.SIGINT)
        process.wait()
        reader.join()
        raise
    reader.join()
    process.stderr.close()
    return status, b"".join(chunks).decode("utf-8", "replace")
