#!/usr/bin/python3
"""The conversion written the straightforward way with numpy, for bench/compare to time.

    numpy_convert.py SOURCE FIELD_MATRIX TEMPERATURE_MATRIX

Converts a scan as qtx2matrix-cli -n does (no background removal, normalised to the
highest field value of the footer): numpy's own text reader for the records and its own
writer for the matrices, each number with 17 significant digits, which read back as the
same double (numpy has no shortest form in savetxt). Like pandas_convert.py it handles the
scans the generator writes and checks nothing; it is a yardstick.
"""

import sys

import numpy as np

from pandas_convert import (HEADER_FIELDS, SCAN_STEP, X_END, X_START, Y_END, Y_START,
                            grid_points, read_header, read_highest_field)


def write_matrix(values, x_count, y_count, path):
    np.savetxt(path, values.reshape(x_count, y_count), fmt="%.17g", delimiter=",", newline="\r\n")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, field_path, temperature_path = sys.argv[1:]

    header, header_lines = read_header(source)
    assert len(header) == HEADER_FIELDS
    step = float(header[SCAN_STEP - 1])
    x_count = grid_points(float(header[X_START - 1]), float(header[X_END - 1]), step)
    y_count = grid_points(float(header[Y_START - 1]), float(header[Y_END - 1]), step)

    records = np.loadtxt(source, delimiter=",", skiprows=header_lines, max_rows=x_count * y_count,
                         usecols=(3, 4), dtype=np.float64, encoding="latin-1")
    field = records[:, 0]
    highest = read_highest_field(source)
    if highest != 0:
        field = field / highest

    write_matrix(field, x_count, y_count, field_path)
    write_matrix(records[:, 1], x_count, y_count, temperature_path)


if __name__ == "__main__":
    main()
