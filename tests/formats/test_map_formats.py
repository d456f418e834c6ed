"""The map files of --format, opened by the programs and libraries their users open them with:
Gwyddion itself, xarray and netCDF4, tifffile, scipy and Octave. Each reader must put point
(i, j) of the matrix at X start + i x step and Y start + j x step, give the units, and read
every value as the matrix's double (rounded to float32 where the format holds float32)."""

import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import time

import numpy as np
import pytest

CLI = os.environ["QTX_CLI"]
STEP = 0.25
X_START, Y_START = -2.5, 1.25
ROWS, COLUMNS = 5, 4
EMPTY_AT, TEXT_AT = (1, 2), (3, 0)


def scan_text(with_gaps, step=STEP, units=b"mT"):
    """A scan of ROWS x COLUMNS points in mT whose values differ in every digit, as bytes
    (the units may be in any encoding)."""
    header = [
        '"QTX",1,"2026-12-14","10:12:31","Hall probe",0',
        f'{ROWS},{COLUMNS},1,"Gaussmeter 5180",3,"DC",16',
        '"@UNITS@",0.001,"K"',
        f"{step},{X_START},{Y_START},0,{X_START + (ROWS - 1) * step},"
        f"{Y_START + (COLUMNS - 1) * step},0",
        '"XY plane","Operator","START"',
    ]
    records, highest = [], -math.inf
    for i in range(ROWS):
        for j in range(COLUMNS):
            field = f"{-1.234567890123 * (i + 1) + 0.1111111111111 * j:.13g}"
            if with_gaps and (i, j) == EMPTY_AT:
                field = ""
            elif with_gaps and (i, j) == TEXT_AT:
                field = '"n/a"'
            else:
                highest = max(highest, float(field))
            temperature = f"{295 + 0.0123456789 * i + 0.001 * j:.12g}"
            records.append(f"{X_START + i * step},{Y_START + j * step},0,{field},{temperature}")
    footer = f"-2.7,{highest},27.1,296.16,296.58,912,441"
    text = "\r\n".join(header + records + ['"END"', footer]) + "\r\n"
    return text.encode().replace(b"@UNITS@", units)


def read_matrix(path):
    def number(text):
        try:
            return float(text)
        except ValueError:
            return math.nan

    with open(path, encoding="latin-1") as matrix:
        return np.array([[number(v) for v in line.rstrip("\r\n").split(",")] for line in matrix])


# (run, holds an empty and a text value, options, the scan's step, its field units)
RUNS = [
    ("plain", True, [], STEP, b"mT"),
    ("normalised", False, ["-n"], STEP, b"mT"),
    # A negative step: the grid runs down from its start along both axes.
    ("negative", False, [], -STEP, b"mT"),
    # Units as a Windows program writes them, the micro sign in Latin-1.
    ("latin1", False, [], STEP, b"\xb5T"),
]


def grid_scan(rows, columns, step, field, temperature=296):
    """A scan of rows x columns points from (0, 0) by `step`, its field `field(i, j)`."""
    lines = ['"QTX",1,"d","t","probe",0', f'{rows},{columns},1,"m",3,"DC",16', '"mT",0.001,"K"',
             f"{step},0,0,0,{(rows - 1) * step},{(columns - 1) * step},0", '"p","o","START"']
    lines += [f"{i * step},{j * step},0,{field(i, j)!r},{temperature!r}"
              for i in range(rows) for j in range(columns)]
    highest = max(field(i, j) for i in range(rows) for j in range(columns))
    lines += ['"END"', f"0,{highest!r},0,0,0,0,0"]
    return ("\r\n".join(lines) + "\r\n").encode()


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """A run with every format for each row of RUNS: a map without a unit among them."""
    made = {}
    for name, gaps, options, step, units in RUNS:
        folder = tmp_path_factory.mktemp(name)
        scan = folder / "Field1.QTX"
        scan.write_bytes(scan_text(gaps, step, units))
        subprocess.run([CLI, "--no-progress", "--format", "gsf,nc,tif,mat", *options, str(scan)],
                       check=True, capture_output=True)
        made[name] = {
            "folder": folder,
            "field": read_matrix(folder / "Field1.QTF"),
            "temperature": read_matrix(folder / "Field1.QTT"),
            "x": X_START + np.arange(ROWS) * step,
            "y": Y_START + np.arange(COLUMNS) * step,
        }
    return made


