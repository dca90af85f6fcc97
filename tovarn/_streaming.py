"""TovTemplate.stream(): the parts of process_to() as a generator.

The template runs on a helper thread, in a copy of the caller's context
variables (so request-bound values of web frameworks stay visible), and
hands each part over through a small queue: the caller holds at most a few
parts at a time whatever the size of the output. Closing the generator early
stops the run at its next part.
"""
import contextvars
import queue
import threading

_QUEUED_PARTS = 4
_WAIT = 0.05  # seconds between looks at whether the other side gave up


class _Stopped(Exception):
    """Raised into the run when the generator was closed before the end."""


def parts(template, root):
    handover = queue.Queue(maxsize=_QUEUED_PARTS)
    stopped = threading.Event()

    def put(item):
        while not stopped.is_set():
            try:
                handover.put(item, timeout=_WAIT)
                return
            except queue.Full:
                continue
        raise _Stopped()

    class _Writer:
        def write(self, part):
            put(("part", part))

    def run():
        try:
            template.process_to(root, _Writer())
        except _Stopped:
            return
        except BaseException as e:  # handed to the consumer, which raises it
            try:
                put(("error", e))
            except _Stopped:
                pass
            return
        try:
            put(("end", None))
        except _Stopped:
            pass

    context = contextvars.copy_context()
    worker = threading.Thread(target=context.run, args=(run,), name="tovarn-stream", daemon=True)
    worker.start()
    try:
        while True:
            kind, value = handover.get()
            if kind == "part":
                yield value
            elif kind == "end":
                return
            else:
                raise value
    finally:
        stopped.set()
        worker.join()
