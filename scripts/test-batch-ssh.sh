#!/usr/bin/env bash
# Runs the README's multi-host batch for real. Its two hosts are two logins to
# an ssh server of this test's own on the loopback address, with a key, a
# configuration and a home folder each of the test's own; GNU parallel sends
# them a folder of PNG files, and every result must equal, byte for byte, what
# draxl makes of that file here. Skips, saying why, where the server cannot
# start. Nothing of the machine's own ssh set-up is read or changed.
set -euo pipefail
cd "$(dirname "$0")/.."
draxl=$(realpath "${DRAXL_BUILD_DIR:-build}/app/draxl")
icons=$(realpath "${DRAXL_BUILD_DIR:-build}/app/resources/icons")
sample=$(realpath samples/draxl-sample.png)
example=$(sed -n '/^# several hosts over ssh/{n;p;q}' README.md)
[ -n "$example" ] || { echo "the README's multi-host example was not found"; exit 1; }

skip() { echo "Multi-host batch skipped: $*."; exit 0; }
sshd=/usr/sbin/sshd
[ -x $sshd ] || skip "no ssh server here (apt-get install openssh-server)"
for tool in ssh ssh-keygen parallel rsync; do
  command -v $tool >/dev/null || skip "$tool is not installed"
done

scratch=$(mktemp -d)
sshd_pid=
made_run_dir=
cleanup() {
  if [ -n "$sshd_pid" ]; then kill "$sshd_pid" 2>/dev/null || true; wait "$sshd_pid" 2>/dev/null || true; fi
  [ -z "$made_run_dir" ] || rmdir /run/sshd 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

ssh-keygen -q -t ed25519 -N '' -C draxl-test-host -f host_key
ssh-keygen -q -t ed25519 -N '' -C draxl-test-user -f user_key
cp user_key.pub authorized_keys
echo "draxl-test-host $(cat host_key.pub)" > known_hosts
# sshd running as root wants its privilege separation folder.
if [ ! -d /run/sshd ] && [ "$(id -u)" -eq 0 ]; then mkdir -m 0755 /run/sshd && made_run_dir=1; fi

# Each host has draxl "installed" (a wrapper that notes its arguments) and a
# home folder where its logins start.
for host in host1 host2; do
  mkdir -p "$host/bin" "$host/home"
  printf '#!/bin/sh\necho "$*" >> %s/%s.jobs\nexec %s "$@"\n' "$scratch" $host "$draxl" > $host/bin/draxl
  chmod +x $host/bin/draxl
done

# Starts sshd on two spare ports, one for each host; says whether it listens.
start_sshd() {
  local port1=$1 port2=$(($1 + 1)) host port
  {
    echo "ListenAddress 127.0.0.1:$port1"
    echo "ListenAddress 127.0.0.1:$port2"
    echo "HostKey $scratch/host_key"
    echo "PidFile none"
    echo "AuthorizedKeysFile $scratch/authorized_keys"
    echo "AuthenticationMethods publickey"
    echo "PermitRootLogin prohibit-password"
    echo "StrictModes no"
    echo "UsePAM no"
    for host in host1 host2; do
      port=$port1; [ $host = host1 ] || port=$port2
      echo "Match LocalPort $port"
      echo "  ForceCommand PATH=$scratch/$host/bin:\$PATH HOME=$scratch/$host/home; cd && eval \"\$SSH_ORIGINAL_COMMAND\""
    done
  } > sshd_config
  {
    echo "Host host1"
    echo "  Port $port1"
    echo "Host host2"
    echo "  Port $port2"
    echo "Host *"
    echo "  HostName 127.0.0.1"
    echo "  User $(id -un)"
    echo "  IdentityFile $scratch/user_key"
    echo "  IdentitiesOnly yes"
    echo "  HostKeyAlias draxl-test-host"
    echo "  UserKnownHostsFile $scratch/known_hosts"
    echo "  GlobalKnownHostsFile /dev/null"
    echo "  StrictHostKeyChecking yes"
    echo "  BatchMode yes"
  } > ssh_config
  : > sshd.log
  $sshd -D -f sshd_config -E "$scratch/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 50); do
    [ "$(grep -c 'Server listening' sshd.log)" -eq 2 ] && return 0
    kill -0 $sshd_pid 2>/dev/null || break
    sleep 0.1
  done
  kill $sshd_pid 2>/dev/null || true
  wait $sshd_pid 2>/dev/null || true
  sshd_pid=
  return 1
}
started=
for _ in 1 2 3 4 5; do
  start_sshd $((20000 + RANDOM % 40000)) && { started=1; break; }
done
[ -n "$started" ] || skip "sshd does not start: $(tail -n 1 sshd.log)"

# The local side: parallel's own files and ssh's configuration in this folder.
export HOME=$scratch/home PARALLEL_SSH="ssh -F $scratch/ssh_config"
mkdir -p "$HOME/.parallel"
touch "$HOME/.parallel/will-cite"
$PARALLEL_SSH host1 true || { echo "cannot log in to the test's ssh server:"; cat sshd.log; exit 1; }

# The folder: PNG files of several sizes, names with a space among them.
mkdir work expected
cp "$sample" work/
for size in 16x16 48x48 256x256; do cp "$icons/$size/draxl.png" "work/icon $size.png"; done
(cd work && bash -c "$example") > parallel.log 2>&1 || { echo "the README's multi-host batch failed:"; cat parallel.log; exit 1; }

count=0
for input in work/*.png; do
  case $input in *-clean.png) continue ;; esac
  name=$(basename "$input" .png)
  "$draxl" --threshold 128 --jobs 1 "$input" "expected/$name.png"
  cmp "work/$name-clean.png" "expected/$name.png" || { echo "$name: the remote result differs"; exit 1; }
  count=$((count + 1))
done
for host in host1 host2; do
  [ -s $host.jobs ] || { echo "$host ran no job"; exit 1; }
  leftover=$(find $host/home -name '*.png')
  [ -z "$leftover" ] || { echo "$host kept files after --cleanup: $leftover"; exit 1; }
done
echo "Multi-host batch checked: $count files over ssh on two hosts ($(wc -l < host1.jobs) and $(wc -l < host2.jobs) jobs), each result the local one."