# (run, matrix file, matrix, units as the maps give them, as SI base units, scale to them)
MAPS = [
    ("plain", "Field1.QTF", "field", "mT", "T", 1e-3),
    ("plain", "Field1.QTT", "temperature", "K", "K", 1.0),
    ("normalised", "Field1.QTF", "field", "", "", 1.0),
    ("negative", "Field1.QTF", "field", "mT", "T", 1e-3),
    ("latin1", "Field1.QTF", "field", "\u00b5T", "T", 1e-6),
]


def same_values(read, expected):
    """Equal value for value, NaN where the matrix holds no number."""
    read = np.asarray(read, dtype=expected.dtype)
    assert read.shape == expected.shape
    assert np.array_equal(np.isnan(read), np.isnan(expected))
    assert np.array_equal(read[~np.isnan(read)], expected[~np.isnan(expected)]), (read, expected)


def test_the_plain_scans_matrix_holds_the_gaps_the_maps_must_show(runs):
    assert list(runs) == [run[0] for run in RUNS]
    field = runs["plain"]["field"]
    assert field.shape == (ROWS, COLUMNS)
    assert np.isnan(field[EMPTY_AT]) and np.isnan(field[TEXT_AT])
    assert np.count_nonzero(np.isnan(field)) == 2


# --- Gwyddion: the GWY container it writes, read with a small reader of its serialisation.


def read_gwy(path):
    data = open(path, "rb").read()
    assert data[:4] == b"GWYP", data[:4]

    def string(at):
        end = data.index(b"\0", at)
        return data[at:end].decode(), end + 1

    def item(kind, at):
        scalar = {"b": ("<?", 1), "c": ("<c", 1), "i": ("<i", 4), "q": ("<q", 8), "d": ("<d", 8)}
        if kind in scalar:
            code, size = scalar[kind]
            return struct.unpack_from(code, data, at)[0], at + size
        if kind == "s":
            return string(at)
        if kind == "o":
            return read_object(at)
        count = struct.unpack_from("<I", data, at)[0]
        at += 4
        if kind in "CIQD":
            code, size = {"C": ("b", 1), "I": ("i", 4), "Q": ("q", 8), "D": ("d", 8)}[kind]
            return np.frombuffer(data, f"<{code}", count, at), at + count * size
        items = []
        for _ in range(count):
            value, at = item(kind.lower(), at)
            items.append(value)
        return items, at

    def read_object(at):
        name, at = string(at)
        size = struct.unpack_from("<I", data, at)[0]
        at += 4
        end, components = at + size, {"__class__": name}
        while at < end:
            key, at = string(at)
            kind = chr(data[at])
            components[key], at = item(kind, at + 1)
        return components, end

    return read_object(4)[0]


def test_gwyddion_opens_each_map_at_its_positions_in_si_units(runs, tmp_path):
    files = [runs[run]["folder"] / (matrix + ".gsf") for run, matrix, *_ in MAPS]
    converted = tmp_path / "maps.gwy"
    subprocess.run(["xvfb-run", "-a", "gwyddion", f"--convert-to-gwy={converted}", *map(str, files)],
                   check=True, capture_output=True, env=dict(os.environ, HOME=str(tmp_path)),
                   timeout=300)
    container = read_gwy(converted)
    for index, (run, _, matrix, units, si, scale) in enumerate(MAPS):
        field = container[f"/{index}/data"]
        assert field["__class__"] == "GwyDataField"
        assert (field["xres"], field["yres"]) == (ROWS, COLUMNS)
        # Pixel i spans [off + i dx, off + (i + 1) dx]: its centre is the scan's position.
        dx, dy = field["xreal"] / ROWS, field["yreal"] / COLUMNS
        assert dx == pytest.approx(STEP * 1e-3, rel=1e-12) and dy == pytest.approx(STEP * 1e-3, rel=1e-12)
        centres_x = field["xoff"] + (np.arange(ROWS) + 0.5) * dx
        centres_y = field["yoff"] + (np.arange(COLUMNS) + 0.5) * dy
        # The image runs from the lowest position up, whichever way the scan went.
        np.testing.assert_allclose(centres_x, np.sort(runs[run]["x"]) * 1e-3, rtol=0, atol=1e-15)
        np.testing.assert_allclose(centres_y, np.sort(runs[run]["y"]) * 1e-3, rtol=0, atol=1e-15)
        assert field["si_unit_xy"]["unitstr"] == "m"
        assert field.get("si_unit_z", {}).get("unitstr", "") == si, (run, matrix)
        # Rows of the image go along Y: value (i, j) of the matrix is pixel (x i, y j),
        # counted from the lowest position.
        values = np.array(field["data"]).reshape(COLUMNS, ROWS).T
        values = values[np.argsort(np.argsort(runs[run]["x"]))][:, np.argsort(np.argsort(runs[run]["y"]))]
        expected = (runs[run][matrix] * scale).astype(np.float32).astype(np.float64)
        gaps = np.isnan(expected)
        # Gwyddion keeps no NaN in a field: it masks the points and fills them in.
        if gaps.any():
            mask = np.array(container[f"/{index}/mask"]["data"]).reshape(COLUMNS, ROWS).T
            assert np.array_equal(mask != 0, gaps)
        same_values(values[~gaps], expected[~gaps])


