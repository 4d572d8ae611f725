# Sourced by the install scripts: installs, as root, the Debian packages of a
# list that are not installed yet, keeping apt's long output in a log.
#
#   apt_install_missing LOG PACKAGE...
#
# Prints one line saying what it installs and how much, and where the log is;
# on failure, the log's tail. A failed download is tried again once. No
# service that a package brings is started (the test starts its servers
# itself).

apt_package_installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)
  [ "$status" = installed ]
}

# Runs apt-get with the given arguments, its output appended to $apt_log.
# Waits for another apt or dpkg to finish instead of failing on its lock.
apt_logged() {
  DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
    "$@" >>"$apt_log" 2>&1
}

apt_fail() {
  echo "apt-get failed: $1; the last lines of $apt_log:" >&2
  tail -n 25 "$apt_log" >&2
  return 1
}

apt_install_missing() {
  apt_log=$1
  shift
  local missing=() package
  for package in "$@"; do
    apt_package_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0

  mkdir -p "$(dirname "$apt_log")"
  : >"$apt_log"
  apt_logged update || apt_logged update || apt_fail "update" || return 1

  # apt's own summary of the work, without doing it.
  local plan count download disk
  plan=$(DEBIAN_FRONTEND=noninteractive apt-get install --assume-no \
    --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" 2>&1 || true)
  printf '%s\n' "$plan" >>"$apt_log"
  count=$(sed -n 's/.* \([0-9][0-9]*\) newly installed.*/\1/p' <<<"$plan")
  download=$(sed -n 's/^Need to get \([^ ]* [^ ]*\).*/\1/p' <<<"$plan")
  disk=$(sed -n 's/^After this operation, \([^ ]* [^ ]*\) .*/\1/p' <<<"$plan")
  echo "installing ${missing[*]}:" \
    "${count:-?} packages with their dependencies," \
    "${download:-?} to download, ${disk:-?} on disk (log: $apt_log)"

  apt_without_services apt_install_packages "${missing[@]}"
}

apt_install_packages() {
  if ! apt_logged install -y --no-install-recommends "$@"; then
    # One dropped connection should not fail the run: fetch again once.
    apt_logged update || true
    apt_logged install -y --no-install-recommends "$@" ||
      apt_fail "installing $*" || return 1
  fi
}

# Runs a command, apt's installs in it, without starting any service that a
# package brings: a /usr/sbin/policy-rc.d that answers 101 ("action
# forbidden"), which invoke-rc.d and deb-systemd-invoke ask before they
# start one, on a machine as in a chroot. A policy already there is the
# machine's and stays as it is; ours goes at the end, also when the command
# fails (under set -e too) or is interrupted: it takes the EXIT trap.
#
#   apt_without_services COMMAND...
apt_without_services() {
  local policy=/usr/sbin/policy-rc.d status
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    "$@"
    return
  fi
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  printf '#!/bin/sh\n# Left by %s: no service starts while apt installs.\nexit 101\n' \
    "$0" >"$policy"
  chmod 755 "$policy"
  "$@"
  status=$?
  rm -f "$policy"
  trap - EXIT HUP INT TERM
  return $status
}
