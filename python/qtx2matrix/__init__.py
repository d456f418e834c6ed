"""QTX magnetic-field scans in Python: read a scan into numpy arrays, or convert it into
the QTF and QTT matrices exactly as ``qtx2matrix-cli`` does.

    >>> import qtx2matrix
    >>> scan = qtx2matrix.read("examples/Field1.QTX", normalise=True)
    >>> scan.field.shape                 # one row per X position, as in the matrices
    (21, 21)
    >>> scan.image().shape               # rows along Y: the order of a picture
    (21, 21)
    >>> qtx2matrix.convert("examples/Field1.QTX", background="examples/B_Field1.QTX")
    >>> qtx2matrix.convert("examples/Field1.QTX", formats=["gsf", "nc"])
    >>> qtx2matrix.report("examples/Field1.QTX", regions=["core=circle:0,0,2"],
    ...                   tolerances=["core:sum:500"])["regions"][0]["tolerance"]["passed"]

Every function runs the engine with the GIL released, on as many threads as the process
has cores (at most nine) unless ``threads`` says otherwise (as ``--threads``). Ctrl-C (KeyboardInterrupt)
cancels a run as it does on the command line, and is raised once the run has ended.

Failures are exceptions of this module (all of them ``qtx2matrix.Error``):

- ``CheckFailed``: the scan, or the background scan, fails a check of its format or of
  the match between them; ``message`` is the run's message, such as
  "The source file is not a Magnetic Field file!".
- ``RunFailed``: any other failure (a file that cannot be read or written, a file cut
  short, a value that is no number where one is needed); ``message`` is
  "Sorry, ERROR occured!" and ``cause`` says what failed and where, such as
  "Field1.QTX: line 118: no field left: the file ends too early".
- ``Cancelled``: the ``progress`` callback returned False.
- ``UsageError`` (also a ValueError): options that cannot go together, or a path that
  holds a NUL ("embedded null byte", as open() refuses it).

``qtx2matrix.dask`` converts or reads many scans on a Dask cluster.
"""

from __future__ import annotations

import json
import math
import numbers
import os
from typing import Any, Callable, Dict, Optional, Sequence, Tuple, Union

import numpy as np

from . import _core

# The version of the programs this module is built with, as `qtx2matrix-cli --version` gives it.
__version__ = _core.VERSION

__all__ = [
    "read", "parse", "convert", "report", "default_matrix_paths",
    "Scan", "Conversion",
    "Error", "CheckFailed", "RunFailed", "Cancelled", "UsageError",
]

PathLike = Union[str, "os.PathLike[str]"]
# Called a few times a second while a run reads its scan: (pass, passes, bytes read, total
# bytes); returning False stops the run, which then raises Cancelled.
ProgressCallback = Callable[[int, int, int, int], Optional[bool]]
HeaderValue = Union[None, float, str]


class Error(Exception):
    """A run that did not complete.

    ``message`` is the run's message as the window and the command line show it, ``cause``
    the line that names what failed and where (None for a failed check, which needs none),
    ``causes`` every such line of the run, ``messages`` every message of the run as
    (kind, text) pairs, kind "warning" or "info", and ``source`` the scan.
    """

    def __init__(self, message: str, cause: Optional[str] = None,
                 causes: Sequence[str] = (), messages: Sequence[Tuple[str, str]] = (),
                 source: Optional[str] = None) -> None:
        super().__init__(message if cause is None else f"{message} ({cause})")
        self.message = message
        self.cause = cause
        self.causes = list(causes)
        self.messages = list(messages)
        self.source = source

    def __reduce__(self):
        # Whole when it crosses to another process, as from a Dask worker.
        return type(self), (self.message, self.cause, self.causes, self.messages, self.source)


class CheckFailed(Error):
    """The scan or its background fails a check; ``message`` says which."""


class RunFailed(Error):
    """An unexpected failure: "Sorry, ERROR occured!", with its ``cause``."""


class Cancelled(Error):
    """The progress callback asked the run to stop."""


class UsageError(Error, ValueError):
    """Options that cannot be used together, or a value that is not one of an option's."""


