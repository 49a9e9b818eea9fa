#!/bin/sh
# The manual page renders, with every groff warning taken as a failure.
page=$1
command -v groff >/dev/null 2>&1 || { echo "groff is not installed"; exit 77; }
warnings=$(groff -ww -man -z "$page" 2>&1) || { echo "$warnings"; exit 1; }
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
# The header and every message stand in the page as the program writes them.
for text in 'Name,Perihelion time,Perihelion AU,Eccentricity,Long. perihelion,Long. node,Inclination,Semimajor axis,Period' \
            'Cannot open input file' 'Cannot open output file' 'it is the input file' 'Cannot read input file' \
            'Cannot read standard input' 'Cannot write output file' 'Cannot write standard output' 'Cannot allocate memory' 'records written.' 'no row:' '\-\-labels' '\-\-explain' \
            'file names given' 'takes csv, mpc, xephem, table or jsonl' 'full_name,designation,tp_cal,tp,time_scale,q,e,w,om,i,a,per_y,equinox,source,line' 'is not an option' 'blocks name no equinox' '\-\-output' \
            'is read to byte 1048576 only' '(try \-\-labels)'; do
  grep -qF -- "$text" "$page" || { echo "missing from the manual page: $text"; exit 1; }
done