def test_gwyddion_is_told_how_many_points_held_no_number(runs):
    header = (runs["plain"]["folder"] / "Field1.QTF.gsf").read_bytes().split(b"\0")[0].decode()
    lines = dict(line.split(" = ", 1) for line in header.splitlines()[1:])
    # The count is padded to the width of the largest, as it is written once the map is whole.
    assert lines["not_a_number_points"].rstrip() == "2"
    assert lines["Title"] == "magnetic field (T)"
    header = (runs["latin1"]["folder"] / "Field1.QTF.gsf").read_bytes().split(b"\0")[0].decode()
    assert "field_units = \u00b5T\n" in header and "ZUnits = T\n" in header
    assert "background = none\n" in header and "normalise_to_highest_field = false\n" in header


# --- NetCDF: xarray, as most users open it, and netCDF4 beneath it. One file a scan.

# The units the maps of a run give: (field, temperature).
UNITS = {"plain": ("mT", "K"), "normalised": ("", "K"), "negative": ("mT", "K"),
         "latin1": ("\u00b5T", "K")}


@pytest.mark.parametrize("run", [run[0] for run in RUNS])
def test_xarray_and_netcdf4_read_both_maps_on_their_coordinates(runs, run):
    import netCDF4
    import xarray

    made = runs[run]
    path = made["folder"] / "Field1.nc"
    with xarray.open_dataset(path) as dataset:
        np.testing.assert_allclose(dataset["x"].values, made["x"], rtol=0, atol=1e-12)
        np.testing.assert_allclose(dataset["y"].values, made["y"], rtol=0, atol=1e-12)
        assert dataset["x"].attrs["units"] == "mm" and dataset["y"].attrs["units"] == "mm"
        # A number of the scan's header is a number.
        assert dataset.attrs["scan_step"] == (-STEP if run == "negative" else STEP)
        for name, units in zip(("field", "temperature"), UNITS[run]):
            variable = dataset[name]
            # (y, x): a plot draws X across and Y up.
            assert variable.dims == ("y", "x")
            assert variable.attrs["units"] == (units or "1")
            assert variable.attrs["normalise_to_highest_field"] == (
                "true" if run == "normalised" else "false")
            assert variable.values.dtype == np.float64
            same_values(variable.values.T, made[name])
            # A point by its position, as xarray finds it.
            assert variable.sel(x=made["x"][2], y=made["y"][3]).item() == made[name][2, 3]
    with netCDF4.Dataset(path) as dataset:
        for name in ("field", "temperature"):
            expected_gaps = int(np.count_nonzero(np.isnan(made[name])))
            assert dataset[name].getncattr("not_a_number_points") == expected_gaps
            same_values(np.ma.filled(dataset[name][:], np.nan).T, made[name])


# --- ImageJ's TIFF: tifffile, with its ImageJ metadata.


