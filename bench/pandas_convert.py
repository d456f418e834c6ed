#!/usr/bin/python3
"""The conversion written the straightforward way with pandas, for bench/compare to time.

    pandas_convert.py SOURCE FIELD_MATRIX TEMPERATURE_MATRIX

Converts a scan as qtx2matrix-cli -n does (no background removal, normalised to the
highest field value of the footer): both matrices, values separated by commas, rows ended
by CR LF, each number in a shortest form that reads back as the same double. It handles the
scans the generator writes (numbers in every record), not every odd file the converter
accepts, and it checks nothing; it is a yardstick, not a second converter.
"""

import csv
import io
import os
import sys

import pandas as pd

HEADER_FIELDS = 26
SCAN_STEP, X_START, Y_START, X_END, Y_END = 17, 18, 19, 21, 22
FOOTER_FIELDS = 7


def read_header(path):
    """The 26 header fields and the number of lines they take."""
    with open(path, newline="", encoding="latin-1") as scan:
        reader = csv.reader(scan)
        fields = []
        for row in reader:
            fields.extend(field.strip() for field in row)
            if len(fields) >= HEADER_FIELDS:
                return fields[:HEADER_FIELDS], reader.line_num
    raise ValueError(f"{path}: the header is cut short")


def grid_points(start, end, step):
    """Counted by repeated addition, as the converter counts them."""
    count, position = 0, start
    while (position <= end) if step >= 0 else (position >= end):
        count += 1
        if position + step == position:
            raise ValueError("the scan step cannot move the position")
        position += step
    return count


def read_highest_field(path):
    """Footer value 2, from the lines after the end flag at the end of the file."""
    size = os.path.getsize(path)
    with open(path, "rb") as scan:
        scan.seek(max(0, size - 4096))
        tail = scan.read().decode("latin-1")
    fields = [field.strip() for row in csv.reader(io.StringIO(tail)) for field in row]
    end_flag = len(fields) - 1 - fields[::-1].index("END")
    footer = fields[end_flag + 1 : end_flag + 1 + FOOTER_FIELDS]
    return float(footer[1])


def write_matrix(values, x_count, y_count, path):
    matrix = pd.DataFrame(values.reshape(x_count, y_count))
    matrix.to_csv(path, header=False, index=False, lineterminator="\r\n")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, field_path, temperature_path = sys.argv[1:]

    header, header_lines = read_header(source)
    step = float(header[SCAN_STEP - 1])
    x_count = grid_points(float(header[X_START - 1]), float(header[X_END - 1]), step)
    y_count = grid_points(float(header[Y_START - 1]), float(header[Y_END - 1]), step)

    # round_trip: the exact double of each text, as the converter reads it; pandas' default
    # parser may be one unit in the last place off.
    records = pd.read_csv(
        source,
        header=None,
        skiprows=header_lines,
        nrows=x_count * y_count,
        names=["x", "y", "z", "field", "temperature"],
        usecols=["field", "temperature"],
        dtype="float64",
        float_precision="round_trip",
        encoding="latin-1",
    )
    field = records["field"].to_numpy()
    highest = read_highest_field(source)
    if highest != 0:
        field = field / highest

    write_matrix(field, x_count, y_count, field_path)
    write_matrix(records["temperature"].to_numpy(), x_count, y_count, temperature_path)


if __name__ == "__main__":
    main()
