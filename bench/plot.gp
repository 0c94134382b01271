# The bench's plot: the description pass against the number of records,
# time (top left) and system calls on the upload directory data file (top
# right), TOVRA beside cat; the transfer log pass against the number of
# files already in the upload directory, time of the run (bottom left) and
# its ratio to the floor of the moves (bottom right), one line per number of
# files moved. Called by bench/report.py:
#   gnuplot -e "passfile='results/pass.dat'; transferfile='results/transfer.dat'; \
#               klist='1 10 100 1000'; points=4; limit=3; outfile='results/bench.png'" plot.gp
# Columns of the pass data: records, TOVRA wall ms, cat wall ms, TOVRA CPU ms,
# cat CPU ms, TOVRA reads, cat reads, TOVRA calls on the file, cat calls on
# the file, records * 147 / block size. The transfer data has one block per
# number of files moved K (in the order of klist): N, TOVRA wall ms, floor
# wall ms, ratio, K; `points` is the number of values of N.

set terminal pngcairo size 1200,960 font ",10"
set output outfile
set multiplot layout 2,2 title "TOVRA beside its floors"
set key top left
set grid
set yrange [0:*]
set format x "%.0f"

set title "description pass: time of the whole run (median)"
set xlabel "records"
set ylabel "milliseconds"
set xrange [0:*]
plot passfile using 1:2 with linespoints pt 7 title "TOVRA wall", \
     passfile using 1:4 with linespoints pt 6 title "TOVRA CPU", \
     passfile using 1:3 with linespoints pt 5 title "cat wall", \
     passfile using 1:5 with linespoints pt 4 title "cat CPU"

set title "description pass: system calls on the data file"
set ylabel "calls"
plot passfile using 1:8 with linespoints pt 7 title "TOVRA, all calls", \
     passfile using 1:6 with linespoints pt 6 title "TOVRA, read", \
     passfile using 1:10 with lines dt 2 title "records x 147 / block", \
     passfile using 1:9 with linespoints pt 5 title "cat, all calls"

blocks = words(klist)
set title "transfer log: K files moved into a directory of N (median wall)"
set xlabel "N, files already in the upload directory (not to scale)"
set ylabel "milliseconds (log scale)"
set logscale y
set yrange [*:*]
set xrange [-0.3:points - 0.7]
plot for [i=0:blocks-1] transferfile index i using 0:2:xticlabels(1) with linespoints pt 7 \
       lc i+1 title sprintf("TOVRA, K = %s", word(klist, i+1)), \
     for [i=0:blocks-1] transferfile index i using 0:3 with linespoints pt 4 dt 2 lc i+1 \
       title sprintf("floor, K = %s", word(klist, i+1))

set title "transfer log: TOVRA over its floor"
set ylabel "ratio (log scale)"
plot for [i=0:blocks-1] transferfile index i using 0:4:xticlabels(1) with linespoints pt 7 \
       lc i+1 title sprintf("K = %s", word(klist, i+1)), \
     limit with lines dt 3 lc rgb "black" title sprintf("target %g", limit)

unset multiplot
