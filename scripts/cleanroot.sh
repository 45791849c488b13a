#!/usr/bin/env bash
# Runs the README's commands as a new user runs them on a clean Debian 12: a
# debootstrap minbase root with git and ca-certificates added, the project
# cloned into it alone, and in that root (chroot, with /proc, /dev and /sys
# mounted) run.sh until the program has painted a file, install.sh and the
# installed program, the Debian package made, installed and purged, and
# test.sh. It prints the time of each step, the packages installed after it
# and the root's size. Not part of CI: it needs root and Debian's mirror, and
# takes about an hour.
# Usage: scripts/cleanroot.sh ROOT-FOLDER [REPOSITORY [BRANCH]]
#   ROOT-FOLDER  a folder that does not exist yet (it is left for a look)
#   REPOSITORY   the git repository to clone (this one by default)
#   BRANCH       its branch to clone (the current one by default)
# $CLEANROOT_BASE may name a root made before by the same debootstrap
# command, copied instead of bootstrapping again; $CLEANROOT_CPUS a CPU list
# (taskset) that the commands in the root are kept to; $MIRROR the mirror.
# The first step that fails ends the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${1:?usage: cleanroot.sh ROOT-FOLDER [REPOSITORY [BRANCH]]}
repository=${2:-$top}
branch=${3:-$(git -C "$repository" rev-parse --abbrev-ref HEAD)}
mirror=${MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "cleanroot.sh: run it as root" >&2; exit 2; }
[ ! -e "$root" ] || { echo "cleanroot.sh: $root exists already" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y --no-install-recommends debootstrap

report=$(mktemp)
mounted=()
cleanup() {
  local m
  echo
  echo "== $root ($repository, branch $branch)"
  cat "$report"
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount -R "$m" 2>/dev/null || umount -lR "$m" 2>/dev/null || true
  done
  rm -f "$report"
}
trap cleanup EXIT

packages() {
  chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed'
}
size() {
  du -sxh "$root" 2>/dev/null | cut -f1
}
# step NAME COMMAND...: runs the command, notes its time and what it left.
step() {
  local name=$1 start end status=0
  shift
  echo "== $name"
  start=$SECONDS
  "$@" || status=$?
  end=$SECONDS
  printf '%-28s %s  %4d min %02d s  %4s packages  %s\n' "$name" \
    "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")" $(((end - start) / 60)) \
    $(((end - start) % 60)) "$(packages)" "$(size)" >>"$report"
  return $status
}

bootstrap() {
  if [ -n "${CLEANROOT_BASE:-}" ]; then
    cp -a "$CLEANROOT_BASE" "$root"
  else
    debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror"
  fi
}
step "debootstrap" bootstrap
clone() {
  git clone --branch "$branch" --single-branch "$repository" "$root/root/zorak"
}
step "git clone" clone

for m in proc sys dev; do
  mkdir -p "$root/$m"
done
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" && mounted+=("$root/sys")
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounted+=("$root/dev")
cp /etc/resolv.conf "$root/etc/resolv.conf"

# A command in the root, in the clone, as root with a plain environment.
in_root() {
  local pin=()
  [ -z "${CLEANROOT_CPUS:-}" ] || pin=(taskset -c "$CLEANROOT_CPUS")
  "${pin[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb /bin/bash -c "cd /root/zorak && $1"
}

# painted LOG PROGRAM FILE: starts a program in the root offscreen on a file
# and waits until its trace says it has painted the file's timeline (the
# update question left open); what it wrote goes to /root/LOG.out.
painted() {
  local log=/root/$1.out program=$2 file=$3
  in_root "rm -rf /root/.local/share/Tarnel /root/.config/Tarnel
    QT_QPA_PLATFORM=offscreen $program $file >$log 2>&1 &
    pid=\$!
    trace='/root/.local/share/Tarnel/ZO-RAK Razezira/logs/debug.trc'
    for i in \$(seq 1 3000); do
      if [ -f \"\$trace\" ] && awk '/^ *First date=[^,]/ { laid = 1 }
          laid && /< CKel3View::OnDraw/ { found = 1; exit } END { exit !found }' \"\$trace\"; then
        kill \$pid; wait \$pid 2>/dev/null; exit 0
      fi
      kill -0 \$pid 2>/dev/null || break
      sleep 0.2
    done
    kill \$pid 2>/dev/null; cat $log; exit 1"
}
# A small family to open (Python, for the project's generator, comes with
# the test packages only).
sample=/root/family.ged
cat >"$root$sample" <<'GED'
0 HEAD
1 GEDC
2 VERS 5.5
1 CHAR UTF-8
0 @I1@ INDI
1 NAME Jean /Martin/
1 SEX M
1 BIRT
2 DATE 12 MAR 1850
2 PLAC Rodez, Aveyron, France
1 DEAT
2 DATE 1912
1 FAMS @F1@
0 @I2@ INDI
1 NAME Marie /Roux/
1 SEX F
1 BIRT
2 DATE ABT 1855
1 FAMS @F1@
0 @I3@ INDI
1 NAME Louis /Martin/
1 SEX M
1 BIRT
2 DATE 3 JUN 1880
1 FAMC @F1@
0 @F1@ FAM
1 HUSB @I1@
1 WIFE @I2@
1 MARR
2 DATE 1878
1 CHIL @I3@
0 TRLR
GED

step "run.sh (built, painted)" painted run "bash scripts/run.sh" "$sample"
step "install.sh /usr/local" in_root "bash scripts/install.sh /usr/local"
step "installed zorak painted" painted installed /usr/local/bin/zorak "$sample"
step "package (cpack -G DEB)" in_root "cpack -G DEB --config build/release/CPackConfig.cmake"
step "apt-get install ./zorak.deb" in_root "apt-get install -y ./zorak_1.0_amd64.deb"
step "packaged zorak painted" painted packaged /usr/bin/zorak "$sample"
step "apt-get purge zorak" in_root "apt-get purge -y zorak && ! test -e /usr/bin/zorak"
step "test.sh" in_root "bash scripts/test.sh"