class Scan:
    """A scan read into memory: its two matrices, where their points lie, and what it was
    made from.

    ``field`` and ``temperature`` are float64 arrays of shape (X points, Y points): one row
    per X position, as the QTF and QTT matrices hold them, with the corrections asked for.
    A point that holds no number in the scan (empty, or a text) is NaN; the counts of those
    are ``empty_field_points``, ``text_field_points``, ``empty_temperature_points`` and
    ``text_temperature_points``. A zero has no sign, as the matrices write it, so that the
    arrays hold exactly the doubles ``numpy.loadtxt`` reads from the matrices.

    ``x`` and ``y`` are the positions of the rows and of the columns (counted from the start
    by adding the step once a point, as the axes file lists them); ``field_units`` (such as
    "mT"), ``scan_step``, ``x_start`` and ``y_start`` come from the header, and ``header``
    holds all 26 values of the header in order (None for an empty one, a float or a str).
    ``corrections`` says what was asked for: ``{"background": "none" | "constant" |
    "scan", "constant": TEXT, "background_scan": PATH, "normalise": bool,
    "temperature_coefficient": PERCENT_PER_K | None, "reference_temperature": T | None}``
    (the reference None for the scan's mean temperature).

    For a picture, whose rows run along Y, take ``image()`` (which is ``field.T``) with
    ``extent()`` and ``origin="lower"``::

        plt.imshow(scan.image(), extent=scan.extent(), origin="lower")
    """

    __slots__ = ("source", "field", "temperature", "x", "y", "field_units", "scan_step",
                 "x_start", "y_start", "header", "corrections", "empty_field_points",
                 "text_field_points", "empty_temperature_points", "text_temperature_points",
                 "messages")

    def image(self, which: str = "field") -> np.ndarray:
        """The field (or, with which="temperature", the temperature) in the order of a
        picture: rows along Y, columns along X. A view, not a copy."""
        if which not in ("field", "temperature"):
            raise UsageError(f"which is 'field' or 'temperature', not {which!r}")
        return getattr(self, which).T

    def extent(self) -> Tuple[float, float, float, float]:
        """(left, right, bottom, top) for matplotlib's imshow with origin="lower": the
        outer edges of the first and last points along X and Y, half a step beyond their
        centres."""
        half = self.scan_step / 2
        first_x, last_x = (self.x[0], self.x[-1]) if len(self.x) else (self.x_start,) * 2
        first_y, last_y = (self.y[0], self.y[-1]) if len(self.y) else (self.y_start,) * 2
        return (float(first_x - half), float(last_x + half),
                float(first_y - half), float(last_y + half))

    def to_xarray(self):
        """The scan as an ``xarray.Dataset`` as the NetCDF map of ``convert(...,
        formats="nc")`` opens: ``field`` and ``temperature`` on the dimensions ``("y",
        "x")`` (so that ``.plot()`` draws X across and Y up), the coordinates ``x`` and ``y``
        in mm, each map's units (a normalised field's is "1"), and the corrections and the
        header's numbers as the dataset's attributes. The arrays are views of this scan's.
        Needs xarray, which is imported only here."""
        import xarray

        corrections = self.corrections
        field_units = "1" if corrections["normalise"] else (self.field_units or "1")
        attributes = {"source_scan": self.source, "background": corrections["background"]}
        if corrections["background"] == "constant":
            attributes["background_constant"] = corrections["constant"]
        if corrections["background"] == "scan":
            attributes["background_scan"] = corrections["background_scan"]
        attributes["normalise_to_highest_field"] = "true" if corrections["normalise"] else "false"
        attributes.update(field_units=self.field_units, scan_step=self.scan_step,
                          x_start=self.x_start, y_start=self.y_start)
        for name in ("temperature_coefficient", "reference_temperature"):
            if corrections.get(name) is not None:
                attributes[name] = corrections[name]

        def coordinate(values, axis):
            return ("x" if axis == "X" else "y", values,
                    {"units": "mm", "long_name": f"{axis} position", "axis": axis})

        return xarray.Dataset(
            {"field": (("y", "x"), self.field.T, {"units": field_units, "long_name": "magnetic field"}),
             "temperature": (("y", "x"), self.temperature.T,
                             {"units": "K", "long_name": "temperature"})},
            coords={"x": coordinate(self.x, "X"), "y": coordinate(self.y, "Y")},
            attrs=attributes)

    def __repr__(self) -> str:
        return (f"<qtx2matrix.Scan {self.source!r}: {self.field.shape[0]} x "
                f"{self.field.shape[1]} points, {self.field_units}>")


class Conversion:
    """What ``convert`` wrote: ``field_matrix`` and ``temperature_matrix``, ``written``
    (every file, the .npy files and the axes file among them when asked for) and
    ``messages``, the run's messages as (kind, text) pairs."""

    __slots__ = ("source", "field_matrix", "temperature_matrix", "written", "messages")

    def __init__(self, source: str, written: Sequence[str],
                 messages: Sequence[Tuple[str, str]]) -> None:
        self.source = source
        self.field_matrix, self.temperature_matrix = written[0], written[1]
        self.written = list(written)
        self.messages = list(messages)

    def __repr__(self) -> str:
        return f"<qtx2matrix.Conversion {self.source!r}: {', '.join(self.written)}>"


