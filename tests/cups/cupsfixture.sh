#!/usr/bin/env bash
# A private print service for the printing tests.
#
#   cupsfixture.sh start DIR FIXTURES   starts cupsd -f as root on a private configuration in DIR,
#                                       listening only on the socket DIR/cups.sock, and adds the
#                                       test queues (PPDs from FIXTURES) on the cups-pdf backend
#   cupsfixture.sh stop DIR             stops that cupsd by its process id and removes DIR
#   cupsfixture.sh start-drivers DIR FIXTURES
#                                       the same service with the driver matrix's queues and no
#                                       default printer (see below); stop stops it too
#
# The queues (default first):
#   jxtest-a  tests/fixtures/jxtest-a.ppd, PDFs in DIR/out/jxtest-a
#   jxtest-b  tests/fixtures/jxtest-b.ppd, PDFs in DIR/out/jxtest-b
#   jxtest-c  tests/fixtures/jxtest-c.ppd, PDFs in DIR/out/jxtest-c
# Clients reach the service with CUPS_SERVER=DIR/cups.sock and CUPS_SERVERROOT=DIR/client.
#
# The driver matrix's service (start-drivers), with no default printer:
#   the queues of tests/cups/drivers.list   real driver descriptions from Debian's driver
#                                           packages, their *cupsFilter lines taken out
#   drv-ipp        a driverless printer: ippeveprinter on 127.0.0.1/::1 only, DNS-SD off (its
#                  DNS-SD client sees a private message bus with no service on it), made with
#                  lpadmin -m everywhere; it keeps each job's document under DIR/ipp
#   drv-shift-p90  jxtest-a.ppd, Plus90, every page shifted on the sheet by JX_SHIFT_MM
#   drv-shift-m90  the same, Minus90 (turns landscape pages clockwise)
#
# The machine's own print service is never touched. The one thing written outside DIR is the
# backend's per-queue configuration: cups-pdf reads /etc/cups/cups-pdf-<name>.conf for the
# device URI cups-pdf:/<name>, so each queue gets a file named after DIR's tag, removed at stop.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[[ -n $cmd && -n $dir && $dir == /* ]] || { echo "usage: $0 start|stop /abs/dir [fixtures]" >&2; exit 2; }
tag=$(basename "$dir")
queues=(jxtest-a jxtest-b jxtest-c)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The simulated printer's error on the sheet: 0.8 mm right, 1.5 mm up (corrections that the
# three-character adjustment boxes hold exactly: -.8 and 1.5).
shift_right_mm=0.8
shift_down_mm=-1.5
if [[ $cmd == start-drivers || -f ${dir:-/nonexistent}/drivers ]]; then
  queues=()
  while read -r q _; do
    [[ -z $q || $q == \#* ]] || queues+=("$q")
  done <"$here/drivers.list"
  queues+=(drv-shift-p90 drv-shift-m90)
fi

backend_conf() { echo "/etc/cups/cups-pdf-$tag-$1.conf"; }

# Where AppArmor confines the system's cupsd and cups-pdf (Debian's profiles), they may not read
# this private configuration. Profiles attach by program path, so the service then runs private
# copies of cupsd and cups-pdf from DIR; the other programs are the system's, through links.
confined() {
  [[ -n ${JX_CUPS_PRIVATE_BINARIES:-} ]] && return 0
  local p=/sys/kernel/security/apparmor/profiles
  [[ -r $p ]] && grep -qE '^/usr/(sbin/cupsd|lib/cups/backend/cups-pdf) \(enforce\)' "$p"
}

our_cupsd() {  # prints the pid of the cupsd this fixture started, if it still runs
  local pid
  [[ -f $dir/cupsd.pid ]] || return 1
  pid=$(cat "$dir/cupsd.pid")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$dir/etc/cupsd.conf" || return 1
  echo "$pid"
}

stop_pidfile() {  # stops the process whose pid is in $1 if it still runs the program $2
  local pid i
  [[ -f $1 ]] || return 0
  pid=$(cat "$1")
  [[ $pid =~ ^[0-9]+$ ]] || return 0
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$2" || return 0
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

stop() {
  local pid i
  stop_pidfile "$dir/ippeve.pid" ippeveprinter
  stop_pidfile "$dir/dbus.pid" dbus-daemon
  if pid=$(our_cupsd); then
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  for q in "${queues[@]}"; do rm -f "$(backend_conf "$q")"; done
  if [[ -d $dir && ! -L $dir && -z ${JX_CUPS_KEEP:-} ]]; then rm -rf "$dir"; fi
}

start() {
  local fixtures=$1 i
  if [[ $(id -u) -ne 0 ]]; then
    echo "the test print service needs root: cupsd and the cups-pdf backend run as root" >&2
    exit 1
  fi
  for b in cupsd lpadmin lpstat; do
    command -v "$b" >/dev/null || { echo "$b is missing: run scripts/install-deps.sh" >&2; exit 1; }
  done
  [[ -x /usr/lib/cups/backend/cups-pdf ]] || { echo "cups-pdf backend missing" >&2; exit 1; }

  # A leftover of an earlier run in the same build folder: stop it, start afresh.
  if [[ -L $dir ]] || { [[ -e $dir ]] && [[ $(stat -c %u "$dir") -ne 0 ]]; }; then
    echo "$dir exists and is not ours" >&2
    exit 1
  fi
  stop
  mkdir -m 0755 "$dir"
  mkdir -m 0755 "$dir/etc" "$dir/etc/ppd" "$dir/etc/ssl" "$dir/cache" "$dir/state" "$dir/log" \
    "$dir/client" "$dir/out" "$dir/backend"
  mkdir -m 0710 "$dir/spool"
  chgrp lp "$dir/spool"
  mkdir -m 1770 "$dir/spool/tmp"
  chgrp lp "$dir/spool/tmp"

  local cupsd=cupsd serverbin=/usr/lib/cups
  local drivers=""
  [[ $cmd == start-drivers ]] && drivers=1 && : >"$dir/drivers"
  if confined || [[ -n $drivers ]]; then
    mkdir -m 0755 "$dir/bin" "$dir/serverbin"
    if confined; then
      cp /usr/sbin/cupsd "$dir/bin/cupsd"
      cupsd=$dir/bin/cupsd
    fi
    serverbin=$dir/serverbin
    for sub in /usr/lib/cups/*/; do
      sub=${sub%/}
      if [[ $(basename "$sub") == filter && -n $drivers ]]; then
        # The system's filters and the simulated printer's own.
        mkdir -m 0755 "$serverbin/filter"
        for f in "$sub"/*; do ln -s "$f" "$serverbin/filter/"; done
        install -m 0755 "$here/jxshift" "$serverbin/filter/jxshift"
      elif [[ $(basename "$sub") == backend ]]; then
        mkdir -m 0755 "$serverbin/backend"
        for b in "$sub"/*; do
          if [[ $(basename "$b") == cups-pdf ]]; then cp -p "$b" "$serverbin/backend/cups-pdf"
          else ln -s "$b" "$serverbin/backend/"; fi
        done
      elif [[ $(basename "$sub") != filter || -z $drivers ]]; then
        ln -s "$sub" "$serverbin/"
      fi
    done
  fi

  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
ServerBin $serverbin
SystemGroup root
User lp
Group lp
FileDevice No
CONF
  cat >"$dir/etc/cupsd.conf" <<CONF
LogLevel info
MaxLogSize 0
ErrorPolicy abort-job
Listen $dir/cups.sock
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
IdleExitTimeout 0
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices Pause-Printer Resume-Printer Enable-Printer Disable-Printer CUPS-Accept-Jobs CUPS-Reject-Jobs Cancel-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  # No network probing, ever: the snmp backend gets no address to broadcast to.
  cat >"$dir/etc/snmp.conf" <<CONF
# Address @LOCAL
Community public
CONF
  : >"$dir/client/client.conf"

  for q in "${queues[@]}"; do
    mkdir -m 0755 "$dir/out/$q"
    cat >"$(backend_conf "$q")" <<CONF
Out $dir/out/$q
AnonDirName $dir/out/$q
Spool $dir/backend
GSTmp $dir/backend
Grp root
Log $dir/log
LogType 1
TitlePref 1
Label 0
DecodeHexStrings 1
CONF
  done

  # cupsd -f stays in the foreground; this shell leaves it running in the background.
  CUPS_SERVERROOT=$dir/etc setsid "$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"

  export CUPS_SERVER=$dir/cups.sock CUPS_SERVERROOT=$dir/client
  for ((i = 0; i < 100; i++)); do
    lpstat -r 2>/dev/null | grep -q "scheduler is running" && break
    our_cupsd >/dev/null || { cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null >&2; exit 1; }
    sleep 0.1
  done
  lpstat -r | grep -q "scheduler is running" || { echo "cupsd did not start" >&2; stop; exit 1; }

  if [[ -n $drivers ]]; then
    add_driver_queues "$fixtures"
  else
    for q in "${queues[@]}"; do
      lpadmin -p "$q" -E -v "cups-pdf:/$tag-$q" -P "$fixtures/$q.ppd" \
        -o printer-is-shared=false -o pdftops-renderer-default=pdftocairo
    done
    lpadmin -d "${queues[0]}"
  fi
  echo "print service ready: CUPS_SERVER=$CUPS_SERVER, PDFs under $dir/out/<queue>"
}

# A driver description as its package hands it out, without its *cupsFilter lines.
extract_ppd() {  # source args... > ppd
  local kind=$1
  shift
  case $kind in
    driver) "/usr/lib/cups/driver/$1" cat "$2" ;;
    ppdc)
      local out
      out=$(mktemp -d "$dir/ppdc.XXXXXX")
      ppdc -d "$out" "$1" >/dev/null 2>&1
      cat "$out/$2"
      rm -rf "$out"
      ;;
    file) if [[ $1 == *.gz ]]; then gzip -dc "$1"; else cat "$1"; fi ;;
    *) return 1 ;;
  esac | grep -v '^\*cupsFilter'
}

add_driver_queues() {
  local fixtures=$1 q kind a b ppd port i pids=()
  mkdir -m 0755 "$dir/drivers-ppd"
  # The descriptions, extracted side by side (cupsd runs in the background too: only these
  # are waited for).
  while read -r q kind a b; do
    [[ -z $q || $q == \#* ]] && continue
    extract_ppd "$kind" "$a" "$b" >"$dir/drivers-ppd/$q.ppd" &
    pids+=($!)
  done <"$here/drivers.list"
  for i in "${pids[@]}"; do wait "$i" || true; done
  while read -r q kind a b; do
    [[ -z $q || $q == \#* ]] && continue
    [[ -s $dir/drivers-ppd/$q.ppd ]] || { echo "no description for $q ($kind $a $b)" >&2; exit 1; }
    lpadmin -p "$q" -E -v "cups-pdf:/$tag-$q" -P "$dir/drivers-ppd/$q.ppd" \
      -o printer-is-shared=false -o pdftops-renderer-default=pdftocairo
  done <"$here/drivers.list"

  # The simulated printer that shifts every page, turning landscape pages either way.
  local dx dy
  dx=$(awk -v m="$shift_right_mm" 'BEGIN { printf "%.4f", m * 72 / 25.4 }')
  dy=$(awk -v m="$shift_down_mm" 'BEGIN { printf "%.4f", -m * 72 / 25.4 }')
  for q in drv-shift-p90 drv-shift-m90; do
    local turn=Plus90
    [[ $q == drv-shift-m90 ]] && turn=Minus90
    sed -e "s/^\*LandscapeOrientation:.*/*LandscapeOrientation: $turn/" \
      -e "s/^\*NickName: *\"\(.*\)\"/*NickName: \"\1 ($turn, shifted)\"/" \
      "$fixtures/jxtest-a.ppd" >"$dir/drivers-ppd/$q.ppd"
    printf '*cupsFilter: "application/vnd.cups-postscript 0 jxshift"\n*JXShiftPt: "%s %s"\n' \
      "$dx" "$dy" >>"$dir/drivers-ppd/$q.ppd"
    lpadmin -p "$q" -E -v "cups-pdf:/$tag-$q" -P "$dir/drivers-ppd/$q.ppd" \
      -o printer-is-shared=false -o pdftops-renderer-default=pdftocairo
  done

  # The driverless printer, on loopback only. Its DNS-SD client gets a message bus of its own
  # with nothing on it, so nothing is announced.
  command -v ippeveprinter >/dev/null || { echo "ippeveprinter missing: run scripts/install-deps.sh" >&2; exit 1; }
  mkdir -m 0755 "$dir/ipp"
  setsid dbus-daemon --session --address="unix:path=$dir/dbus.sock" --nofork --nopidfile \
    </dev/null >"$dir/log/dbus.out" 2>&1 &
  echo $! >"$dir/dbus.pid"
  for ((i = 0; i < 50; i++)); do [[ -S $dir/dbus.sock ]] && break; sleep 0.1; done
  port=$((20000 + 0x$(printf '%s' "$dir" | md5sum | cut -c1-4) % 20000))
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/dbus.sock" setsid ippeveprinter -r off -n localhost \
    -p "$port" -a "$fixtures/ippeve.conf" -k -d "$dir/ipp" "jx driverless" \
    </dev/null >"$dir/log/ippeve.out" 2>&1 &
  echo $! >"$dir/ippeve.pid"
  for ((i = 0; i < 100; i++)); do
    ipptool -q "ipp://localhost:$port/ipp/print" get-printer-attributes.test 2>/dev/null && break
    sleep 0.1
  done
  lpadmin -p drv-ipp -E -v "ipp://localhost:$port/ipp/print" -m everywhere \
    -o printer-is-shared=false || { cat "$dir/log/ippeve.out" >&2; exit 1; }
  echo "$port" >"$dir/ipp.port"
  # Ready once the service hands out the description it made from the printer's answers.
  for ((i = 0; i < 100; i++)); do
    lpoptions -p drv-ipp -l 2>/dev/null | grep -q '^PageSize' && break
    sleep 0.1
  done
}

case $cmd in
  start) start "${3:?fixtures folder}" ;;
  start-drivers) start "${3:?fixtures folder}" ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR [FIXTURES]" >&2; exit 2 ;;
esac
