#!/usr/bin/env bash
# A private print service for the printing tests.
#
#   cupsfixture.sh start DIR FIXTURES   starts cupsd -f as root on a private configuration in DIR,
#                                       listening only on the socket DIR/cups.sock, and adds the
#                                       test queues (PPDs from FIXTURES) on the cups-pdf backend
#   cupsfixture.sh stop DIR             stops that cupsd by its process id and removes DIR
#
# The queues (default first):
#   jxtest-a  tests/fixtures/jxtest-a.ppd, PDFs in DIR/out/jxtest-a
#   jxtest-b  tests/fixtures/jxtest-b.ppd, PDFs in DIR/out/jxtest-b
#   jxtest-c  tests/fixtures/jxtest-c.ppd, PDFs in DIR/out/jxtest-c
# Clients reach the service with CUPS_SERVER=DIR/cups.sock and CUPS_SERVERROOT=DIR/client.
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

stop() {
  local pid i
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
  if confined; then
    mkdir -m 0755 "$dir/bin" "$dir/serverbin"
    cp /usr/sbin/cupsd "$dir/bin/cupsd"
    cupsd=$dir/bin/cupsd
    serverbin=$dir/serverbin
    for sub in /usr/lib/cups/*/; do
      sub=${sub%/}
      if [[ $(basename "$sub") == backend ]]; then
        mkdir -m 0755 "$serverbin/backend"
        for b in "$sub"/*; do
          if [[ $(basename "$b") == cups-pdf ]]; then cp -p "$b" "$serverbin/backend/cups-pdf"
          else ln -s "$b" "$serverbin/backend/"; fi
        done
      else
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

  for q in "${queues[@]}"; do
    lpadmin -p "$q" -E -v "cups-pdf:/$tag-$q" -P "$fixtures/$q.ppd" \
      -o printer-is-shared=false -o pdftops-renderer-default=pdftocairo
  done
  lpadmin -d "${queues[0]}"
  echo "print service ready: CUPS_SERVER=$CUPS_SERVER, PDFs under $dir/out/<queue>"
}

case $cmd in
  start) start "${3:?fixtures folder}" ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR [FIXTURES]" >&2; exit 2 ;;
esac