def _path(path: PathLike, what: str) -> str:
    # Every path the module takes comes through here. The system reads a path only as far
    # as a NUL, so that one holding a NUL would name another file (and a matrix overwrite
    # it): refused as open() refuses it, with a ValueError.
    try:
        text = os.fsdecode(os.fspath(path))
    except TypeError:
        raise UsageError(f"{what} is a path, not {type(path).__name__}") from None
    if "\0" in text:
        raise UsageError(f"{what}: embedded null byte")
    return text


def _constant_text(constant: Union[None, str, float, int]) -> Optional[str]:
    # The engine takes the constant as typed; a number is typed as Python writes it, in
    # the shortest form that reads back as the same value.
    if constant is None or isinstance(constant, str):
        return constant
    if isinstance(constant, bool) or not isinstance(constant, numbers.Real):
        raise UsageError(f"constant is a number or its text, not {type(constant).__name__}")
    if isinstance(constant, numbers.Integral):
        return str(int(constant))
    return repr(float(constant))


def _number(value, what: str) -> Optional[float]:
    if value is None:
        return None
    if (isinstance(value, bool) or not isinstance(value, numbers.Real)
            or not math.isfinite(value)):
        raise UsageError(f"{what} is a finite number, not {value!r}")
    return float(value)


def _compensation(temperature_coefficient, reference_temperature, magnet):
    """The coefficient (% per K) and the reference of the temperature compensation, as
    --temperature-coefficient, --reference-temperature and --magnet give them."""
    coefficient = _number(temperature_coefficient, "temperature_coefficient")
    reference = _number(reference_temperature, "reference_temperature")
    if magnet is not None:
        if coefficient is not None:
            raise UsageError("magnet and temperature_coefficient each give the coefficient: "
                             "use one")
        coefficient = _core.magnet_coefficient(magnet) if isinstance(magnet, str) else None
        if coefficient is None:
            raise UsageError(f"unknown magnet {magnet!r} (ndfeb, smco or ferrite)")
    if reference is not None and coefficient is None:
        raise UsageError("reference_temperature needs temperature_coefficient or magnet")
    return coefficient, reference


def _options(background, constant, threads):
    if background is not None and constant is not None:
        raise UsageError("constant and background cannot be used together")
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 0:
        raise UsageError(f"threads is a count of threads, 0 or more, not {threads!r}")
    return _constant_text(constant), int(threads)


def _raise_unless_completed(report: dict, source: str, names: dict = None) -> None:
    def named(text: str) -> str:
        for path, name in (names or {}).items():
            text = text.replace(path, name)
        return text

    messages = [(kind, named(text)) for kind, text in report["messages"]]
    causes = [named(cause) for cause in report["causes"]]
    report["messages"] = messages
    outcome = report["outcome"]
    if outcome == "completed":
        return
    if outcome == "stopped":
        raise Cancelled(_core.CANCELLED_MESSAGE, None, causes, messages, source)
    if outcome == "cancelled":
        # Stopped from outside the process's Python, which raised nothing of its own.
        raise KeyboardInterrupt
    ends = (_core.CORRUPTED_MESSAGE, _core.CANCELLED_MESSAGE)
    warnings = [text for kind, text in messages if kind == "warning" and text not in ends]
    message = warnings[0] if warnings else _core.CORRUPTED_MESSAGE
    cause = causes[0] if causes else None
    if message == _core.UNEXPECTED_FAILURE_MESSAGE or message.endswith("has not been saved!"):
        raise RunFailed(message, cause, causes, messages, source)
    raise CheckFailed(message, cause, causes, messages, source)


def _corrections(background: Optional[str], constant: Optional[str], normalise: bool,
                 compensation: Tuple[Optional[float], Optional[float]]) -> dict:
    if background is not None:
        corrections = {"background": "scan", "background_scan": background}
    elif constant is not None:
        corrections = {"background": "constant", "constant": constant}
    else:
        corrections = {"background": "none"}
    corrections["normalise"] = normalise
    corrections["temperature_coefficient"], corrections["reference_temperature"] = compensation
    return corrections


