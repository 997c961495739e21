#!/usr/bin/env bash
# make test-cluster: converts a folder of a few hundred pictures as a Slurm array job of four
# shards on a one-node cluster started here, and checks that the union of the shards'
# outputs and their merged report are those of one vorlix-cli process, byte for byte.
#
# The cluster lives in a temporary folder: its own munge key (made for this run, mode
# 0400), munged on a socket of its own, slurmctld and one slurmd with four CPUs listening on
# 127.0.0.1 only, on ports free at the start. Every daemon started here is stopped on the
# way out, whatever happened.
# usage: test-cluster.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
cli="$build/vorlix-cli"
[ -x "$cli" ] || { echo "test-cluster: no $cli (build first)" >&2; exit 2; }
start=$SECONDS
# The whole test is bounded; each wait below gets what is left of it.
deadline=$((SECONDS + 280))
left() { local s=$((deadline - SECONDS)); [ "$s" -gt 5 ] && echo "$s" || echo 5; }

work=$(mktemp -d /tmp/vorlix-cluster.XXXXXX)
# munged wants every folder above its socket searchable by all; the key's own folder is not.
chmod 711 "$work"
mkdir -m 700 "$work/key"
mkdir -m 755 "$work/run"
mkdir -m 700 "$work/state" "$work/spool" "$work/log"

