"""An archive converted on a real Dask cluster of two worker processes, against the command
line converting the same scans, with one worker killed halfway."""

import os
import re
import signal
import threading

import pytest

distributed = pytest.importorskip("distributed")

from qtx2matrix.dask import convert_archive, read_archive, stack_archive  # noqa: E402
from scans import run_cli, scan_bytes, write_scan  # noqa: E402

SCANS = 200


def archive_scan(number):
    """Mostly good scans of a few sizes; every 9th cut short, every 13th not a scan."""
    data = scan_bytes(40 + number % 5, 30 + number % 7, seed=number)
    if number % 9 == 4:
        return data[: len(data) // 2], "RunFailed"
    if number % 13 == 6:
        return data.replace(b'"QTX"', b'"QTZ"', 1), "CheckFailed"
    return data, None


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(processes=True, n_workers=2, threads_per_worker=1,
                                  dashboard_address=None) as local, \
            distributed.Client(local) as client:
        yield client


def cli_outcomes(lines):
    """Each scan's outcome and cause from the command line's lines, by the scan's path."""
    outcomes = {}
    for line in lines:
        found = re.match(r"(.+\.QTX): (warning|info|qtx2matrix-cli): (.*)", line)
        if found:
            path, kind, text = found.groups()
            entry = outcomes.setdefault(path, {"messages": [], "causes": []})
            entry["causes" if kind == "qtx2matrix-cli" else "messages"].append(text)
    return outcomes


def test_an_archive_on_two_workers_gives_the_cli_files_though_a_worker_dies(tmp_path, cluster):
    reference, converted = tmp_path / "cli", tmp_path / "dask"
    reference.mkdir()
    converted.mkdir()
    kinds = []
    for number in range(SCANS):
        data, kind = archive_scan(number)
        kinds.append(kind)
        write_scan(reference / f"S{number:03}.QTX", data)
        write_scan(converted / f"S{number:03}.QTX", data)
    names = [f"S{number:03}.QTX" for number in range(SCANS)]
    status, lines = run_cli("-j", "0", "--threads", "1", *(reference / name for name in names))
    assert status == 1
    expected = cli_outcomes(lines)

    worker_pids = list(cluster.run(os.getpid).values())
    killed_at = []

    def kill_a_worker_halfway():
        while len(list(converted.glob("*.QTF"))) < SCANS // 4:
            threading.Event().wait(0.002)
        killed_at.append(len(list(converted.glob("*.QTT"))))
        os.kill(worker_pids[0], signal.SIGKILL)

    killer = threading.Thread(target=kill_a_worker_halfway)
    killer.start()
    outcomes = convert_archive([str(converted / name) for name in names], cluster)
    killer.join()
    assert killed_at[0] < SCANS

    assert list(outcomes.path) == [str(converted / name) for name in names]
    for name, kind, (_, outcome) in zip(names, kinds, outcomes.iterrows()):
        cli = expected[str(reference / name)]
        assert outcome.outcome == ("completed" if kind is None else "corrupted"), name
        assert outcome.error == kind
        assert outcome.message == (cli["messages"][0] if kind else cli["messages"][-1])
        cause = cli["causes"][0] if cli["causes"] else None
        assert outcome.cause == (None if cause is None
                                 else str(converted / name) + ": " + cause), name
        for extension in (".QTF", ".QTT"):
            with open(reference / name.replace(".QTX", extension), "rb") as cli_file, \
                    open(converted / name.replace(".QTX", extension), "rb") as dask_file:
                assert dask_file.read() == cli_file.read(), name + extension
    assert len(set(outcomes.worker)) >= 2


def test_read_archive_gives_each_scan_and_stack_archive_one_array(tmp_path, cluster):
    paths = [write_scan(tmp_path / f"R{n}.QTX", scan_bytes(6, 4, seed=n)) for n in range(3)]
    import dask
    import qtx2matrix
    scans = dask.compute(*read_archive(paths, normalise=True))
    for path, scan in zip(paths, scans):
        assert (scan.field == qtx2matrix.read(path, normalise=True).field).all()
    # A scan that fails raises its own exception, whole, from the worker.
    with open(paths[1], "r+b") as scan:
        scan.write(b'"QTY"')
    with pytest.raises(qtx2matrix.CheckFailed) as raised:
        read_archive(paths[1:2])[0].compute()
    assert raised.value.message == "The source file is not a Magnetic Field file!"
    assert raised.value.source == paths[1]
    paths[1] = write_scan(tmp_path / "R1.QTX", scan_bytes(6, 4, seed=1))
    stacked = stack_archive(paths, (6, 4), "temperature").compute()
    assert stacked.shape == (3, 6, 4)
    assert (stacked[2] == scans[2].temperature).all()


@pytest.mark.parametrize("helper", ["convert_archive", "read_archive"])
def test_a_path_holding_a_nul_is_refused_before_any_task(tmp_path, cluster, helper):
    scan = write_scan(tmp_path / "Scan.QTX", scan_bytes(3, 3))
    paths = [scan, scan + "\0x"]
    with pytest.raises(ValueError, match="embedded null byte"):
        if helper == "convert_archive":
            convert_archive(paths, cluster)
        else:
            read_archive(paths)
    assert os.listdir(tmp_path) == ["Scan.QTX"]