def _scan(report: dict, source: str, corrections: dict) -> Scan:
    scan = Scan()
    scan.source = source
    for name in ("field", "temperature", "x", "y", "field_units", "scan_step", "x_start",
                 "y_start", "header", "empty_field_points", "text_field_points",
                 "empty_temperature_points", "text_temperature_points", "messages"):
        setattr(scan, name, report[name])
    scan.corrections = corrections
    return scan


def read(path: PathLike, *, background: Optional[PathLike] = None,
         constant: Union[None, str, float] = None, normalise: bool = False,
         temperature_coefficient: Optional[float] = None,
         reference_temperature: Optional[float] = None, magnet: Optional[str] = None,
         threads: int = 0, progress: Optional[ProgressCallback] = None) -> Scan:
    """Reads the scan at ``path`` into a Scan, with the corrections that the command line
    makes, and writes no file.

    background: a background scan to remove point by point (as -b); constant: a constant
    field to remove (as -c), a str taken exactly as typed or a number; normalise: divide by
    the highest field value (as -n); temperature_coefficient: compensate each field value
    for its point's temperature, B/(1+alpha(T-Tref)) with alpha in % per K, after the
    background is removed (as --temperature-coefficient); reference_temperature: Tref (as
    --reference-temperature; by default the scan's mean temperature); magnet: "ndfeb",
    "smco" or "ferrite", a typical coefficient instead (as --magnet); threads: the most
    threads to convert on (as --threads; 0: one a core, at most nine); progress: called as
    progress(pass, passes, bytes_read, total_bytes) a few times a second, returning False
    to stop the run.

    Raises CheckFailed, RunFailed or Cancelled (see the module's help); KeyboardInterrupt
    cancels the run. The arrays equal ``numpy.loadtxt`` of the matrices the command line
    writes with the same options, bit for bit.
    """
    source = _path(path, "path")
    background_path = None if background is None else _path(background, "background")
    constant_text, threads = _options(background_path, constant, threads)
    compensation = _compensation(temperature_coefficient, reference_temperature, magnet)
    report = _core.read(source, background_path, constant_text, bool(normalise), *compensation,
                        threads, progress)
    _raise_unless_completed(report, source)
    return _scan(report, source, _corrections(background_path, constant_text, bool(normalise),
                                              compensation))


def parse(data: Union[bytes, bytearray, memoryview], *,
          background: Union[None, bytes, bytearray, memoryview] = None,
          constant: Union[None, str, float] = None, normalise: bool = False,
          temperature_coefficient: Optional[float] = None,
          reference_temperature: Optional[float] = None, magnet: Optional[str] = None,
          threads: int = 0, progress: Optional[ProgressCallback] = None) -> Scan:
    """As read, for a scan held in memory (``data``) and a background scan held in memory.
    Nothing is written to any disk; messages name the scan "<data>" and the background
    "<background>".

    ``data`` and ``background`` are any objects of the buffer protocol (bytes, bytearray,
    memoryview, mmap, numpy arrays); the scan is their bytes as ``bytes(memoryview(data))``
    gives them: the items in C order, each as its raw bytes (four bytes for each item of an
    int32 array). A view that skips or reverses (``memoryview(data)[::2]``) is copied
    first."""
    constant_text, threads = _options(background, constant, threads)
    compensation = _compensation(temperature_coefficient, reference_temperature, magnet)
    report = _core.parse(data, background, constant_text, bool(normalise), *compensation,
                         threads, progress)
    names = {}
    if report.get("scan_path"):
        names[report["scan_path"]] = "<data>"
    if report.get("background_path"):
        names[report["background_path"]] = "<background>"
    _raise_unless_completed(report, "<data>", names)
    return _scan(report, "<data>", _corrections(
        None if background is None else "<background>", constant_text, bool(normalise),
        compensation))