daemons=(slurmd slurmctld munged)
stop_daemons() {
  local name pid i
  for name in "${daemons[@]}"; do
    [ -s "$work/run/$name.pid" ] || continue
    pid=$(cat "$work/run/$name.pid")
    kill "$pid" 2>/dev/null || continue
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
}
show_logs() {
  local f
  for f in "$work"/log/*.log "$work"/key/munged.log "$work"/slurm-*.out; do
    [ -f "$f" ] || continue
    echo "--- $f (last lines)" >&2
    tail -n 20 "$f" >&2
  done
}
finish() {
  local status=$?
  [ "$status" -eq 0 ] || show_logs
  stop_daemons
  [ -n "${KEEP_CLUSTER_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
  exit "$status"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

fail() { echo "test-cluster: FAILED: $*" >&2; exit 1; }

# --- munge, with a key of this run's own
dd if=/dev/urandom of="$work/key/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/key/munge.key"
socket="$work/run/munge.sock"
munged --key-file="$work/key/munge.key" --socket="$socket" --pid-file="$work/run/munged.pid" \
  --log-file="$work/key/munged.log" --seed-file="$work/key/munged.seed"
munge -n -S "$socket" | unmunge -S "$socket" >/dev/null || fail "munge does not answer"

# --- slurm: one node of four CPUs on 127.0.0.1
read -r ctld_port node_port < <(/usr/bin/python3 -c '
import socket
ss = [socket.socket() for _ in range(2)]
for s in ss: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in ss))')
host=$(hostname -s)
user=$(id -un)
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=vorlixtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
SlurmUser=$user
SlurmdUser=$user
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
PropagateResourceLimits=NONE
# Four CPUs whatever this machine has: the shards are small.
SlurmdParameters=config_overrides
NodeName=vorlix1 NodeHostname=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=vorlix Nodes=vorlix1 Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -i
slurmd -N vorlix1
ready=0
for _ in $(seq 100); do
  if sinfo -h -N -o '%t' 2>/dev/null | grep -qx idle; then ready=1; break; fi
  sleep 0.2
done
[ "$ready" -eq 1 ] || fail "the node did not come up"
echo "test-cluster: cluster up in $((SECONDS - start)) s"

# --- the pictures: a few hundred, of every kind, in a tree, some with awkward names
cd "$work"
/usr/bin/python3 - <<'EOF'
import os
from PIL import Image, ImageDraw
os.makedirs("pics/sub/deeper", exist_ok=True)
kinds = [("bmp", "BMP"), ("png", "PNG"), ("jpg", "JPEG"), ("gif", "GIF")]
n = 0
for tag, folder in (("a", "pics"), ("b", "pics/sub"), ("c", "pics/sub/deeper")):
    for i in range(80):
        ext, fmt = kinds[i % 4]
        w, h = 24 + (i * 7) % 41, 16 + (i * 5) % 29
        im = Image.new("RGB", (w, h), (i * 3 % 256, 255 - i, (i * 11) % 256))
        d = ImageDraw.Draw(im)
        d.line((0, 0, w, h), fill=(255, 255, 255), width=2)
        if i % 9 == 0 and fmt != "JPEG":
            im = im.convert("P", palette=Image.ADAPTIVE, colors=16)
        name = f"{folder}/{tag}{i:03d}.{ext}"
        im.save(name, fmt, **({"quality": 80} if fmt == "JPEG" else {}))
        n += 1
# An animation (carried over), a damaged file (failed), and names a line cannot hold.
frames = [Image.new("P", (20, 20), c) for c in (1, 2, 3)]
frames[0].save("pics/sub/anim.gif", save_all=True, append_images=frames[1:], duration=50, loop=0)
open("pics/sub/broken.png", "wb").write(b"\x89PNG\r\n\x1a\nnot really")
Image.new("RGB", (9, 9), (1, 2, 3)).save("pics/new\nline.bmp", "BMP")
Image.new("RGB", (9, 9), (4, 5, 6)).save(b"pics/caf\xe9 latin1.bmp", "BMP")
Image.new("RGB", (9, 9), (7, 8, 9)).save("pics/sub/空 格.png", "PNG")
open("pics/notes.txt", "w").write("not a picture")
# The list: the files of the top folder one by one, the subfolder as a folder; NUL-separated.
entries = [os.fsencode(os.path.abspath(os.path.join(b"pics", e))) for e in sorted(os.listdir(b"pics"))
           if os.path.isfile(os.path.join(b"pics", e))]
entries.append(os.fsencode(os.path.abspath("pics/sub")))
open("list", "wb").write(b"".join(e + b"\0" for e in entries))
print(f"test-cluster: {n + 5} pictures")
EOF

options=(-0 --to png --output-dir out)
expect_status() {  # the run has a damaged file: status 1, nothing else
  [ "$1" -eq 1 ] || fail "$2 ended with status $1 (expected 1: one damaged file)"
}

# --- one process, the text report, then the JSON report (each into a fresh out/)
status=0
"$cli" --files-from list "${options[@]}" >one.txt 2>one.err || status=$?
expect_status "$status" "the one-process run"
mv out out-text
status=0
"$cli" --files-from list "${options[@]}" --report json >one.json 2>/dev/null || status=$?
expect_status "$status" "the one-process JSON run"
mv out out-json

# --- the cluster: four shards
export VORLIX_CLI="$cli"
status=0
timeout "$(left)" sbatch --wait --quiet --array=0-3 --chdir="$work" --output="$work/slurm-%a.out" \
  "$root/tools/cluster/slurm-convert.sh" list reports "${options[@]}" || status=$?
[ "$status" -eq 0 ] || fail "the array job ended with status $status"
for k in 0 1 2 3; do [ -s "reports/report-$k.json" ] || fail "no report from shard $k"; done
status=0
"$root/tools/cluster/merge-reports" --json merged.json reports/report-*.json >merged.txt || status=$?
expect_status "$status" "merge-reports"

# --- byte for byte: the outputs, the text report (after its time stamp), the JSON lines
# (without the times they took)
diff -r out-text out >/dev/null || fail "the shards' outputs differ from one process's: $(diff -rq out-text out | head -3)"
diff -r out-json out >/dev/null || fail "the JSON run's outputs differ from the text run's"
[ "$(find out -type f | wc -l)" -ge 240 ] || fail "too few outputs: $(find out -type f | wc -l)"
cmp <(tail -n +2 one.txt) <(tail -n +2 merged.txt) || fail "the merged text report differs: $(diff <(tail -n +2 one.txt) <(tail -n +2 merged.txt) | head -5)"
untimed() { sed -E 's/,"ms":[0-9.]+//; s/,"time":"[^"]*"//' "$1"; }
cmp <(untimed one.json) <(untimed merged.json) || fail "the merged JSON differs: $(diff <(untimed one.json) <(untimed merged.json) | head -5)"
# Every shard converted a quarter, give or take one file.
for k in 0 1 2 3; do
  files=$(grep -c '"index"' "reports/report-$k.json")
  total=$(grep -c '"index"' one.json)
  [ $((files * 4 - total)) -le 4 ] && [ $((total - files * 4)) -le 4 ] || fail "shard $k holds $files of $total files"
done
grep -q '"result":"animation"' merged.json || fail "no animation in the merged report"

echo "test-cluster: 4 shards on Slurm equal one process ($(grep -c '"index"' one.json) files) in $((SECONDS - start)) s"
echo "1 passed, 0 failed"