@pytest.mark.parametrize("run, matrix, name, units, si, scale", MAPS)
def test_tifffile_reads_the_imagej_calibration_and_the_float32_values(runs, run, matrix, name, units, si, scale):
    import tifffile

    made = runs[run]
    with tifffile.TiffFile(made["folder"] / (matrix + ".tif")) as tiff:
        assert tiff.is_imagej
        metadata = tiff.imagej_metadata
        page = tiff.pages[0]
        image = page.asarray()
        numerator, denominator = page.tags["XResolution"].value
        pixel_width = denominator / numerator
        numerator, denominator = page.tags["YResolution"].value
        pixel_height = denominator / numerator
    assert image.dtype == np.float32 and image.shape == (COLUMNS, ROWS)
    assert metadata["unit"] == "mm"
    assert metadata.get("vunit", "") == units
    # ImageJ's calibrated X of pixel i is (i - xorigin) x pixel width: from the lowest up.
    np.testing.assert_allclose((np.arange(ROWS) - metadata["xorigin"]) * pixel_width,
                               np.sort(made["x"]), atol=1e-6)
    np.testing.assert_allclose((np.arange(COLUMNS) - metadata["yorigin"]) * pixel_height,
                               np.sort(made["y"]), atol=1e-6)
    ranks_x, ranks_y = np.argsort(np.argsort(made["x"])), np.argsort(np.argsort(made["y"]))
    same_values(image.T[ranks_x][:, ranks_y], made[name].astype(np.float32))


