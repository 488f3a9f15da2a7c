#!/bin/sh
# What install-deps asks of apt-get and systemctl, against stubs of them, of
# dpkg-query, sudo and id in a folder that is the whole PATH: nothing is
# installed, nothing is started. check-install-deps.sh SCRIPTS_DIR
set -eu
scripts=$(cd "$1" && pwd)
list=$scripts/debian-packages.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
    echo "$*" >&2
    status=1
}

# The packages of the list, one a line: above [tests], below it.
names() { grep -v -e '^#' -e '^\[' -e '^$'; }
words() { printf '%s\n' "$1" | tr '\n' ' ' | sed 's/ $//'; }
build=$(sed '/^\[tests\]$/,$d' "$list" | names)
tests=$(sed '1,/^\[tests\]$/d' "$list" | names)

[ "$(grep -cx '\[tests\]' "$list")" = 1 ] || fail "debian-packages.txt: not one [tests] line"
duplicates=$(printf '%s\n%s\n' "$build" "$tests" | sort | uniq -d | tr '\n' ' ')
[ -z "$duplicates" ] || fail "debian-packages.txt names twice: $duplicates"
# make run must never bring in a system service that the tests start themselves.
services=$(sed -n 's/^services="\(.*\)"$/\1/p' "$scripts/install-deps")
for entry in $services; do
    ! printf '%s\n' "$build" | grep -qx "${entry%%:*}" ||
        fail "debian-packages.txt: ${entry%%:*} is above [tests]"
done

# The stubs. Each logs what it is asked, with "sudo " when sudo ran it.
# dpkg-query answers from state/status/PACKAGE; apt-get install marks its
# packages installed, or does as state/apt says: fail, leave kamailio
# unpacked, or be interrupted by ^C once kamailio is in.
make_stubs() {
    bin=$1
    mkdir -p "$bin"
    for tool in cat dirname grep sed rm; do
        ln -s "$(command -v "$tool")" "$bin/$tool"
    done
    cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
eval "pkg=\${$#}"
cat "$STATE/status/$pkg" 2>/dev/null || { echo "dpkg-query: no packages found matching $pkg" >&2; exit 1; }
EOF
    cat >"$bin/apt-get" <<'EOF'
#!/bin/sh
echo "${VIA_SUDO:+sudo }apt-get $*" >>"$STATE/log"
[ "$1" = install ] || exit 0
mode=$(cat "$STATE/apt")
[ "$mode" != fail ] || exit 100
shift 4
for pkg in "$@"; do
    if [ "$pkg" = kamailio ] && [ "$mode" = unpacked ]; then
        printf 'install ok unpacked' >"$STATE/status/$pkg"
        exit 100
    fi
    printf 'install ok installed' >"$STATE/status/$pkg"
    if [ "$pkg" = kamailio ] && [ "$mode" = interrupt ]; then
        kill -INT "$PPID"
        exit 130
    fi
done
EOF
    cat >"$bin/systemctl" <<'EOF'
#!/bin/sh
echo "${VIA_SUDO:+sudo }systemctl $*" >>"$STATE/log"
eval "unit=\${$#}"
case $1 in
is-enabled) [ -e "$STATE/masked/$unit" ] && echo masked || { echo "Failed to get unit file state for $unit" >&2; exit 1; } ;;
mask) : >"$STATE/masked/$unit" ;;
unmask) rm -f "$STATE/masked/$unit" ;;
esac
EOF
    cat >"$bin/sudo" <<'EOF'
#!/bin/sh
VIA_SUDO=1 exec "$@"
EOF
    cat >"$bin/id" <<'EOF'
#!/bin/sh
cat "$STATE/uid"
EOF
    chmod +x "$bin/dpkg-query" "$bin/apt-get" "$bin/systemctl" "$bin/sudo" "$bin/id"
}
make_stubs "$work/bin"

