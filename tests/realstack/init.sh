#!/bin/busybox sh
# /init of the test guest: mounts the kernel file systems, loads the USB host
# controller driver, waits for the camera, runs every guest test and reports
# one result line on the console before it powers the machine off.
/bin/busybox --install -s /bin
export PATH=/bin:/tests
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in usb-common usbcore xhci-hcd xhci-pci; do
  insmod /lib/modules/$m.ko || echo "init: insmod $m failed"
done

finish() {
  echo "REALSTACK RESULT: $1"
  sync
  poweroff -f
}

# The camera appears once the controller has enumerated it.
found=
for _ in $(seq 100); do
  for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = 1209 ] && found=$d
  done
  [ -n "$found" ] && break
  sleep 0.1
done
[ -n "$found" ] || { ls /sys/bus/usb/devices; finish "FAIL (no camera on the bus)"; }
echo "init: camera at $found, speed $(cat "$found/speed") Mb/s"

failed=
run() { # NAME COMMAND...
  name=$1
  shift
  echo "==== $name"
  "$@" || failed="$failed $name"
}
run probe realstack-probe

[ -z "$failed" ] && finish PASS
finish "FAIL ($failed)"
