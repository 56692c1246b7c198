# No COM port of the prefix reaches a device of the machine: ports that no device is served
# on do not open, whatever their number, and every COM entry the mount manager made leads to
# the pty server's links.
harness_serve "com1=silent,com40=silent"

comtalk=$WINE_TOOLS/comtalk.exe
said() { grep -qxF "$2" "$CASE_ARTEFACTS/$1.txt"; }
opened_not() { grep -q "^cannot open $2: error" "$CASE_ARTEFACTS/$1.txt"; }

for port in COM1 COM40; do
  harness_run open-$port 60 "$comtalk" open $port
  harness_check "$port, served: opens" said open-$port "opened $port"
done
for port in COM2 COM9 COM256 COM300; do
  harness_run open-$port 60 "$comtalk" open $port
  harness_check "$port, not served: does not open" opened_not open-$port $port
done
harness_check "reg query reads COM1's mapping while Wine runs" \
  harness_reg_query ports-com1 'HKLM\Software\Wine\Ports' COM1
harness_check "... and it is the server's link" \
  grep -qF "REG_SZ    $HARNESS_LINKS/com1" "$CASE_ARTEFACTS/ports-com1.txt"
harness_wine_stop

# Each dosdevices COM entry, and where it leads.
entries_lead_to_server_or_nowhere() {
  local entry link target bad=0
  for entry in "$WINEPREFIX"/dosdevices/com*; do
    [ -L "$entry" ] || continue
    link=$(readlink "$entry")
    target=$(readlink -f "$entry")
    case $link in
      "$HARNESS_LINKS"/com*) ;;
      *) echo "    $(basename "$entry") -> $link"; bad=1 ;;
    esac
    case $target in
      /dev/pts/* | "$HARNESS_WORK/no-port") ;;
      *) echo "    $(basename "$entry") -> $link -> $target"; bad=1 ;;
    esac
  done
  return $bad
}
harness_check "every dosdevices COM entry leads through the server's links to a pty or nowhere" \
  entries_lead_to_server_or_nowhere
port_mapping_is() {
  local value
  value=$(harness_reg_value system 'Software\\Wine\\Ports' "$1") && [ "$value" = "$2" ]
}
harness_check "Ports in system.reg maps COM1 to the server's link" \
  port_mapping_is COM1 "$HARNESS_LINKS/com1"
harness_check "Ports in system.reg maps COM255 to the server's link" \
  port_mapping_is COM255 "$HARNESS_LINKS/com255"
harness_check "COM256's dosdevices entry is still the folder that keeps Wine's own link out" \
  test -d "$WINEPREFIX/dosdevices/com256" -a ! -L "$WINEPREFIX/dosdevices/com256"
cp "$WINEPREFIX/system.reg" "$CASE_ARTEFACTS/system.reg"
harness_case_end