# installed: none, build or all, less the packages named after it with "-".
# tools: the stubs of sudo and systemctl there are. masked: kamailio.service's
# state before the run, and the state expected after it. calls: what the stubs
# are asked, in order, ";" between them. stderr: a piece of what is printed there.
row=0
while IFS='|' read -r name args uid tools installed masked apt code calls stderr; do
    row=$((row + 1))
    state=$work/$row
    bin=$state/bin
    mkdir -p "$state/status" "$state/masked" "$bin"
    for tool in cat dirname grep sed rm dpkg-query apt-get id $tools; do
        ln -s "$work/bin/$tool" "$bin/$tool"
    done
    echo "$uid" >"$state/uid"
    echo "$apt" >"$state/apt"
    : >"$state/log"
    # shellcheck disable=SC2086
    set -- $installed
    case $1 in
    none) present= ;;
    build) present=$build ;;
    all) present="$build $tests" ;;
    esac
    shift
    for pkg in $present; do
        case " $* " in *" -$pkg "*) ;; *) printf 'install ok installed' >"$state/status/$pkg" ;; esac
    done
    [ "${masked%>*}" = no ] || : >"$state/masked/kamailio.service"

    rc=0
    # shellcheck disable=SC2086
    env -i PATH="$bin" STATE="$state" /bin/sh "$scripts/install-deps" $args \
        >"$state/stdout" 2>"$state/stderr" </dev/null || rc=$?

    [ "$rc" = "$code" ] || fail "$name: exit status $rc, expected $code: $(cat "$state/stderr")"
    expected=$(printf '%s\n' "$calls" | tr ';' '\n' | sed -e '/^$/d' \
        -e "s/@install@/install -y -q --no-install-recommends/" \
        -e "s/@build@/$(words "$build")/" -e "s/@tests@/$(words "$tests")/")
    [ "$(cat "$state/log")" = "$expected" ] ||
        fail "$name: asked for
$(cat "$state/log")
expected
$expected"
    after=no
    [ ! -e "$state/masked/kamailio.service" ] || after=yes
    [ "$after" = "${masked#*>}" ] || fail "$name: kamailio.service masked after the run: $after"
    [ -z "$stderr" ] || grep -qF "$stderr" "$state/stderr" ||
        fail "$name: stderr lacks '$stderr': $(cat "$state/stderr")"
done <<TABLE
run-time part only, through sudo||1000|sudo systemctl|none|no>no|ok|0|sudo apt-get update -q;sudo apt-get @install@ @build@|
everything, kamailio held off while it installs|--tests|1000|sudo systemctl|build|no>no|ok|0|systemctl is-enabled kamailio.service;sudo systemctl mask --quiet kamailio.service;sudo apt-get update -q;sudo apt-get @install@ @tests@;sudo systemctl unmask --quiet kamailio.service;sudo systemctl disable --quiet kamailio.service|
the user's own kamailio left alone|--tests|0|systemctl|all -sox|no>no|ok|0|apt-get update -q;apt-get @install@ sox|
the administrator's mask kept|--tests|0|systemctl|build|yes>yes|ok|0|systemctl is-enabled kamailio.service;apt-get update -q;apt-get @install@ @tests@|
apt-get fails: the mask taken off again|--tests|0|systemctl|build|no>no|fail|100|systemctl is-enabled kamailio.service;systemctl mask --quiet kamailio.service;apt-get update -q;apt-get @install@ @tests@;systemctl unmask --quiet kamailio.service|
kamailio left unpacked: the mask kept|--tests|0|systemctl|build|no>yes|unpacked|100|systemctl is-enabled kamailio.service;systemctl mask --quiet kamailio.service;apt-get update -q;apt-get @install@ @tests@|stays masked
interrupted once kamailio is in|--tests|0|systemctl|build|no>no|interrupt|130|systemctl is-enabled kamailio.service;systemctl mask --quiet kamailio.service;apt-get update -q;apt-get @install@ @tests@;systemctl unmask --quiet kamailio.service;systemctl disable --quiet kamailio.service|
no systemd|--tests|0||build|no>no|ok|0|apt-get update -q;apt-get @install@ @tests@|
nothing missing|--tests|1000|sudo systemctl|all|no>no|ok|0||
no sudo|--tests|1000|systemctl|build -cmake|no>no|ok|1||install them as root: cmake
an unknown argument|--test|0|systemctl|none|no>no|ok|2||usage: install-deps [--tests]
TABLE
exit $status
