#!/usr/bin/Rscript
# The conversion written the straightforward way with R's data.table, for bench/compare to
# time; data.table reads and writes on as many threads as it is given.
#
#   datatable_convert.R SOURCE FIELD_MATRIX TEMPERATURE_MATRIX
#
# Converts a scan as qtx2matrix-cli -n does (no background removal, normalised to the
# highest field value of the footer). fwrite writes each number with up to 15 significant
# digits, so its matrices agree with the converter's to 15 digits, not to the last bit.
# Like pandas_convert.py it handles the scans the generator writes and checks nothing.
suppressPackageStartupMessages(library(data.table))

arguments <- commandArgs(trailingOnly = TRUE)
if (length(arguments) != 3) stop("usage: datatable_convert.R SOURCE FIELD_MATRIX TEMPERATURE_MATRIX")
source <- arguments[1]

# The 26 header fields, and the lines they take.
header <- character(0)
header_lines <- 0
connection <- file(source, "r")
while (length(header) < 26) {
  line <- readLines(connection, n = 1)
  header_lines <- header_lines + 1
  header <- c(header, trimws(gsub('"', "", strsplit(line, ",", fixed = TRUE)[[1]])))
}
close(connection)
grid_points <- function(start, end, step) {
  count <- 0
  position <- start
  while (if (step >= 0) position <= end else position >= end) {
    count <- count + 1
    position <- position + step
  }
  count
}
step <- as.numeric(header[17])
x_count <- grid_points(as.numeric(header[18]), as.numeric(header[21]), step)
y_count <- grid_points(as.numeric(header[19]), as.numeric(header[22]), step)

records <- fread(source, skip = header_lines, nrows = x_count * y_count, header = FALSE,
                 select = c(4, 5), colClasses = "numeric")

# Footer value 2, from the last bytes of the file.
size <- file.size(source)
connection <- file(source, "rb")
invisible(seek(connection, max(0, size - 4096)))
tail_text <- rawToChar(readBin(connection, "raw", n = 4096))
close(connection)
tail_lines <- strsplit(tail_text, "\r?\n|\r")[[1]]
fields <- trimws(gsub('"', "", unlist(strsplit(tail_lines, ",", fixed = TRUE))))
end_flag <- max(which(fields == "END"))
highest <- as.numeric(fields[end_flag + 2])
field <- records[[1]]
if (highest != 0) field <- field / highest

write_matrix <- function(values, path) {
  fwrite(as.data.table(matrix(values, nrow = x_count, ncol = y_count, byrow = TRUE)), path,
         col.names = FALSE, eol = "\r\n")
}
write_matrix(field, arguments[2])
write_matrix(records[[2]], arguments[3])
