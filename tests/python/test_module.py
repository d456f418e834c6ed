"""qtx2matrix against qtx2matrix-cli: the same numbers, the same files, the same failures."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import qtx2matrix
from scans import CLI, EXAMPLES, run_cli, scan_bytes, write_scan

MODES = {
    "none": ([], {}),
    "constant": (["-c", "0.0473"], {"constant": "0.0473"}),
    "background": (["-b", "{background}"], {"background": "{background}"}),
    "normalise": (["-n"], {"normalise": True}),
    "background, normalise": (["-b", "{background}", "-n"],
                              {"background": "{background}", "normalise": True}),
    "compensated to the scan's mean, normalised": (
        ["--temperature-coefficient", "-0.5", "-n"],
        {"temperature_coefficient": -0.5, "normalise": True}),
    "background, magnet, reference": (
        ["-b", "{background}", "--magnet", "ferrite", "--reference-temperature", "290"],
        {"background": "{background}", "magnet": "ferrite", "reference_temperature": 290}),
}


def same_doubles(a, b):
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.fixture(params=["example", "generated 37 x 23", "generated 40 x 1"])
def scan_pair(request, tmp_path):
    """A scan and its background in a folder of the test's own."""
    if request.param == "example":
        return (shutil.copy(os.path.join(EXAMPLES, "Field1.QTX"), tmp_path),
                shutil.copy(os.path.join(EXAMPLES, "B_Field1.QTX"), tmp_path))
    x_count, y_count = (int(n) for n in request.param.split()[1::2])
    return (write_scan(tmp_path / "Scan.QTX", scan_bytes(x_count, y_count, seed=3)),
            write_scan(tmp_path / "B_Scan.QTX", scan_bytes(x_count, y_count, 3, True)))


def filled(options, background):
    return [o.replace("{background}", background) for o in options[0]], {
        k: (v.replace("{background}", background) if isinstance(v, str) else v)
        for k, v in options[1].items()}


@pytest.mark.parametrize("mode", MODES)
def test_read_and_parse_equal_the_cli_matrices_and_axes(scan_pair, mode):
    source, background = scan_pair
    arguments, options = filled(MODES[mode], background)
    status, lines = run_cli(*arguments, "--axes", source)
    assert status == 0, lines
    field_matrix, temperature_matrix = qtx2matrix.default_matrix_paths(source)
    field = np.loadtxt(field_matrix, delimiter=",", ndmin=2)
    temperature = np.loadtxt(temperature_matrix, delimiter=",", ndmin=2)
    with open(field_matrix + ".json") as file:
        axes = json.load(file)

    with open(source, "rb") as file:
        data = file.read()
    in_memory = dict(options)
    if "background" in options:
        with open(background, "rb") as file:
            in_memory["background"] = file.read()
    folder = os.path.dirname(source)
    files_before = sorted(os.listdir(folder))
    scans = (qtx2matrix.read(source, **options), qtx2matrix.parse(data, **in_memory))
    assert sorted(os.listdir(folder)) == files_before  # no file written beside the scan
    for scan in scans:
        assert same_doubles(scan.field, field)
        assert same_doubles(scan.temperature, temperature)
        assert same_doubles(scan.x, np.array(axes["x"], dtype=np.float64))
        assert same_doubles(scan.y, np.array(axes["y"], dtype=np.float64))
        assert (scan.field_units, scan.scan_step, scan.x_start, scan.y_start) == (
            axes["field_units"], axes["scan_step"], axes["x_start"], axes["y_start"])
        assert scan.corrections["background"] == axes["corrections"]["background"]
        assert scan.corrections["normalise"] == axes["corrections"]["normalise_to_highest_field"]
        assert len(scan.header) == 26 and scan.header[0] == "QTX" and scan.header[13] == "mT"
        assert scan.image() is not None and same_doubles(np.ascontiguousarray(scan.image().T),
                                                         field)
        assert scan.empty_field_points == scan.text_field_points == 0


