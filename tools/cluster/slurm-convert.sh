#!/usr/bin/env bash
# An array job that converts one list of pictures in shards, one shard a task:
#
#   sbatch --array=0-7 tools/cluster/slurm-convert.sh LIST REPORTS [vorlix-cli options...]
#
# LIST holds the pictures (or folders), one a line, or NUL-separated when the options
# include -0; every task reads the whole list and converts the entries whose position
# modulo the number of tasks is its own. Each task writes its JSON report to
# REPORTS/report-K.json (K counted from 0); tools/cluster/merge-reports REPORTS/report-*.json
# then gives the run's one report. The options go to every task unchanged, e.g.
# --to png --output-dir /scratch/out. The tasks run vorlix-cli from PATH, or $VORLIX_CLI.
#SBATCH --job-name=vorlix-convert
#SBATCH --array=0-3
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=0-N $0 LIST REPORTS [vorlix-cli options...]" >&2
  exit 2
fi
list=$1
reports=$2
shift 2

: "${SLURM_ARRAY_TASK_ID:?not an array task (submit with sbatch --array)}"
: "${SLURM_ARRAY_TASK_COUNT:?not an array task (submit with sbatch --array)}"
# An array may start anywhere (--array=1-8) or step (--array=0-14:2); the shard is the
# task's rank in it.
min=${SLURM_ARRAY_TASK_MIN:-0}
step=${SLURM_ARRAY_TASK_STEP:-1}
shard=$(( (SLURM_ARRAY_TASK_ID - min) / step ))
count=$SLURM_ARRAY_TASK_COUNT

mkdir -p -- "$reports"
report="$reports/report-$shard.json"
# The report is written under a temporary name and renamed when the task ends, so a task
# that died leaves no report that looks complete.
status=0
"${VORLIX_CLI:-vorlix-cli}" --shard "$shard/$count" --files-from "$list" --report json "$@" \
  >"$report.part" || status=$?
# 0: every file converted; 1: some failed, which the report lists (merge-reports says so
# in its exit status). Anything else is the task's own failure.
if [ "$status" -gt 1 ]; then
  echo "vorlix-cli ended with status $status; no report for shard $shard/$count" >&2
  exit "$status"
fi
mv -f -- "$report.part" "$report"
