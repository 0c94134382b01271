# The description pass against the number of records: time (left) and
# system calls on the upload directory data file (right), TOVRA beside cat.
# Called by bench/report.py with the data and image paths:
#   gnuplot -e "datafile='results/pass.dat'; outfile='results/pass.png'" plot.gp
# Columns of the data file: records, TOVRA wall ms, cat wall ms, TOVRA CPU ms,
# cat CPU ms, TOVRA reads, cat reads, TOVRA calls on the file, cat calls on
# the file, records * 147 / block size.

set terminal pngcairo size 1200,480 font ",10"
set output outfile
set multiplot layout 1,2 title "Description pass over the upload directory data file"
set key top left
set grid
set xlabel "records"
set xrange [0:*]
set yrange [0:*]
set format x "%.0f"

set title "time of the whole run (median)"
set ylabel "milliseconds"
plot datafile using 1:2 with linespoints pt 7 title "TOVRA wall", \
     datafile using 1:4 with linespoints pt 6 title "TOVRA CPU", \
     datafile using 1:3 with linespoints pt 5 title "cat wall", \
     datafile using 1:5 with linespoints pt 4 title "cat CPU"

set title "system calls on the data file"
set ylabel "calls"
plot datafile using 1:8 with linespoints pt 7 title "TOVRA, all calls", \
     datafile using 1:6 with linespoints pt 6 title "TOVRA, read", \
     datafile using 1:10 with lines dt 2 title "records x 147 / block", \
     datafile using 1:9 with linespoints pt 5 title "cat, all calls"

unset multiplot
