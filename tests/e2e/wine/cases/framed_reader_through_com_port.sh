# A Windows program opens COM ports with CreateFileA, sets the line with BuildCommDCBA and
# SetCommState and speaks the framed probe protocol to readers served on the pseudo-terminals
# behind them: the reader answers at its own speed and stays silent at another.
harness_serve "com1=framed:22@19200,com2=framed:23@9600+node1:90"

comtalk=$WINE_TOOLS/comtalk.exe
said() { grep -qxF "$2" "$CASE_ARTEFACTS/$1.txt"; }

harness_run com1-19200 60 "$comtalk" identify COM1 19200
harness_check "COM1 at 19200 bit/s: the reader answers status 00, device code 22" \
  said com1-19200 "device code: 22"
harness_check "COM1 at 19200 bit/s: the answer frame is 6002001674 and ETX" \
  said com1-19200 "identify answer: 6 0 0 2 0 0 1 6 7 4 <03> (11 bytes)"
harness_check "COM1: Wine set the line to 19200 bit/s, 8 data bits, no parity, 1 stop bit" \
  said com1-19200 "line read back: 19200 baud, 8 data bits, parity 0, stop bits 0"

harness_run com1-9600 60 "$comtalk" identify COM1 9600
harness_check "COM1 at 9600 bit/s: the 19200 bit/s reader hears noise and answers nothing" \
  said com1-9600 "identify answer: (0 bytes)"
harness_check "COM1 at 9600 bit/s: no device code" said com1-9600 "device code: 0"

harness_run com2-node1 60 "$comtalk" identify COM2 9600 1
harness_check "COM2, node 1: the addressed peripheral answers device code 90" \
  said com2-node1 "device code: 90"
for run in com1-19200 com1-9600 com2-node1; do
  harness_check "$run: comtalk ran to its end" said $run "comtalk: done"
done
harness_case_end
