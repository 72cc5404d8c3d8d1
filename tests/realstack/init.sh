#!/bin/busybox sh
# /init of the test guest: mounts the kernel file systems, loads the USB host
# controller driver, runs every guest test program against the camera and
# reports one result line on the console before it powers the machine off.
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

camera_devnum() { # the bus address of the camera, empty while none is there
  for d in /sys/bus/usb/devices/*; do
    if [ "$(cat "$d/idVendor" 2>/dev/null)" = 1209 ]; then cat "$d/devnum"; return; fi
  done
}

wait_for_camera() { # [OLD_DEVNUM]: until a camera other than OLD_DEVNUM is enumerated
  for _ in $(seq 200); do
    n=$(camera_devnum)
    if [ -n "$n" ] && [ "$n" != "$1" ]; then
      # usbfs node present too, so that libusb can open it
      ls /dev/bus/usb/*/* >/dev/null 2>&1 && return 0
    fi
    sleep 0.1
  done
  return 1
}

# Plugs the bench camera with the identity of the REALSTACK_* variables and
# waits until the kernel has enumerated it, before a test program starts:
# the guest has no udev daemon, so libusb sees only devices present at its start.
bench_camera() {
  old=$(camera_devnum)
  r=$(vcamctl identity) || return 1
  if [ "$r" = replugged ] || [ -z "$old" ]; then wait_for_camera "$old" || return 1; fi
}

# realstack.only=NAME on the kernel command line runs only that program.
only=$(sed -n 's/.*realstack\.only=\([^ ]*\).*/\1/p' /proc/cmdline)
failed=
run() { # NAME COMMAND...
  name=$1
  shift
  [ -z "$only" ] || [ "$only" = "$name" ] || return 0
  echo "==== $name"
  echo "$name" >> /tmp/ran
  if bench_camera; then
    "$@" || failed="$failed $name"
  else
    echo "init: the camera did not appear"
    failed="$failed $name"
  fi
}

wait_for_camera "" || finish "FAIL (no camera on the bus)"
echo "init: camera enumerated, $(cat /sys/bus/usb/devices/1-1/speed 2>/dev/null) Mb/s"
run probe realstack-probe
gtest="--gtest_brief=1 --gtest_color=no"
run device realstack-device $gtest --gtest_filter=-Unplug.*
# The command suites plug the camera their fixture plugs: the model's
# default texts and release with serial number CMD0001.
(
  failed=
  export REALSTACK_MANUFACTURER=default REALSTACK_PRODUCT=default REALSTACK_SERIAL=CMD0001 REALSTACK_BCD=0
  # A control OUT data stage cannot end short on a real bus (the host sends
  # it all), so the stand-in's short-OUT case stays with the in-process tier.
  run commands realstack-commands $gtest --gtest_filter=-FamilyTest.FlashTransferFailures
  [ -z "$failed" ]
) || failed="$failed commands"
# The same discovery tests for a camera without a manufacturer string and
# with another serial number and release (a new identity: the device replugs).
(
  failed=
  export REALSTACK_MANUFACTURER= REALSTACK_SERIAL=rs-second REALSTACK_BCD=0x0207
  run device-other-identity realstack-device $gtest --gtest_filter=Discovery.*
  [ -z "$failed" ]
) || failed="$failed device-other-identity"
run unplug realstack-device $gtest --gtest_filter=Unplug.*
run measure realstack-measure
# The camera API suite plugs a second camera (its own usbredir connection,
# side channel /dev/ttyS2) and needs udevd: libusb's hot-plug hears of a
# camera that leaves and comes back only through it. Last, as no other
# program expects a daemon that lets libusb see the bus change.
if [ -z "$only" ] || [ "$only" = camera-api ]; then
  mkdir -p /run && mount -t tmpfs tmpfs /run
  systemd-udevd --daemon --resolve-names=never
  for _ in $(seq 100); do [ -S /run/udev/control ] && break; sleep 0.1; done
  [ -S /run/udev/control ] || echo "init: udevd did not start"
  run camera-api realstack-camera-api $gtest
fi

[ -s /tmp/ran ] || finish "FAIL (no test program ran)"
[ -z "$failed" ] && finish PASS
finish "FAIL ($failed)"