def convert(source: PathLike, field_matrix: Optional[PathLike] = None,
            temperature_matrix: Optional[PathLike] = None, *,
            background: Optional[PathLike] = None, constant: Union[None, str, float] = None,
            normalise: bool = False, temperature_coefficient: Optional[float] = None,
            reference_temperature: Optional[float] = None, magnet: Optional[str] = None,
            threads: int = 0, npy: bool = False, axes: bool = False,
            formats: Union[str, Sequence[str]] = (),
            progress: Optional[ProgressCallback] = None) -> Conversion:
    """Converts the scan ``source`` into its field and temperature matrices, writing
    exactly the files that ``qtx2matrix-cli`` writes with the same options, byte for byte,
    after the same checks.

    field_matrix, temperature_matrix: the matrices to write (as -f and -t; by default
    beside the scan, its extension replaced by .QTF and .QTT: default_matrix_paths);
    npy: also both matrices as .npy files (as --npy); axes: also the axes file (as
    --axes); formats: also both matrices as maps in each of these formats, a sequence of
    names or one text of names separated by commas (as --format): "gsf" (Gwyddion) and
    "tif" (ImageJ TIFF), a file per matrix beside it (Field1.QTF.gsf), "nc" (NetCDF) and
    "mat" (MATLAB), one file for both beside the field matrix (Field1.nc); the other
    options as for read.

    Returns a Conversion naming the files written. Raises CheckFailed, RunFailed or
    Cancelled; the matrices then keep what had been written, as on the command line.
    KeyboardInterrupt cancels the run, as Ctrl-C does.
    """
    source_path = _path(source, "source")
    background_path = None if background is None else _path(background, "background")
    constant_text, threads = _options(background_path, constant, threads)
    compensation = _compensation(temperature_coefficient, reference_temperature, magnet)
    if isinstance(formats, str):
        formats = formats.split(",")
    try:
        report = _core.convert(
            source_path, None if field_matrix is None else _path(field_matrix, "field_matrix"),
            None if temperature_matrix is None else _path(temperature_matrix,
                                                          "temperature_matrix"),
            background_path, constant_text, bool(normalise), *compensation, threads, bool(npy),
            bool(axes), list(formats), progress)
    except ValueError as error:
        raise UsageError(str(error)) from None
    _raise_unless_completed(report, source_path)
    return Conversion(source_path, report["written"], report["messages"])


def _texts(values: Union[str, Sequence[str]], what: str) -> list:
    if isinstance(values, str):
        values = [values]
    if not all(isinstance(value, str) for value in values):
        raise UsageError(f"{what} are texts, as the command line takes them")
    return list(values)


def report(path: PathLike, *, regions: Union[str, Sequence[str]] = (),
           tolerances: Union[str, Sequence[str]] = (), background: Optional[PathLike] = None,
           constant: Union[None, str, float] = None, normalise: bool = False,
           temperature_coefficient: Optional[float] = None,
           reference_temperature: Optional[float] = None, magnet: Optional[str] = None,
           threads: int = 0, progress: Optional[ProgressCallback] = None) -> Dict[str, Any]:
    """The field-quality report of the scan at ``path``, as a dict: what ``json.loads``
    gives of the report that ``qtx2matrix-cli --report`` writes with the same options, but
    for "program", "time" and "arguments" (here the options as the command line would
    take them). No file is written.

    regions: as --region, each "[NAME=]circle:CX,CY,R" or "[NAME=]rect:X0,Y0,X1,Y1" in
    scan position units (unnamed ones are region1, region2, ...); tolerances: as
    --tolerance, each "NAME:[DEF:]PPM", DEF one of mean, sum, centre, rms; a region's
    ``["tolerance"]["passed"]`` says whether it holds. The other options as for read.

    Raises CheckFailed, RunFailed (also for a region that holds no grid point of the scan)
    or Cancelled, as read does; UsageError for a region or tolerance that is none.
    """
    source = _path(path, "path")
    background_path = None if background is None else _path(background, "background")
    constant_text, threads = _options(background_path, constant, threads)
    coefficient, reference = _compensation(temperature_coefficient, reference_temperature,
                                           magnet)
    regions = _texts(regions, "regions")
    tolerances = _texts(tolerances, "tolerances")
    arguments = ["--report"]
    if background_path is not None:
        arguments += ["-b", background_path]
    if constant_text is not None:
        arguments += ["-c", constant_text]
    if normalise:
        arguments.append("-n")
    if coefficient is not None:
        arguments += ["--temperature-coefficient", repr(coefficient)]
    if reference is not None:
        arguments += ["--reference-temperature", repr(reference)]
    for region in regions:
        arguments += ["--region", region]
    for tolerance in tolerances:
        arguments += ["--tolerance", tolerance]
    arguments.append(source)
    try:
        done = _core.report(source, background_path, constant_text, bool(normalise),
                            coefficient, reference, regions, tolerances, arguments, threads,
                            progress)
    except ValueError as error:
        raise UsageError(str(error)) from None
    _raise_unless_completed(done, source)
    return json.loads(done["report"])


def default_matrix_paths(source: PathLike) -> Tuple[str, str]:
    """The field and temperature matrices that a scan converts into when no one names them:
    beside it, its extension replaced by .QTF and by .QTT."""
    return tuple(_core.default_matrix_paths(_path(source, "source")))
