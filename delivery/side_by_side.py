# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Steps of the release run side by side, each in a thread of its own, as many at once as this
process may use cores (six at most): the builds are each nearly serial, and each builds in a
folder of its own. What they finish is said in the order they were given, and a failure of one,
or a stop, ends every command that any of them runs before it is raised."""

import concurrent.futures
import os
import threading

from .processes import LIVE_GROUPS, Ended


# Past six at once, the threads' turns at the interpreter, as they read their link maps, cost more
# processor time than the overlap saves wall time: on 15 busy cores a release took 35 s four at a
# time, 36 s six at a time and 34 s fifteen at a time, this last with twice its own processor time.
MOST_AT_ONCE = 6


def workers():
    """How many steps run at once: one for each core this process may run on (taskset's say, not
    the machine's count), MOST_AT_ONCE at most."""
    return min(len(os.sched_getaffinity(0)), MOST_AT_ONCE)


def run_side_by_side(steps, finished=None, at_once=None):
    """[what each of STEPS (callables, of no arguments) returns], in their order, each called in a
    pool of AT_ONCE threads (workers()); FINISHED, where given, is called in this thread with each
    answer in that order as soon as it and those before it are done. The first step to fail, or a
    stop raised in this thread while they run (as release_guards' signal handler raises it), ends
    every command that LIVE_GROUPS holds and every step not yet begun; once every step has
    stopped, that failure or stop is raised."""
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=at_once or workers())
    failed = []  # the steps that failed, first first
    halted = threading.Event()  # set at the first failure, or the stop: no step begins after it

    def done(future):
        if not future.cancelled() and future.exception() is not None:
            halted.set()
            failed.append(future)

    def begun(step):
        if halted.is_set():
            raise Ended("not begun, as the steps are being stopped")
        return step()

    futures = []
    answers = []
    try:
        for step in steps:
            futures.append(pool.submit(begun, step))
            futures[-1].add_done_callback(done)
        while True:
            if failed:
                raise failed[0].exception()
            while len(answers) < len(futures) and futures[len(answers)].done():
                answers.append(futures[len(answers)].result())
                if finished:
                    finished(answers[-1])
            if len(answers) == len(futures):
                break
            concurrent.futures.wait([future for future in futures if not future.done()],
                                    return_when=concurrent.futures.FIRST_COMPLETED)
    except BaseException:
        halted.set()
        for future in futures:
            future.cancel()
        LIVE_GROUPS.end_all()
        stop_waiting(pool)
        LIVE_GROUPS.resume()
        raise
    pool.shutdown()
    return answers


def stop_waiting(pool):
    """Waits until every step of POOL has stopped, whatever signal arrives meanwhile: the stop or
    failure that ended them is the one to be raised, once nothing runs in the workspace."""
    while True:
        try:
            pool.shutdown(wait=True, cancel_futures=True)
            return
        except BaseException:  # pylint: disable=broad-except
            continue
