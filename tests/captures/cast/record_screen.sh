#!/bin/sh
stty cols 60 rows 12
printf '\033[?1049h\033[H\033[2J'
printf '\033[2;5H+----------------+\033[3;5H| full screen    |\033[4;5H+----------------+'
sleep 0.1
printf '\033[3;7H\033[7mFULL\033[0m'
sleep 0.1
printf '\033[?1049l'
printf 'back on the main screen\n'
printf 'top line\n\033[1A\033[4Cxx\n'
