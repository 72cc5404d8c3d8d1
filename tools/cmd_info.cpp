// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 info: what the window program's info window shows, as text or JSON.
#include <ornis64.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "camera_defaults.h"
#include "camera_handle.h"
#include "camera_info.h"
#include "camera_texts.h"
#include "camera_session.h"
#include "camera_values.h"
#include "cli_errors.h"
#include "commands.h"
#include "exposure_limits.h"
#include "json_text.h"
#include "stream_loss.h"

namespace cli {
namespace {

struct InfoRow {
  std::string label;                // "MCU2 Version:"; empty for a value of the JSON only
  std::string key;                  // "mcu2_version"
  std::optional<std::string> text;  // none: the query failed ("???")
  std::string json;                 // the value as JSON; "null" when it failed
};

class InfoCollector {
 public:
  // PrintJson writes `json` as it stands, so it has to be a complete JSON value already: bare
  // digits for a number, a quoted string as AddText makes it.
  void Add(std::string label, std::string key, std::string text, std::string json) {
    rows_.push_back({std::move(label), std::move(key), std::move(text), std::move(json)});
  }
  void AddText(std::string label, std::string key, const std::string &text) {
    Add(std::move(label), std::move(key), text, JsonQuoted(text));
  }
  // A failed query: "???" in the text, null in JSON, and its error reported.
  void AddFailed(std::string label, std::string key, const char *operation, int32_t result) {
    rows_.push_back({std::move(label), std::move(key), std::nullopt, "null"});
    errors_.push_back(ResultText(operation, result));
  }

  // A value of the JSON form only, with no line in the text.
  void AddJsonOnly(std::string key, std::string json) {
    rows_.push_back({"", std::move(key), std::nullopt, std::move(json)});
  }
  void AddError(std::string error) { errors_.push_back(std::move(error)); }

  const std::vector<InfoRow> &Rows() const { return rows_; }
  const std::vector<std::string> &Errors() const { return errors_; }