def test_points_without_a_number_are_nan_counted_as_in_the_cli_npy(tmp_path):
    source = write_scan(tmp_path / "Holes.QTX",
                        scan_bytes(9, 7, seed=5, empty={0, 10, 62}, text={3, 40}))
    status, lines = run_cli("--npy", source)
    assert status == 0, lines
    field_matrix, temperature_matrix = qtx2matrix.default_matrix_paths(source)
    scan = qtx2matrix.read(source)
    assert same_doubles(scan.field, np.load(field_matrix + ".npy"))
    assert same_doubles(scan.temperature, np.load(temperature_matrix + ".npy"))
    assert np.isnan(scan.field).sum() == 5
    assert (scan.empty_field_points, scan.text_field_points) == (3, 2)
    assert (scan.empty_temperature_points, scan.text_temperature_points) == (0, 0)


CONVERSIONS = {
    "default matrices": ([], {}),
    "named matrices": (["-f", "{dir}/out/f.qtf", "-t", "{dir}/out/t.qtt"],
                       {"field_matrix": "{dir}/out/f.qtf", "temperature_matrix": "{dir}/out/t.qtt"}),
    "normalised, npy and axes": (["-n", "--npy", "--axes"],
                                 {"normalise": True, "npy": True, "axes": True}),
    "background, one thread": (["-b", "{background}", "--threads", "1"],
                               {"background": "{background}", "threads": 1}),
    "constant as a number": (["-c", "0.5"], {"constant": 0.5}),
    "maps in every format, compensated": (
        ["--format", "gsf,nc,tif,mat", "--magnet", "ndfeb", "-n"],
        {"formats": ["gsf", "nc", "tif", "mat"], "magnet": "ndfeb", "normalise": True}),
    "maps named as one text, twice": (["--format", "mat,gsf,mat"], {"formats": "mat,gsf,mat"}),
}


@pytest.mark.parametrize("case", CONVERSIONS)
def test_convert_writes_the_bytes_the_cli_writes(scan_pair, case, tmp_path):
    source, background = scan_pair
    (tmp_path / "out").mkdir(exist_ok=True)
    arguments, options = CONVERSIONS[case]
    arguments = [a.replace("{dir}", str(tmp_path)).replace("{background}", background)
                 for a in arguments]
    options = {k: (v.replace("{dir}", str(tmp_path)).replace("{background}", background)
                   if isinstance(v, str) else v) for k, v in options.items()}
    before = set(os.listdir(os.path.dirname(source))) | set(os.listdir(tmp_path / "out"))
    status, lines = run_cli(*arguments, source)
    assert status == 0, lines
    made = {}
    for folder in (os.path.dirname(source), tmp_path / "out"):
        for name in os.listdir(folder):
            if name not in before:
                path = os.path.join(folder, name)
                with open(path, "rb") as file:
                    made[path] = file.read()
                os.remove(path)
    conversion = qtx2matrix.convert(source, **options)
    assert sorted(conversion.written) == sorted(made)
    for path, expected in made.items():
        with open(path, "rb") as file:
            assert file.read() == expected, path


