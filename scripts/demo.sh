#!/usr/bin/env bash
# The main job: builds everything and runs the system against the stand-ins.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
if [ ! -x "$bin/linksvr" ] || [ ! -x "$bin/orbsvr" ] || [ ! -x "$bin/camsvc" ] || [ ! -x "$bin/ipccli" ] ||
  [ ! -x "$bin/orbcli" ]; then
  echo
  echo "Built: $(ls "$bin" 2>/dev/null | tr '\n' ' ')"
  echo "The demo will start camsvc (camera-service simulator), linksvr and orbsvr in a"
  echo "temporary IPC_ROOT, connect ipccli, log in, record live video and audio into out/demo/,"
  echo "talk a sample tone into the camera's speaker, and log in to orbsvr with orbcli, once"
  echo "those programs exist."
  exit 0
fi
exec scripts/run-demo.sh
