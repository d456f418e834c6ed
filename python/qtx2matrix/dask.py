"""Many scans on a Dask cluster: each scan one task, on whichever worker is free.

    >>> from distributed import Client
    >>> from qtx2matrix.dask import convert_archive
    >>> client = Client("tcp://scheduler:8786")           # or none: a LocalCluster
    >>> outcomes = convert_archive(sorted(glob.glob("/data/scans/*.QTX")), client,
    ...                            background="/data/scans/B_Field1.QTX")
    >>> outcomes[outcomes.outcome != "completed"]

A task is a plain function of a path (qtx2matrix.convert or qtx2matrix.read), so that a
task whose worker dies is run again on another one by the scheduler: a scan's matrices are
written afresh by each run, and come out the same.
"""

from __future__ import annotations

import os
from typing import Iterable, List, Optional, Sequence

import qtx2matrix

__all__ = ["convert_archive", "read_archive", "stack_archive", "convert_one"]

# One thread a scan unless told otherwise: the cluster's workers already take the cores
# side by side, as qtx2matrix-cli -j 0 gives each scan its share of them.
_THREADS_OF_A_TASK = 1


def convert_one(path: str, **options) -> dict:
    """Converts one scan and says how it went, raising nothing: the record of its outcome.

    outcome: "completed", "corrupted" (a failed check or an unexpected failure; ``error``
    names its kind, CheckFailed or RunFailed), "cancelled", or "exception" (anything else:
    ``error`` is its type and ``message`` its text); message and cause as the exception's;
    written: the files written by a completed run; worker: the process that converted it.
    """
    options.setdefault("threads", _THREADS_OF_A_TASK)
    record = {"path": path, "outcome": "completed", "message": None, "cause": None,
              "error": None, "written": [], "worker": f"{os.uname().nodename}:{os.getpid()}"}
    try:
        record["written"] = qtx2matrix.convert(path, **options).written
        record["message"] = qtx2matrix._core.COMPLETED_MESSAGE
    except qtx2matrix.Cancelled as cancelled:
        record.update(outcome="cancelled", error="Cancelled", message=cancelled.message)
    except qtx2matrix.Error as failed:
        record.update(outcome="corrupted", error=type(failed).__name__, message=failed.message,
                      cause=failed.cause)
    except Exception as unexpected:  # noqa: BLE001 - the outcome of the task is its record
        record.update(outcome="exception", error=type(unexpected).__name__,
                      message=str(unexpected))
    return record


def _table(records: List[dict]):
    try:
        import pandas
    except ImportError:
        return records
    return pandas.DataFrame.from_records(
        records, columns=["path", "outcome", "message", "cause", "error", "written", "worker"])


def convert_archive(paths: Iterable[os.PathLike], client=None, **options):
    """Converts every scan of ``paths`` on the cluster of ``client`` (a distributed.Client;
    none: a LocalCluster of worker processes on this machine, closed at the end), one task
    a scan, each to its default matrices beside it, with the options of
    qtx2matrix.convert (background, constant, normalise, threads: 1 unless given, npy,
    axes).

    Returns the outcomes in the order of ``paths``: a pandas DataFrame when pandas is
    there, else a list of records (see convert_one). A scan whose worker dies is converted
    again elsewhere; a task lost for good (every worker that tried it died) has the
    outcome "exception". A path that holds a NUL raises qtx2matrix.UsageError (a
    ValueError) at once, as open() refuses it.
    """
    # A path that holds a NUL is no scan's: refused before any task is made.
    paths = [qtx2matrix._path(path, "path") for path in paths]
    if client is None:
        from distributed import Client, LocalCluster
        with LocalCluster(processes=True) as cluster, Client(cluster) as own:
            return convert_archive(paths, own, **options)
    futures = client.map(convert_one, paths, pure=False, **options)
    records = []
    for path, future in zip(paths, futures):
        try:
            records.append(future.result())
        except Exception as lost:  # noqa: BLE001 - a task the cluster gave up on
            records.append({"path": path, "outcome": "exception", "message": str(lost),
                            "cause": None, "error": type(lost).__name__, "written": [],
                            "worker": None})
    return _table(records)


def read_archive(paths: Iterable[os.PathLike], **options) -> list:
    """One dask.delayed qtx2matrix.read a scan of ``paths``, with the options of read
    (threads: 1 unless given), to compute on whichever scheduler is current::

        scans = dask.compute(*read_archive(paths, normalise=True))

    A scan that fails raises its qtx2matrix.Error where it is computed; a path that holds
    a NUL raises qtx2matrix.UsageError (a ValueError) at once."""
    import dask
    options.setdefault("threads", _THREADS_OF_A_TASK)
    read = dask.delayed(qtx2matrix.read, pure=True)
    return [read(qtx2matrix._path(path, "path"), **options) for path in paths]


def stack_archive(paths: Sequence[os.PathLike], shape, which: str = "field", **options):
    """The field (or temperature) maps of scans of one grid, ``shape`` = (X points, Y
    points), as one dask array of shape (scans, X points, Y points), a chunk a scan."""
    import dask.array
    import numpy
    if which not in ("field", "temperature"):
        raise qtx2matrix.UsageError(f"which is 'field' or 'temperature', not {which!r}")
    maps = [getattr(scan, which) for scan in read_archive(paths, **options)]
    return dask.array.stack([dask.array.from_delayed(m, shape=tuple(shape), dtype=numpy.float64)
                             for m in maps])