def truncated(data):
    return data[: len(data) * 2 // 3]


def not_a_scan(data):
    return data.replace(b'"QTX"', b'"QTY"', 1)


def version_2(data):
    return data.replace(b'"QTX",1,', b'"QTX",2,', 1)


FAILURES = [
    # (what is done to the scan, to its background, the type, the message, in the cause)
    (not_a_scan, None, qtx2matrix.CheckFailed,
     "The source file is not a Magnetic Field file!", None),
    (version_2, None, qtx2matrix.CheckFailed,
     "This file's version is higher than 1.0.0. I can't handle it!", None),
    (truncated, None, qtx2matrix.RunFailed, "Sorry, ERROR occured!", "the file ends too early"),
    (None, "other grid", qtx2matrix.CheckFailed, "Background file has different X-length!", None),
    (None, "missing", qtx2matrix.RunFailed, "Sorry, ERROR occured!", "cannot open"),
]


@pytest.mark.parametrize("change, background_change, kind, message, cause", FAILURES)
def test_each_failure_raises_its_type_with_the_cli_message_and_cause(
        tmp_path, change, background_change, kind, message, cause):
    data = scan_bytes(12, 9, seed=7)
    source = write_scan(tmp_path / "Scan.QTX", change(data) if change else data)
    background_data = scan_bytes(13 if background_change == "other grid" else 12, 9, 7, True)
    background = str(tmp_path / "B_Scan.QTX")
    if background_change != "missing":
        write_scan(background, background_data)
    options = {"background": background} if background_change else {}
    status, lines = run_cli(*(["-b", background] if background_change else []), source)
    assert status == 1
    assert f"warning: {message}" in lines
    cli_causes = [line.removeprefix("qtx2matrix-cli: ") for line in lines
                  if line.startswith("qtx2matrix-cli: ")]

    for run in (lambda: qtx2matrix.read(source, **options),
                lambda: qtx2matrix.convert(source, **options)):
        with pytest.raises(kind) as raised:
            run()
        assert raised.value.message == message
        assert raised.value.causes == cli_causes
        if cause is None:
            assert raised.value.cause is None
        else:
            assert cause in raised.value.cause and raised.value.cause in str(raised.value)

    if background_change != "missing":
        in_memory = {"background": background_data} if background_change else {}
        with pytest.raises(kind) as raised:
            qtx2matrix.parse(change(data) if change else data, **in_memory)
        assert raised.value.message == message
        assert [c.replace("<data>", source) for c in raised.value.causes] == cli_causes


def padded(data):
    # Whitespace after the footer is read past: a length that any item size divides.
    return data + b" " * (-len(data) % 8)


def with_gaps(data, size):
    """`data` with as many bytes after each item of `size` bytes, which a step of two skips."""
    return b"".join(data[at:at + size] + b"#" * size for at in range(0, len(data), size))


# Buffers whose bytes in C order, as bytes(memoryview(buffer)) gives them, are the scan's.
BUFFERS = {
    "every second byte of a view": lambda data: memoryview(with_gaps(data, 1))[::2],
    "a reversed view of the reversed bytes": lambda data: memoryview(data[::-1])[::-1],
    "an int32 array": lambda data: np.frombuffer(data, dtype=np.int32),
    "every second item of an int32 array":
        lambda data: np.frombuffer(with_gaps(data, 4), dtype=np.int32)[::2],
    "a 2-D array in Fortran order":
        lambda data: np.asfortranarray(np.frombuffer(data, dtype=np.uint8).reshape(8, -1)),
}


@pytest.mark.parametrize("which", ["data", "background"])
@pytest.mark.parametrize("buffer", BUFFERS)
def test_parse_takes_the_bytes_of_a_buffer_in_c_order(buffer, which):
    given = {"data": padded(scan_bytes(5, 4, seed=3)),
             "background": padded(scan_bytes(5, 4, 3, True))}
    expected = qtx2matrix.parse(**given)
    given[which] = BUFFERS[buffer](given[which])
    scan = qtx2matrix.parse(**given)
    assert same_doubles(scan.field, expected.field)
    assert same_doubles(scan.temperature, expected.temperature)
    assert scan.header == expected.header


@pytest.mark.parametrize("written, units", [
    (b"\xb5T", "\u00b5T"),              # Latin-1, as older Windows programs write it
    ("\u00b5T".encode(), "\u00b5T"),    # UTF-8
])
def test_field_units_read_as_the_cli_axes_file_names_them(tmp_path, written, units):
    data = scan_bytes(4, 3).replace(b'"mT"', b'"' + written + b'"', 1)
    source = write_scan(tmp_path / "Scan.QTX", data)
    status, lines = run_cli("--axes", source)
    assert status == 0, lines
    with open(qtx2matrix.default_matrix_paths(source)[0] + ".json", encoding="utf-8") as file:
        assert json.load(file)["field_units"] == units
    for scan in (qtx2matrix.read(source), qtx2matrix.parse(data)):
        assert scan.field_units == scan.header[13] == units


def test_a_cause_quoting_latin1_bytes_reads_them_as_latin1_beside_the_path(tmp_path):
    (tmp_path / "Pr\u00fcfung").mkdir()
    data = scan_bytes(4, 3).replace(b"0.5,-2,-1,0,", b"0.5,\xb5,-1,0,", 1)
    source = write_scan(tmp_path / "Pr\u00fcfung" / "Scan.QTX", data)
    for run, name in ((lambda: qtx2matrix.read(source), source),
                      (lambda: qtx2matrix.parse(data), "<data>")):
        with pytest.raises(qtx2matrix.RunFailed) as raised:
            run()
        assert raised.value.cause.startswith(name + ": ")
        assert raised.value.cause.endswith('"\u00b5"')


# Calls that take a path holding a NUL, in the folder `d` of Scan.QTX and keep.txt: the
# system would take the path as far as the NUL, and read the scan or overwrite keep.txt.
NUL_PATHS = {
    "read": lambda d: qtx2matrix.read(f"{d}/Scan.QTX\0x"),
    "read, as bytes": lambda d: qtx2matrix.read(os.fsencode(f"{d}/Scan.QTX\0x")),
    "read, background": lambda d: qtx2matrix.read(f"{d}/Scan.QTX",
                                                  background=f"{d}/Scan.QTX\0x"),
    "convert, source": lambda d: qtx2matrix.convert(f"{d}/Scan.QTX\0x"),
    "convert, field matrix": lambda d: qtx2matrix.convert(f"{d}/Scan.QTX",
                                                          field_matrix=f"{d}/keep.txt\0.QTF"),
    "convert, temperature matrix": lambda d: qtx2matrix.convert(
        f"{d}/Scan.QTX", temperature_matrix=f"{d}/keep.txt\0.QTT"),
    "convert, background": lambda d: qtx2matrix.convert(f"{d}/Scan.QTX",
                                                        background=f"{d}/Scan.QTX\0x"),
    "report": lambda d: qtx2matrix.report(f"{d}/Scan.QTX\0x"),
    "report, background": lambda d: qtx2matrix.report(f"{d}/Scan.QTX",
                                                      background=f"{d}/Scan.QTX\0x"),
    "default_matrix_paths": lambda d: qtx2matrix.default_matrix_paths(f"{d}/Scan.QTX\0x"),
    # The extension refuses them as well, for a caller that reaches it without the package.
    "_core.read": lambda d: qtx2matrix._core.read(f"{d}/Scan.QTX\0x", None, None, False, None,
                                                  None, 0, None),
    "_core.convert, field matrix": lambda d: qtx2matrix._core.convert(
        f"{d}/Scan.QTX", f"{d}/keep.txt\0.QTF", None, None, None, False, None, None, 0, False,
        False, [], None),
    "_core.report, background": lambda d: qtx2matrix._core.report(
        f"{d}/Scan.QTX", f"{d}/Scan.QTX\0x", None, False, None, None, [], [], [], 0, None),
    "_core.default_matrix_paths":
        lambda d: qtx2matrix._core.default_matrix_paths(f"{d}/Scan.QTX\0x"),
}


@pytest.mark.parametrize("call", NUL_PATHS)
def test_a_path_holding_a_nul_is_refused_as_open_refuses_it(tmp_path, call):
    write_scan(tmp_path / "Scan.QTX", scan_bytes(3, 3))
    write_scan(tmp_path / "keep.txt", b"kept")
    with pytest.raises(ValueError, match="embedded null byte"):
        NUL_PATHS[call](tmp_path)
    assert sorted(os.listdir(tmp_path)) == ["Scan.QTX", "keep.txt"]
    assert (tmp_path / "keep.txt").read_bytes() == b"kept"


def test_options_that_cannot_go_together_are_a_usage_error(tmp_path):
    source = write_scan(tmp_path / "Scan.QTX", scan_bytes(3, 3))
    for options in ({"constant": "1", "background": source}, {"threads": -1},
                    {"constant": True}, {"magnet": "ndfeb", "temperature_coefficient": -0.1},
                    {"reference_temperature": 290}, {"magnet": "alnico"},
                    {"temperature_coefficient": float("nan")}):
        for run in (qtx2matrix.read, qtx2matrix.report, qtx2matrix.convert):
            with pytest.raises(qtx2matrix.UsageError):
                run(source, **options)
    for options in ({"regions": ["oval:0,0,1"]}, {"regions": ["a=circle:0,0,1"] * 2},
                    {"regions": ["a=circle:0,0,1"], "tolerances": ["b:100"]},
                    {"tolerances": ["a:median:100"], "regions": ["a=circle:0,0,1"]}):
        with pytest.raises(qtx2matrix.UsageError):
            qtx2matrix.report(source, **options)
    with pytest.raises(qtx2matrix.UsageError, match="unknown format 'png'"):
        qtx2matrix.convert(source, formats=["gsf", "png"])
    assert sorted(os.listdir(tmp_path)) == ["Scan.QTX"]


def test_an_unwritable_matrix_names_its_path(tmp_path):
    source = write_scan(tmp_path / "Scan.QTX", scan_bytes(3, 3))
    field_matrix = str(tmp_path / "no such folder" / "Scan.QTF")
    with pytest.raises(qtx2matrix.RunFailed) as raised:
        qtx2matrix.convert(source, field_matrix)
    assert raised.value.cause.startswith(field_matrix + ": ")


@pytest.fixture(scope="module")
def big_scan(tmp_path_factory):
    """A scan that takes a while to convert on one thread."""
    folder = tmp_path_factory.mktemp("big")
    return write_scan(folder / "Big.QTX", scan_bytes(1500, 1500, seed=11))


def test_a_conversion_lets_other_python_threads_run(big_scan, tmp_path):
    # With a switch interval this long the interpreter never takes the GIL from a thread
    # that holds it: this thread runs Python code before the conversion has returned only if
    # the conversion has let the GIL go. Asked at the first progress report, which comes
    # well before the end of a scan of this size, however fast the conversion is.
    started = threading.Event()
    converted = threading.Event()

    def progress(pass_, passes, done, total):
        started.set()

    def convert():
        qtx2matrix.convert(big_scan, str(tmp_path / "f.QTF"), str(tmp_path / "t.QTT"),
                           threads=1, progress=progress)
        converted.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        converting = threading.Thread(target=convert)
        converting.start()
        started.wait()
        ran_while_converting = not converted.is_set()
        converting.join()
    finally:
        sys.setswitchinterval(interval)
    assert converted.is_set() and ran_while_converting


def test_keyboard_interrupt_cancels_the_run_and_is_raised(big_scan, tmp_path):
    field_matrix = tmp_path / "f.QTF"

    def interrupt_once_written():
        while not field_matrix.exists() or field_matrix.stat().st_size == 0:
            threading.Event().wait(0.005)
        os.kill(os.getpid(), signal.SIGINT)

    interrupter = threading.Thread(target=interrupt_once_written)
    interrupter.start()
    with pytest.raises(KeyboardInterrupt):
        qtx2matrix.convert(big_scan, str(field_matrix), str(tmp_path / "t.QTT"), threads=1)
    interrupter.join()
    # The matrix keeps what had been written, as after Ctrl-C on the command line.
    written = field_matrix.stat().st_size
    assert 0 < written
    qtx2matrix.convert(big_scan, str(tmp_path / "whole.QTF"), str(tmp_path / "whole.QTT"))
    assert written < (tmp_path / "whole.QTF").stat().st_size


def test_a_progress_callback_that_says_stop_cancels(big_scan, tmp_path):
    calls = []

    def stop(pass_, passes, done, total):
        calls.append((pass_, passes, done, total))
        return False

    with pytest.raises(qtx2matrix.Cancelled) as raised:
        qtx2matrix.read(big_scan, threads=1, progress=stop)
    assert raised.value.messages[-1] == ("warning", "The transformation has been cancelled!")
    assert len(calls) == 1 and 0 < calls[0][2] < calls[0][3] == os.path.getsize(big_scan)

    def fail(*progress):
        raise LookupError("from the callback")

    with pytest.raises(LookupError):
        qtx2matrix.read(big_scan, threads=1, progress=fail)


def test_help_shows_the_docstrings():
    assert "bit for bit" in qtx2matrix.read.__doc__
    assert "byte for byte" in qtx2matrix.convert.__doc__
    assert os.path.exists(os.path.join(os.path.dirname(qtx2matrix.__file__), "_core.pyi"))


def test_netcdf_maps_converted_on_many_threads_at_once(tmp_path):
    # libnetcdf and HDF5 are not thread-safe: twelve threads convert at once, twenty times,
    # each into its own NetCDF file, all of which read back as their own matrices.
    sources = [write_scan(tmp_path / f"S{index}.QTX", scan_bytes(9 + index, 7, seed=index))
               for index in range(12)]
    failures = []

    def convert(source):
        try:
            for _ in range(20):
                qtx2matrix.convert(source, formats="nc", threads=1)
        except Exception as error:  # reported below, with the thread's scan
            failures.append((source, error))

    threads = [threading.Thread(target=convert, args=(source,)) for source in sources]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    import xarray
    for source in sources:
        with xarray.open_dataset(source[:-4] + ".nc") as dataset:
            assert same_doubles(dataset["field"].values.T, qtx2matrix.read(source).field)
    assert not [name for name in os.listdir(tmp_path) if ".part" in name]


def test_a_netcdf_map_that_fails_holds_no_file_open(tmp_path):
    source = write_scan(tmp_path / "Scan.QTX", scan_bytes(12, 9, seed=3))
    # A limit on a file's size that the matrices keep and the NetCDF file's header does not.
    import resource
    ignored = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (16384, hard))
    try:
        for _ in range(3):
            with pytest.raises(qtx2matrix.RunFailed) as raised:
                qtx2matrix.convert(source, formats="nc")
            assert "Scan.nc: cannot write: " in raised.value.cause
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        signal.signal(signal.SIGXFSZ, ignored)
    held = [os.readlink(f"/proc/self/fd/{descriptor}") for descriptor in os.listdir("/proc/self/fd")
            if os.path.exists(f"/proc/self/fd/{descriptor}")]
    assert not [target for target in held if "Scan.nc" in target], held
    assert sorted(os.listdir(tmp_path)) == ["Scan.QTF", "Scan.QTT", "Scan.QTX"]


