#!/bin/busybox sh
# First process of the test machine: sets up the system, loads the sound modules, runs the
# scenarios named by the kernel's command line (qp_scenarios=a,b,...), prints each scenario's files
# between markers on the console, and powers off.
/bin/busybox --install -s /bin
export PATH=/opt/qp/bin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts && mount -t devpts devpts /dev/pts
mkdir -p /tmp && mount -t tmpfs tmp /tmp

# Each line: the module's file, then its parameters.
while read -r module parameters; do
  # shellcheck disable=SC2086 # one word a parameter
  insmod "/modules/$module" $parameters || echo "@@@ module-failed $module"
done </modules/order

. /scenarios.sh
for script in /guest/*.sh; do
  [ -f "$script" ] && . "$script"
done

echo "@@@ machine-ready $(cut -d' ' -f1 /proc/uptime)"
for scenario in $(echo "$qp_scenarios" | tr ',' ' '); do
  OUT=/tmp/out/$scenario
  mkdir -p "$OUT"
  echo "@@@ begin $scenario"
  "scenario_$scenario" >"$OUT/scenario.log" 2>&1
  echo "status $?" >>"$OUT/scenario.log"
  for file in "$OUT"/*; do
    echo "@@@ file $scenario $(basename "$file")"
    gzip -c "$file" | base64
    echo "@@@ end-file"
  done
  echo "@@@ end $scenario"
done
echo "@@@ done"
sync
poweroff -f
