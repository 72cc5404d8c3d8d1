// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 list: the cameras on the bus, also those this process may not
// open; with --watch, then every camera that arrives or leaves.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "access_text.h"
#include "camera_values.h"
#include "cli_errors.h"
#include "commands.h"
#include "device_listing.h"
#include "hotplug_events.h"
#include "interrupt_guard.h"
#include "json_text.h"

namespace cli {
namespace {

// What a row shows of a camera that may not be opened, in place of its texts.
std::string RefusalText(const ornis64_device &device) {
  return access_text::AccessText(device.access) + " [" + LocationText(device) + "]";
}

void PrintTable(const std::vector<ornis64_device> &devices) {
  std::size_t productWidth = 7;  // "PRODUCT"
  std::size_t serialWidth = 6;   // "SERIAL"
  for (const ornis64_device &device : devices) {
    if (!Accessible(device)) continue;
    productWidth = std::max(productWidth, std::string_view(device.product).size());
    serialWidth = std::max(serialWidth, std::string_view(device.serial).size());
  }
  std::cout << std::left << std::setw(7) << "INDEX" << std::setw(productWidth + 2) << "PRODUCT"
            << std::setw(serialWidth + 2) << "SERIAL"
            << "MCU1\n";
  for (std::size_t index = 0; index < devices.size(); ++index) {
    const ornis64_device &device = devices[index];
    std::cout << std::setw(7) << index;
    if (Accessible(device))
      std::cout << std::setw(productWidth + 2) << device.product << std::setw(serialWidth + 2)
                << device.serial << VersionText(device.mcu1_version) << '\n';
    else
      std::cout << RefusalText(device) << '\n';
  }
}

// {"product": ..., "serial": ..., "mcu1_version": ..., "access": null}, the
// access the text of the refusal for a camera that may not be opened.
std::string JsonFields(const ornis64_device &device) {
  return "\"product\": " + JsonQuoted(device.product) + ", \"serial\": " + JsonQuoted(device.serial) +
         ", \"mcu1_version\": " + JsonQuoted(VersionText(device.mcu1_version)) + ", \"access\": " +
         (Accessible(device) ? std::string("null") : JsonQuoted(access_text::AccessText(device.access)));
}

void PrintJson(const std::vector<ornis64_device> &devices) {
  std::cout << '[';
  for (std::size_t i = 0; i < devices.size(); ++i)
    std::cout << (i ? ",\n " : "") << "{\"index\": " << i << ", " << JsonFields(devices[i]) << '}';
  std::cout << "]\n";
}

// "VC000003 (ornis64 virtual line camera, MCU1 01.02)"; a camera without a
// serial number or without access is named by where it sits.
std::string EventText(const HotplugEvent &event) {
  const ornis64_device &device = event.device;
  const std::string name = device.serial[0] != '\0' ? std::string(device.serial) : LocationText(device);
  if (!event.arrived) return "left: " + name;
  if (!Accessible(device))
    return "arrived: " + LocationText(device) + ", " + access_text::AccessText(device.access);
  return "arrived: " + name + " (" + device.product + ", MCU1 " + VersionText(device.mcu1_version) + ")";
}

std::string EventJson(const HotplugEvent &event) {
  return std::string("{\"event\": ") + (event.arrived ? "\"arrived\"" : "\"left\"") + ", " +
         JsonFields(event.device) + "}";
}

// Until Ctrl-C or SIGTERM: one line for each camera that arrives or leaves,
// written at once so that a script reading the pipe sees it.
int Watch(HotplugEvents &events, bool json) {
  while (!InterruptGuard::Interrupted()) {
    for (const HotplugEvent &event : events.Take())
      std::cout << (json ? EventJson(event) : EventText(event)) << std::endl;
    if (!std::cout) return kExitFailure;
  }
  return kExitSignalBase + InterruptGuard::Signal();
}

}  // namespace

int RunList(Arguments &args) {
  bool json = false;
  bool watch = false;
  while (args.AtOption()) {
    const std::string option = args.TakeOption();
    if (option == "--json")
      json = true;
    else if (option == "--watch")
      watch = true;
    else
      throw UsageError("unknown option " + option);
  }
  args.ExpectEnd();

  // Watching starts before the listing, so that no camera falls between.
  std::optional<InterruptGuard> interrupt;
  std::optional<HotplugEvents> events;
  if (watch) {
    interrupt.emplace();
    events.emplace();
  }

  const std::vector<ornis64_device> devices = ListDevices();
  if (devices.empty()) std::cerr << "No DEVICES FOUND\n";
  if (json)
    PrintJson(devices);
  else if (!devices.empty())
    PrintTable(devices);
  if (watch) {
    std::cout << std::flush;
    return Watch(*events, json);
  }
  if (!devices.empty() && std::none_of(devices.begin(), devices.end(), Accessible)) {
    std::cerr << "ornis64: no camera can be opened by this user\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace cli