@pytest.mark.parametrize("options", [{}, {"normalise": True, "constant": "0.5"}],
                         ids=["plain", "normalised with a constant"])
def test_to_xarray_is_the_netcdf_map_of_the_same_conversion(tmp_path, options):
    import xarray

    source = write_scan(tmp_path / "Scan.QTX", scan_bytes(11, 8, seed=5))
    scan = qtx2matrix.read(source, **options)
    dataset = scan.to_xarray()
    assert same_doubles(dataset["field"].values.T, scan.field)
    assert same_doubles(dataset["temperature"].values.T, scan.temperature)
    # The file the command line writes with the same options opens as the same dataset.
    qtx2matrix.convert(source, formats="nc", **options)
    with xarray.open_dataset(tmp_path / "Scan.nc") as written:
        for name in ("field", "temperature"):
            assert dataset[name].dims == written[name].dims == ("y", "x")
            assert same_doubles(dataset[name].values, written[name].values)
            assert dataset[name].attrs["units"] == written[name].attrs["units"]
        for axis in ("x", "y"):
            assert np.array_equal(dataset[axis].values, written[axis].values)
            assert dataset[axis].attrs["units"] == written[axis].attrs["units"] == "mm"
        for key in ("background", "normalise_to_highest_field", "field_units", "scan_step",
                    "x_start", "y_start"):
            assert dataset.attrs[key] == written.attrs[key], key


def test_the_version_is_the_programs():
    printed = subprocess.run([CLI, "--version"], capture_output=True, text=True, check=True)
    assert printed.stdout == f"qtx2matrix-cli {qtx2matrix.__version__}\n"
    assert qtx2matrix.__version__[0].isdigit()