def test_a_map_larger_than_a_band_is_tiled_and_reads_whole(tmp_path):
    import tifffile

    # 600 x 500 points: more than a band holds, so the TIFF is written in tiles, and the
    # NetCDF, MAT and GSF maps in several bands each; a negative step mirrors the tiles.
    rows, columns = 600, 500
    field = np.add.outer(np.arange(rows) * 1.0, np.arange(columns) * 1e-3)
    for step in (0.5, -0.5):
        (tmp_path / "Big.QTX").write_bytes(grid_scan(rows, columns, step, lambda i, j: field[i, j]))
        result = run_cli("--format", "tif,nc,mat,gsf", "Big.QTX", cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        # GSF and TIFF run from the lowest position up: mirrored where the step is negative.
        mirrored = field if step > 0 else field[::-1, ::-1]
        with tifffile.TiffFile(tmp_path / "Big.QTF.tif") as tiff:
            assert tiff.pages[0].is_tiled
            image = tiff.pages[0].asarray()
        assert np.array_equal(image.T, mirrored.astype(np.float32))
        import scipy.io
        import xarray
        with xarray.open_dataset(tmp_path / "Big.nc") as dataset:
            assert np.array_equal(dataset["field"].values.T, field)
        assert np.array_equal(scipy.io.loadmat(tmp_path / "Big.mat")["field"].T, field)
        data = (tmp_path / "Big.QTF.gsf").read_bytes()
        values = np.frombuffer(data[len(data) - rows * columns * 4:], "<f4").reshape(columns, rows)
        assert np.array_equal(values.T, (mirrored * 1e-3).astype(np.float32))


# --- MATLAB's MAT files: scipy, and Octave's load. One file a scan.


@pytest.mark.parametrize("run", [run[0] for run in RUNS])
def test_scipy_loads_both_maps_their_positions_and_their_units(runs, run):
    import scipy.io

    made = runs[run]
    loaded = scipy.io.loadmat(made["folder"] / "Field1.mat", squeeze_me=True)
    np.testing.assert_allclose(loaded["x"], made["x"], rtol=0, atol=1e-12)
    np.testing.assert_allclose(loaded["y"], made["y"], rtol=0, atol=1e-12)
    info = loaded["info"]
    assert str(info["x_units"]) == "mm"
    assert float(info["scan_step"]) == (-STEP if run == "negative" else STEP)

    def text(value):
        # An empty text is an empty char array, which scipy gives as an empty array.
        return "" if np.size(value) == 0 else str(value)

    for name, units in zip(("field", "temperature"), UNITS[run]):
        # A row for each Y, a column for each X, as MATLAB's image functions take a map.
        assert loaded[name].dtype == np.float64 and loaded[name].shape == (COLUMNS, ROWS)
        same_values(loaded[name].T, made[name])
        about = info[name][()]
        assert text(about["units"][()]) == units
        assert float(about["not_a_number_points"]) == np.count_nonzero(np.isnan(made[name]))


def test_octave_loads_every_map(runs, tmp_path):
    script = []
    for index, run in enumerate(runs):
        path = runs[run]["folder"] / "Field1.mat"
        script.append(
            f"m = load('{path}'); printf('map {index} %d %d\\n', size(m.field));"
            f" printf('%.17g\\n', m.field(:)); printf('%.17g\\n', m.temperature(:));"
            f" printf('x %.17g\\n', m.x); printf('y %.17g\\n', m.y);"
            f" printf('units [%s] [%s]\\n', m.info.temperature.units, m.info.x_units);")
    output = subprocess.run(["octave-cli", "--no-gui", "--norc", "--eval", "\n".join(script)],
                            check=True, capture_output=True, text=True, timeout=300,
                            env=dict(os.environ, HOME=str(tmp_path))).stdout.splitlines()
    for index, run in enumerate(runs):
        made = runs[run]
        at = output.index(f"map {index} {COLUMNS} {ROWS}") + 1
        for name in ("field", "temperature"):
            values = [float(v) for v in output[at:at + ROWS * COLUMNS]]
            # Octave lists a matrix column by column: a column is one X.
            same_values(np.array(values).reshape(ROWS, COLUMNS), made[name])
            at += ROWS * COLUMNS
        np.testing.assert_allclose([float(v.split()[1]) for v in output[at:at + ROWS]], made["x"], atol=1e-12)
        at += ROWS
        np.testing.assert_allclose([float(v.split()[1]) for v in output[at:at + COLUMNS]], made["y"], atol=1e-12)
        assert output[at + COLUMNS] == "units [K] [mm]"


# --- What the command line does around them.


def run_cli(*arguments, cwd):
    return subprocess.run([CLI, "--no-progress", *arguments], cwd=cwd, capture_output=True, text=True)


def test_an_unknown_format_is_a_usage_error_that_names_it(tmp_path):
    result = run_cli("--format", "gsf,png", "Field1.QTX", cwd=tmp_path)
    assert result.returncode == 2
    assert "unknown format 'png'" in result.stderr


def test_a_map_that_cannot_be_written_gives_its_cause_and_fails_the_scan(tmp_path):
    (tmp_path / "Field1.QTX").write_bytes(scan_text(False))
    # A folder where the map file would go: it cannot be replaced by a file.
    (tmp_path / "Field1.QTF.tif").mkdir()
    result = run_cli("--format", "tif,gsf", "Field1.QTX", cwd=tmp_path)
    assert result.returncode == 1, result.stderr
    assert "Field1.QTF.tif: cannot write: " in result.stderr, result.stderr
    assert "The TIFF file has not been saved!" in result.stderr
    assert (tmp_path / "Field1.QTF.tif").is_dir()
    assert (tmp_path / "Field1.QTF.gsf").is_file()
    assert not list(tmp_path.glob("*.part")), list(tmp_path.iterdir())


def test_a_run_that_fails_leaves_no_map_files_and_keeps_an_earlier_runs(tmp_path):
    (tmp_path / "Field1.QTX").write_bytes(scan_text(False))
    assert run_cli("--format", "gsf,nc,tif,mat", "Field1.QTX", cwd=tmp_path).returncode == 0
    earlier = {path.name: path.read_bytes() for path in tmp_path.iterdir()}
    # The same scan cut short in its records.
    text = scan_text(False)
    (tmp_path / "Field1.QTX").write_bytes(text[: len(text) * 2 // 3])
    result = run_cli("--format", "gsf,nc,tif,mat", "Field1.QTX", cwd=tmp_path)
    assert result.returncode == 1
    for name, contents in earlier.items():
        if name.endswith((".gsf", ".nc", ".tif", ".mat")):
            assert (tmp_path / name).read_bytes() == contents, name
    assert not list(tmp_path.glob("*.part"))


def test_a_scan_gives_the_same_map_files_whenever_it_is_converted(tmp_path):
    # No map file holds the time it was written: converted a second later, every byte is
    # the same, so that a rerun, another build or the Python module can be compared with it.
    (tmp_path / "Field1.QTX").write_bytes(scan_text(True))
    written = []
    for run in range(2):
        if run:
            time.sleep(1.1)
        assert run_cli("--format", "gsf,nc,tif,mat", "Field1.QTX", cwd=tmp_path).returncode == 0
        written.append({path.name: path.read_bytes() for path in tmp_path.glob("Field1.*")
                        if path.suffix in (".gsf", ".nc", ".tif", ".mat")})
    assert len(written[0]) == 6 and written[0] == written[1]


def test_a_file_where_a_map_would_be_written_first_is_never_touched(tmp_path):
    # Each map is written under a name of its own beside it first: a file already there under
    # that name, the scan itself here, is neither written, renamed nor removed.
    scan = scan_text(False)
    (tmp_path / "Field1.QTF.gsf.part").write_bytes(scan)
    (tmp_path / "Field1.nc.part").symlink_to("Field1.QTF.gsf.part")
    result = run_cli("--format", "gsf,nc,tif,mat", "-f", "Field1.QTF", "-t", "Field1.QTT",
                     "Field1.QTF.gsf.part", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "Field1.QTF.gsf.part").read_bytes() == scan
    assert os.readlink(tmp_path / "Field1.nc.part") == "Field1.QTF.gsf.part"
    for name in ("Field1.QTF.gsf", "Field1.nc", "Field1.QTF.tif", "Field1.mat"):
        assert (tmp_path / name).stat().st_size > 0, name
    assert sorted(path.name for path in tmp_path.glob("*.part*")) == [
        "Field1.QTF.gsf.part", "Field1.nc.part"]


def test_a_map_file_that_is_another_file_of_the_run_or_the_batch_is_refused(tmp_path):
    for name in ("A.QTX", "A.QTF.gsf"):
        (tmp_path / name).write_bytes(scan_text(False))
    before = (tmp_path / "A.QTF.gsf").read_bytes()
    # A's field map would be written over the scan that the batch's second run reads.
    result = run_cli("--format", "gsf", "A.QTX", "A.QTF.gsf", cwd=tmp_path)
    assert result.returncode == 2, result.stderr
    assert "which 'A.QTX' would write as A.QTF.gsf" in result.stderr, result.stderr
    assert (tmp_path / "A.QTF.gsf").read_bytes() == before
    # Within one run: the field's map would be the temperature matrix.
    result = run_cli("-f", "B", "-t", "B.gsf", "--format", "gsf", "A.QTX", cwd=tmp_path)
    assert result.returncode == 1
    assert "B.gsf: is the same file as B.gsf, which the run writes" in result.stderr, result.stderr
    assert not (tmp_path / "B.gsf").exists()


def test_the_library_formats_come_from_their_module_and_only_when_asked_for(tmp_path):
    # The program alone, without the modules that lie beside it in the build.
    lone = tmp_path / "bin" / "qtx2matrix-cli"
    lone.parent.mkdir()
    shutil.copy(CLI, lone)
    (tmp_path / "Field1.QTX").write_bytes(scan_text(False))
    result = subprocess.run([str(lone), "--no-progress", "--format", "gsf,mat", "Field1.QTX"],
                            cwd=tmp_path, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    result = subprocess.run([str(lone), "--no-progress", "--format", "gsf,tif", "Field1.QTX"],
                            cwd=tmp_path, capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stderr.startswith(
        "qtx2matrix-cli: the module that writes NetCDF and TIFF maps is missing or cannot "
        f"be loaded (looked for {lone.parent}/qtx2matrix-formats.so, then "), result.stderr
    assert not (tmp_path / "Field1.QTF.tif").exists()


# --- Maps of grids a format cannot hold: the map's own failure, the matrices complete.


def long_axis_scan():
    """1,048,577 x 1 points: an X axis counted only along its records."""
    return grid_scan((1 << 20) + 1, 1, 1, lambda i, j: i % 7)


@pytest.mark.parametrize("name, scan, cause", [
    ("long axis", long_axis_scan, "a grid of more than a million points along an axis has no map"),
    ("empty grid", lambda: (
        '"QTX",1,"d","t","p",0\r\n5,4,1,"m",3,"DC",16\r\n"mT",0.001,"K"\r\n'
        '0.25,0,0,0,-0.25,0.75,0\r\n"p","o","START"\r\n"END"\r\n0,1,0,0,0,0,0\r\n').encode(),
     "the grid holds no point to map"),
])
def test_a_grid_a_map_cannot_hold_fails_the_map_alone(tmp_path, name, scan, cause):
    (tmp_path / "Field1.QTX").write_bytes(scan())
    result = run_cli("--format", "gsf,nc,tif,mat", "Field1.QTX", cwd=tmp_path)
    assert result.returncode == 1, result.stderr
    assert "The transformation has been completed!" in result.stderr
    for path in ("Field1.QTF.gsf", "Field1.QTT.gsf", "Field1.nc", "Field1.QTF.tif", "Field1.mat"):
        assert f"{path}: cannot write: {cause}" in result.stderr, (path, result.stderr)
    assert "Sorry" not in result.stderr
    # The matrices are whole: as many rows as the grid has points along X.
    rows = (tmp_path / "Field1.QTF").read_bytes().count(b"\n")
    assert rows == ((1 << 20) + 1 if name == "long axis" else 0)
    assert not [path.name for path in tmp_path.iterdir()
                if path.suffix in (".gsf", ".nc", ".tif", ".mat", ".part")]


def test_a_huge_claimed_grid_takes_no_memory_for_points_never_read(tmp_path):
    # 140 bytes whose header claims 9999 x 9999 points and that hold four records.
    lines = ['"QTX",1,"d","t","p",0', '9999,9999,1,"m",3,"DC",16', '"mT",0.001,"K"',
             "1,0,0,0,9998,9998,0", '"p","o","START"'] + [f"0,{j},0,1,2" for j in range(4)]
    (tmp_path / "Huge.QTX").write_bytes(("\r\n".join(lines) + "\r\n").encode())
    # A process's peak counts the memory of the process it was forked from: the program is
    # started by a small Python of its own, which reports the peak of the program alone.
    measure = ("import os, sys\npid = os.fork()\nif pid == 0:\n    os.execv(sys.argv[1], sys.argv[1:])\n"
               "_, status, usage = os.wait4(pid, 0)\nprint(os.waitstatus_to_exitcode(status), usage.ru_maxrss)")
    result = subprocess.run(["/usr/bin/python3", "-c", measure, CLI, "--no-progress", "--format",
                             "gsf,nc,tif,mat", "Huge.QTX"], cwd=tmp_path, capture_output=True, text=True)
    errors = result.stderr
    code, peak = map(int, result.stdout.split())
    assert code == 1, errors
    # AddressSanitizer's shadow and quarantine make a build under it larger than any other.
    if "ASAN_OPTIONS" not in os.environ:
        assert peak < 64 * 1024, peak  # KiB
    causes = [line for line in errors.splitlines() if "cannot" in line or "ends" in line]
    assert causes and all("the file ends too early" in line for line in causes), errors
    assert not [path.name for path in tmp_path.iterdir() if path.name != "Huge.QTX"
                and path.suffix not in (".QTF", ".QTT")]


# --- Failed writes, threads and signals: no crash, no map that is not whole, no .part.


MAP_FILES = ("Field1.QTF.gsf", "Field1.QTT.gsf", "Field1.nc", "Field1.QTF.tif", "Field1.QTT.tif",
             "Field1.mat")


def check_maps_after_a_failing_write(folder, earlier, result):
    """After a run whose writes may have failed anywhere: no crash, no temporary file, and
    each map either the earlier one, byte for byte, or a new one that its reader opens whole,
    never one that the run reported unsaved."""
    assert result.returncode in (0, 1), (result.returncode, result.stderr)
    now = {path.name: path.read_bytes() for path in folder.iterdir()}
    assert not [name for name in now if ".part" in name], sorted(now)
    for name in MAP_FILES:
        if now[name] == earlier[name]:
            continue
        assert f"{name}: cannot write" not in result.stderr, result.stderr
        check_readable(folder / name)
    return [name for name in MAP_FILES if f"{name}: cannot write" in result.stderr]


def test_maps_that_cannot_be_written_whole_keep_the_earlier_ones(tmp_path):
    (tmp_path / "Field1.QTX").write_bytes(scan_text(False))
    assert run_cli("--format", "gsf,nc,tif,mat", "Field1.QTX", cwd=tmp_path).returncode == 0
    earlier = {path.name: path.read_bytes() for path in tmp_path.iterdir()}
    # Normalised, the scan gives other maps; each limit on a file's size cuts one somewhere.
    unsaved = set()
    for size in [0, 1, 100, 320, 400, 480, 600, 1000, 2000, 3000, 4096, 8000, 16384, 20000, 30000]:
        result = subprocess.run(["prlimit", f"--fsize={size}", CLI, "--no-progress", "-n",
                                 "--format", "gsf,nc,tif,mat", "Field1.QTX"],
                                cwd=tmp_path, capture_output=True, text=True)
        unsaved.update(check_maps_after_a_failing_write(tmp_path, earlier, result))
    # Every format failed at some size while the matrices were written.
    assert unsaved == set(MAP_FILES), unsaved


def test_maps_on_a_full_disk_keep_the_earlier_ones(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs needs root")
    disk = tmp_path / "disk"
    disk.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(disk)]).returncode:
        pytest.skip("no tmpfs can be mounted here")
    try:
        (disk / "Field1.QTX").write_bytes(scan_text(False))
        assert run_cli("--format", "gsf,nc,tif,mat", "Field1.QTX", cwd=disk).returncode == 0
        earlier = {path.name: path.read_bytes() for path in disk.iterdir()}
        unsaved = set()
        for free_pages in [0, 1, 2, 3, 4, 6, 8, 12, 16, 24]:
            disk_use = os.statvfs(disk)
            used = (disk_use.f_blocks - disk_use.f_bfree) * disk_use.f_frsize
            size = used + free_pages * 4096
            subprocess.run(["mount", "-o", f"remount,size={size}", str(disk)], check=True)
            result = run_cli("-n", "--format", "gsf,nc,tif,mat", "Field1.QTX", cwd=disk)
            unsaved.update(check_maps_after_a_failing_write(disk, earlier, result))
            # What a run left in place is the next one's earlier file.
            earlier = {path.name: path.read_bytes() for path in disk.iterdir()}
            subprocess.run(["mount", "-o", "remount,size=1m", str(disk)], check=True)
        assert unsaved, "no size left a map unsaved"
    finally:
        subprocess.run(["umount", str(disk)], check=True)


def check_readable(path):
    import scipy.io
    import tifffile
    import xarray

    if path.suffix == ".nc":
        with xarray.open_dataset(path) as dataset:
            assert dataset["field"].shape == (COLUMNS, ROWS)
            assert dataset["temperature"].values.shape == (COLUMNS, ROWS)
    elif path.suffix == ".tif":
        assert tifffile.imread(path).shape == (COLUMNS, ROWS)
    elif path.suffix == ".mat":
        assert scipy.io.loadmat(path)["temperature"].shape == (COLUMNS, ROWS)
    else:
        data = path.read_bytes()
        header = data.split(b"\0")[0].decode()
        assert len(data) == (len(header) // 4 + 1) * 4 + ROWS * COLUMNS * 4


def test_netcdf_maps_of_scans_converted_side_by_side(tmp_path):
    # libnetcdf and HDF5 are not thread-safe: eight scans at once, twenty times.
    for index in range(8):
        (tmp_path / f"S{index}.QTX").write_bytes(scan_text(index % 2 == 0))
    scans = [f"S{index}.QTX" for index in range(8)]
    for _ in range(20):
        result = run_cli("-j", "8", "--format", "nc", *scans, cwd=tmp_path)
        assert result.returncode == 0, result.stderr
    import xarray
    for index in range(8):
        with xarray.open_dataset(tmp_path / f"S{index}.nc") as dataset:
            same_values(dataset["field"].values.T, read_matrix(tmp_path / f"S{index}.QTF"))


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP])
def test_a_signal_leaves_no_temporary_map(tmp_path, signal_number):
    # Large enough that the run is still writing its maps when the signal comes.
    (tmp_path / "Big.QTX").write_bytes(grid_scan(700, 700, 1, lambda i, j: i + j * 1e-3))
    process = subprocess.Popen([CLI, "--no-progress", "--threads", "1", "--format",
                                "gsf,nc,tif,mat", "Big.QTX"], cwd=tmp_path,
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not list(tmp_path.glob("*.part")) and process.poll() is None:
        assert time.monotonic() < deadline
        time.sleep(0.001)
    process.send_signal(signal_number)
    assert process.wait(timeout=60) in (-signal_number, 0)
    assert not list(tmp_path.glob("*.part*")), sorted(path.name for path in tmp_path.iterdir())


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-q"]))
