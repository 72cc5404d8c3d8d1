"""The commands' queue to the camera thread, without a camera."""

from __future__ import annotations

import threading

import pytest

from ornis64_tango.job_queue import CameraBusyError, JobQueue


def test_a_job_not_taken_in_time_is_withdrawn_and_never_runs():
    ran = []
    jobs = JobQueue(on_error=lambda error: None)
    with pytest.raises(CameraBusyError, match="nothing was changed"):
        jobs.call(lambda: ran.append("job"), "set gain", wait_s=0.01)
    jobs.serve(0)
    assert ran == []


def test_the_caller_gets_the_result_or_the_error_after_the_failure_hook():
    seen = []
    jobs = JobQueue(on_error=seen.append)
    closing = threading.Event()

    def camera_thread_loop():
        while not closing.is_set():
            jobs.serve(None)

    camera_thread = threading.Thread(target=camera_thread_loop)
    camera_thread.start()
    assert jobs.call(lambda: 42, "read", wait_s=30) == 42
    with pytest.raises(ValueError) as raised:
        jobs.call(lambda: int("x"), "parse", wait_s=30)
    assert seen == [raised.value]  # the hook ran before the caller woke
    closing.set()
    jobs.wake()
    camera_thread.join()


def test_posted_jobs_run_in_order_and_wake_ends_a_wait_without_one():
    ran = []
    jobs = JobQueue(on_error=lambda error: None)
    jobs.post(lambda: ran.append(1))
    jobs.post(lambda: ran.append(2))
    jobs.serve(0)
    jobs.wake()
    jobs.serve(None)
    assert ran == [1, 2]
