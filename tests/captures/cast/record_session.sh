#!/bin/sh
stty cols 80 rows 24
printf 'before the clear: this line is lost by a plain text export\n'
ls --color=always -d /etc /usr /tmp /bin /etc/hostname
sleep 0.2
clear
printf '\033[1;32mafter\033[0m the clear, caf\303\251 \342\202\254 \360\237\230\200\n'
printf 'progress: '
for i in 1 2 3 4 5; do printf '\r\033[Kprogress: %d/5' $i; sleep 0.05; done
printf '\n'
printf 'wide: %s\n' "$(seq -s ' ' 1 40)"