 private:
  std::vector<InfoRow> rows_;
  std::vector<std::string> errors_;
};

// {"type": "0x1000", "name": "ILX554B"}
std::string SensorJson(uint16_t sensorType) {
  return "{\"type\": " + JsonQuoted(camera_texts::SensorTypeText(sensorType)) +
         ", \"name\": " + JsonQuoted(ls_getsensorname(sensorType)) + "}";
}

// The exposure range the sensor accepts: "1053..2100000000 µs", in JSON
// [1053, 2100000000]; "unknown" (null) for a sensor the catalogue lacks.
void AddExposureLimits(uint16_t sensorType, InfoCollector &info) {
  const auto limits = ExposureLimitsOf(sensorType);
  if (!limits) {
    info.Add("Exposure:", "exposure_limits_us", "unknown", "null");
    return;
  }
  std::string json = "[";
  json += std::to_string(limits->minUs);
  json += ", ";
  json += std::to_string(limits->maxUs);
  json += ']';
  info.Add("Exposure:", "exposure_limits_us", ExposureRangeText(*limits), json);
}

void CollectDeviceInfo(const CameraSession &session, InfoCollector &info) {
  const int32_t listed = session.ListIndex();
  info.Add("Index:", "index", std::to_string(listed), std::to_string(listed));
  const camera_info::CameraInfo asked =
      camera_info::AskCamera(session.Index(), camera_defaults::kCommandTimeoutMs);
  info.AddText("Vendor:", "vendor", asked.vendor);
  info.AddText("Product:", "product", asked.product);
  info.AddText("SerialNo:", "serial", asked.serial);
  info.AddText("MCU1 Version:", "mcu1_version", VersionText(asked.mcu1Version));

  if (asked.mcu2Version.result == 0)
    info.AddText("MCU2 Version:", "mcu2_version", VersionText(asked.mcu2Version.value));
  else
    info.AddFailed("MCU2 Version:", "mcu2_version", "GET MCU2 VERSION", asked.mcu2Version.result);

  if (const camera_open::SensorReading &sensor = asked.sensor; sensor.result == 0) {
    info.Add("Pixel:", "pixel_count", std::to_string(sensor.pixelCount), std::to_string(sensor.pixelCount));
    info.Add("Sensor:", "sensor", SensorText(sensor.sensorType), SensorJson(sensor.sensorType));
    AddExposureLimits(sensor.sensorType, info);
  } else {
    info.AddFailed("Pixel:", "pixel_count", "GET SENSORTYPE", sensor.result);
    info.AddFailed("Sensor:", "sensor", "GET SENSORTYPE", sensor.result);
  }

  if (asked.mcu2Sensor.result == 0)
    info.Add("MCU2 Sensor:", "mcu2_sensor", SensorText(asked.mcu2Sensor.value),
             SensorJson(asked.mcu2Sensor.value));
  else
    info.AddFailed("MCU2 Sensor:", "mcu2_sensor", "GET MCU2 SENSORTYPE", asked.mcu2Sensor.result);

  if (const int32_t packet = asked.packetLength.value; asked.packetLength.result == 0)
    info.Add("MCU2 Packet:", "packet_length", std::to_string(packet) + " Bytes", std::to_string(packet));
  else
    info.AddFailed("MCU2 Packet:", "packet_length", "GET PACKELENGTH", asked.packetLength.result);

  if (const uint32_t custom = asked.customFirmware.value; asked.customFirmware.result == 0)
    info.Add("Custom:", "custom", std::to_string(custom), std::to_string(custom));
  else
    info.AddFailed("Custom:", "custom", "GET CUSTOM FIRMWARE", asked.customFirmware.result);

  info.AddText("LibVersion:", "lib_version", VersionText(asked.libVersion));
}

// The reader's scheduling and the stream counters by the library's names, as
// the camera API gives them for a camera it opens: the frames its start
// would discard, zeros otherwise. The camera is opened by the same index
// once the ls_ session has closed it.
void AddStreamCounters(int32_t listIndex, InfoCollector &info) {
  try {
    const CameraHandle camera(std::nullopt, listIndex);
    ornis64_stream_stats stats{};
    if (const int32_t result = ornis64_get_stream_stats(camera.Get(), &stats); result != 0) {
      info.AddJsonOnly("stream_counters", "null");
      info.AddError(ResultText("GET STREAM STATS", result));
      return;
    }
    std::string json = "{";
    for (const NamedCount &count : StreamCounts(stats))
      json += (json.size() > 1 ? ", " : "") + JsonQuoted(count.name) + ": " + std::to_string(count.value);
    info.AddJsonOnly("reader_priority", std::to_string(camera.Info().reader_priority));
    info.AddJsonOnly("stream_counters", json + "}");
  } catch (const Failure &failure) {
    info.AddJsonOnly("reader_priority", "null");
    info.AddJsonOnly("stream_counters", "null");
    info.AddError(failure.what());
  }
}

void PrintText(const InfoCollector &info) {
  std::size_t width = 0;
  for (const InfoRow &row : info.Rows()) width = std::max(width, row.label.size());
  for (const InfoRow &row : info.Rows())
    if (!row.label.empty())
      std::cout << row.label << std::string(width + 2 - row.label.size(), ' ') << row.text.value_or("???")
                << '\n';
}

void PrintJson(const InfoCollector &info) {
  std::cout << '{';
  const auto &rows = info.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    std::cout << (i ? ",\n " : "") << JsonQuoted(rows[i].key) << ": " << rows[i].json;
  std::cout << "}\n";
}

}  // namespace

int RunInfo(Arguments &args) {
  bool json = false;
  const DeviceChoice choice = TakeDeviceOptions(args, {{"--json", &json}});
  args.ExpectEnd();

  InfoCollector info;
  int32_t listIndex = -1;
  {
    const CameraSession session(choice);
    CollectDeviceInfo(session, info);
    listIndex = session.ListIndex();
  }
  if (json) AddStreamCounters(listIndex, info);
  if (json)
    PrintJson(info);
  else
    PrintText(info);
  for (const std::string &error : info.Errors()) std::cerr << "ornis64: " << error << '\n';
  return info.Errors().empty() ? kExitOk : kExitFailure;
}

}  // namespace cli
