// libusb's parsed descriptors: configuration (interfaces, alternate
// settings, endpoints, the bytes of descriptors it does not know as
// `extra`), SuperSpeed endpoint companion, BOS and its device capabilities.
// The configuration comes from the device model's bytes, the BOS from the
// device over GET_DESCRIPTOR like any other host, so the parsers read
// whatever a device sends.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libusb_objects.h"
#include "transfers.h"
#include "usb_descriptors.h"

namespace {

// Turns raw descriptor bytes into the structures libusb callers expect, and releases them again. A
// Walker steps through the bytes; parse_config gathers interfaces in vectors before copying them
// to arrays, and parse_capability decodes one entry of a BOS that was read earlier. The results
// own copies and do not depend on the source bytes. Configuration trees use new and delete, while
// companion, BOS and capability structures use calloc or malloc and free, so each result must go
// to its own free function.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The caller owns the copy and releases it with delete[]. Empty input gives null, which matches an
// extra_length of 0 and which delete[] accepts.
unsigned char *copy_bytes(const uint8_t *from, size_t n) {
  if (n == 0) return nullptr;
  auto *to = new unsigned char[n];
  std::memcpy(to, from, n);
  return to;
}

// One descriptor after another; a descriptor that claims to run past the
// end or to be shorter than its header ends the walk.
struct Walker {
  // Borrowed: the bytes must outlive the walker and every pointer taken from here().
  const uint8_t *data;
  size_t size;
  size_t pos = 0;
  // The other members may be relied on only while this is true. A length of at least 2 makes
  // next() advance, so a zero length byte cannot loop forever. With size 10 and pos 8, a length of
  // 3 ends the walk because 11 exceeds 10.
  bool more() const { return pos + 2 <= size && data[pos] >= 2 && pos + data[pos] <= size; }
  const uint8_t *here() const { return data + pos; }
  uint8_t length() const { return data[pos]; }
  uint8_t type() const { return data[pos + 1]; }
  void next() { pos += data[pos]; }
};

// Bytes up to the next descriptor of one of the given types.
void collect_extra(Walker &w, std::vector<uint8_t> &extra, std::initializer_list<uint8_t> stop) {
  while (w.more()) {
    // The stop types are tested before copying, so the descriptor that ends the run stays under
    // the walker for the caller to parse.
    for (uint8_t t : stop)
      if (w.type() == t) return;
    // Headers are copied along with the contents, so the result can be walked again, as the
    // SuperSpeed companion lookup does.
    extra.insert(extra.end(), w.here(), w.here() + w.length());
    w.next();
  }
}

// One alternate setting during parsing. endpoint_extra[i] belongs to endpoints[i], so both must
// grow together; the pointers inside desc and the endpoints stay null until the final arrays are
// built.
struct AltSetting {
  libusb_interface_descriptor desc{};
  std::vector<uint8_t> extra;
  std::vector<libusb_endpoint_descriptor> endpoints;
  std::vector<std::vector<uint8_t>> endpoint_extra;
};

// Works in two passes, since the array sizes are known only after the walk. A bad header fails
// before anything is allocated and leaves *out untouched; a malformed descriptor further on just
// ends the walk, and what came before it is returned as a success.
int parse_config(const std::vector<uint8_t> &bytes, libusb_config_descriptor **out) {
  if (bytes.size() < LIBUSB_DT_CONFIG_SIZE || bytes[1] != LIBUSB_DT_CONFIG) return LIBUSB_ERROR_IO;
  // Neither the claimed nor the received length may be exceeded: a claim of 32 with 40 bytes
  // present walks 32, with 25 present it walks 25.
  const size_t total = std::min<size_t>(le16(&bytes[2]), bytes.size());
  Walker w{bytes.data(), total};
  auto *config = new libusb_config_descriptor{};
  config->bLength = bytes[0];
  config->bDescriptorType = bytes[1];
  config->wTotalLength = le16(&bytes[2]);
  config->bNumInterfaces = bytes[4];
  config->bConfigurationValue = bytes[5];
  config->iConfiguration = bytes[6];
  config->bmAttributes = bytes[7];
  config->MaxPower = bytes[8];
  w.next();
  std::vector<uint8_t> extra;
  // Descriptors ahead of the first interface, such as an interface association, belong to the
  // configuration itself.
  collect_extra(w, extra, {LIBUSB_DT_INTERFACE});
  config->extra = copy_bytes(extra.data(), extra.size());
  config->extra_length = static_cast<int>(extra.size());

  std::vector<std::vector<AltSetting>> interfaces;  // by order of first appearance
  // numbers[k] is the bInterfaceNumber shared by all settings in interfaces[k].
  std::vector<uint8_t> numbers;
  // Each round leaves the walker at the next interface, at an endpoint too short to parse, or at
  // the end; the last two finish the loop.
  while (w.more() && w.type() == LIBUSB_DT_INTERFACE && w.length() >= LIBUSB_DT_INTERFACE_SIZE) {
    AltSetting alt;
    // The leading fields are single bytes in wire order, so they can be copied as a block.
    // Endpoints hold a 16-bit little-endian value and are read field by field.
    std::memcpy(&alt.desc, w.here(), LIBUSB_DT_INTERFACE_SIZE);
    w.next();
    collect_extra(w, alt.extra, {LIBUSB_DT_INTERFACE, LIBUSB_DT_ENDPOINT});
    while (w.more() && w.type() == LIBUSB_DT_ENDPOINT && w.length() >= LIBUSB_DT_ENDPOINT_SIZE) {
      libusb_endpoint_descriptor ep{};
      const uint8_t *p = w.here();
      ep.bLength = p[0];
      ep.bDescriptorType = p[1];
      ep.bEndpointAddress = p[2];
      ep.bmAttributes = p[3];
      ep.wMaxPacketSize = le16(p + 4);
      ep.bInterval = p[6];
      // Audio endpoints carry two more bytes than the usual seven; for others these fields stay
      // zero.
      if (p[0] >= LIBUSB_DT_ENDPOINT_AUDIO_SIZE) {
        ep.bRefresh = p[7];
        ep.bSynchAddress = p[8];
      }
      w.next();
      std::vector<uint8_t> ep_extra;
      collect_extra(w, ep_extra, {LIBUSB_DT_INTERFACE, LIBUSB_DT_ENDPOINT});
      alt.endpoints.push_back(ep);
      alt.endpoint_extra.push_back(std::move(ep_extra));
    }
    // The number found replaces the number declared, because lookup and freeing index the array by
    // it. A declared 3 with two parsed endpoints becomes 2.
    alt.desc.bNumEndpoints = static_cast<uint8_t>(alt.endpoints.size());
    // Settings are grouped by interface number even when they are not adjacent: numbers 0, 1, 1, 0
    // give two interfaces with two settings each.
    size_t k = 0;
    while (k < numbers.size() && numbers[k] != alt.desc.bInterfaceNumber) ++k;
    if (k == numbers.size()) {
      numbers.push_back(alt.desc.bInterfaceNumber);
      interfaces.emplace_back();
    }
    interfaces[k].push_back(std::move(alt));
  }

  // Counts distinct interface numbers, not alternate settings, and overrides the header's claim
  // for the same reason as the endpoint count.
  config->bNumInterfaces = static_cast<uint8_t>(interfaces.size());
  auto *ifaces = interfaces.empty() ? nullptr : new libusb_interface[interfaces.size()]{};
  for (size_t i = 0; i < interfaces.size(); ++i) {
    auto *alts = new libusb_interface_descriptor[interfaces[i].size()]{};
    for (size_t a = 0; a < interfaces[i].size(); ++a) {
      AltSetting &src = interfaces[i][a];
      alts[a] = src.desc;
      alts[a].extra = copy_bytes(src.extra.data(), src.extra.size());
      alts[a].extra_length = static_cast<int>(src.extra.size());
      // Without endpoints the pointer stays null from desc, and bNumEndpoints is 0, so no loop
      // reads it.
      if (!src.endpoints.empty()) {
        auto *eps = new libusb_endpoint_descriptor[src.endpoints.size()];
        for (size_t e = 0; e < src.endpoints.size(); ++e) {
          eps[e] = src.endpoints[e];
          eps[e].extra = copy_bytes(src.endpoint_extra[e].data(), src.endpoint_extra[e].size());
          eps[e].extra_length = static_cast<int>(src.endpoint_extra[e].size());
        }
        alts[a].endpoint = eps;
      }
    }
    ifaces[i].altsetting = alts;
    ifaces[i].num_altsetting = static_cast<int>(interfaces[i].size());
  }
  config->interface = ifaces;
  *out = config;
  return 0;
}

// The address includes the direction bit, so 0x81 and 0x01 are different endpoints. If several
// alternate settings share an address, the first one wins. The result points into the
// configuration and dies with it.
const libusb_endpoint_descriptor *find_endpoint(const libusb_config_descriptor *c, unsigned char address) {
  for (int i = 0; i < c->bNumInterfaces; ++i)
    for (int a = 0; a < c->interface[i].num_altsetting; ++a) {
      const auto &alt = c->interface[i].altsetting[a];
      for (int e = 0; e < alt.bNumEndpoints; ++e)
        if (alt.endpoint[e].bEndpointAddress == address) return &alt.endpoint[e];
    }
  return nullptr;
}

// Common path of the three capability getters. `size` is the smallest wire length accepted,
// checked before `fill` runs, so `fill` may read bytes 3 to size - 1 without checks of its own. A
// wrong type or a short descriptor gives LIBUSB_ERROR_IO and leaves *out unchanged.
template <typename T>
int parse_capability(const libusb_bos_dev_capability_descriptor *cap, uint8_t type, size_t size, T **out,
                     void (*fill)(T *, const uint8_t *)) {
  if (cap == nullptr || out == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  if (cap->bDevCapabilityType != type || cap->bLength < size) return LIBUSB_ERROR_IO;
  auto *d = static_cast<T *>(std::calloc(1, sizeof(T)));
  if (d == nullptr) return LIBUSB_ERROR_NO_MEM;
  // The capability was copied whole from the wire, so its memory can be read by wire offset.
  const auto *raw = reinterpret_cast<const uint8_t *>(cap);
  d->bLength = raw[0];
  d->bDescriptorType = raw[1];
  d->bDevCapabilityType = raw[2];
  fill(d, raw);
  *out = d;
  return 0;
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device *dev, uint8_t config_index,
                                             struct libusb_config_descriptor **config) {
  if (dev == nullptr || config == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // The index is only checked against the count; it does not select among different bytes.
  if (config_index >= dev->device->descriptor().num_configurations) return LIBUSB_ERROR_NOT_FOUND;
  return parse_config(vcam::configuration_descriptor_bytes(), config);
}

// Index 0 stands for the active configuration; null arguments are rejected by the function called.
int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device *dev,
                                                    struct libusb_config_descriptor **config) {
  return libusb_get_config_descriptor(dev, 0, config);
}

int LIBUSB_CALL libusb_get_config_descriptor_by_value(libusb_device *dev, uint8_t value,
                                                      struct libusb_config_descriptor **config) {
  if (dev == nullptr || config == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  const auto bytes = vcam::configuration_descriptor_bytes();
  // Byte 5 is bConfigurationValue, the number used to select a configuration, which is not its
  // index. The size is checked first so that this byte exists.
  if (bytes.size() < LIBUSB_DT_CONFIG_SIZE || bytes[5] != value) return LIBUSB_ERROR_NOT_FOUND;
  return parse_config(bytes, config);
}

// Frees from the inside out, since each array holds the pointers needed to reach the level below.
// It relies on the counts parse_config stored, so callers must not alter them.
void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor *config) {
  if (config == nullptr) return;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface &iface = config->interface[i];
    for (int a = 0; a < iface.num_altsetting; ++a) {
      const libusb_interface_descriptor &alt = iface.altsetting[a];
      for (int e = 0; e < alt.bNumEndpoints; ++e) delete[] alt.endpoint[e].extra;
      delete[] alt.endpoint;
      delete[] alt.extra;
    }
    delete[] iface.altsetting;
  }
  delete[] config->interface;
  delete[] config->extra;
  delete config;
}

int LIBUSB_CALL libusb_get_ss_endpoint_companion_descriptor(
    libusb_context *, const struct libusb_endpoint_descriptor *endpoint,
    struct libusb_ss_endpoint_companion_descriptor **ep_comp) {
  if (endpoint == nullptr || ep_comp == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // A negative length would turn into a huge size_t, so it is raised to 0; with size 0 the walker
  // never reads the pointer, which may be null.
  Walker w{endpoint->extra, static_cast<size_t>(std::max(0, endpoint->extra_length))};
  for (; w.more(); w.next()) {
    if (w.type() != LIBUSB_DT_SS_ENDPOINT_COMPANION || w.length() < LIBUSB_DT_SS_ENDPOINT_COMPANION_SIZE)
      continue;
    auto *d = static_cast<libusb_ss_endpoint_companion_descriptor *>(std::calloc(1, sizeof **ep_comp));
    if (d == nullptr) return LIBUSB_ERROR_NO_MEM;
    const uint8_t *p = w.here();
    d->bLength = p[0];
    d->bDescriptorType = p[1];
    d->bMaxBurst = p[2];
    d->bmAttributes = p[3];
    d->wBytesPerInterval = le16(p + 4);
    *ep_comp = d;
    return 0;
  }
  return LIBUSB_ERROR_NOT_FOUND;
}

void LIBUSB_CALL
libusb_free_ss_endpoint_companion_descriptor(struct libusb_ss_endpoint_companion_descriptor *d) {
  std::free(d);
}

// Reads twice: the five-byte header first, to learn the total length, then the whole set with a
// buffer of that size.
int LIBUSB_CALL libusb_get_bos_descriptor(libusb_device_handle *h, struct libusb_bos_descriptor **bos) {
  if (h == nullptr || bos == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  uint8_t header[LIBUSB_DT_BOS_SIZE] = {};
  int r = vcam::control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_BOS << 8, 0,
                                 header, sizeof header, 1000);
  if (r < 0) return r;  // a USB 2.0 device without BOS stalls: LIBUSB_ERROR_PIPE
  if (r < LIBUSB_DT_BOS_SIZE || header[1] != LIBUSB_DT_BOS) return LIBUSB_ERROR_IO;
  // The length is a 16-bit field, so the buffer is at most 65535 bytes and its size fits the
  // transfer's length argument.
  std::vector<uint8_t> bytes(le16(header + 2));
  if (bytes.size() < LIBUSB_DT_BOS_SIZE) return LIBUSB_ERROR_IO;
  r = vcam::control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_BOS << 8, 0,
                             bytes.data(), static_cast<uint16_t>(bytes.size()), 1000);
  if (r < 0) return r;
  // After a short read only the bytes received are walked, so a capability cut off at the end is
  // left out.
  bytes.resize(static_cast<size_t>(r));
  Walker w{bytes.data(), bytes.size()};
  w.next();
  std::vector<const uint8_t *> caps;
  // Stops at the number of capabilities the header declares. Descriptors of other types are passed
  // over without counting, and fewer valid ones than declared lower bNumDeviceCaps.
  for (; w.more() && caps.size() < header[4]; w.next())
    if (w.type() == LIBUSB_DT_DEVICE_CAPABILITY && w.length() >= LIBUSB_DT_DEVICE_CAPABILITY_SIZE)
      caps.push_back(w.here());
  // dev_capability is a flexible array at the end of the structure, so its pointers share this
  // block: two capabilities add 16 bytes where pointers take 8.
  auto *d = static_cast<libusb_bos_descriptor *>(
      std::calloc(1, sizeof(libusb_bos_descriptor) + caps.size() * sizeof(void *)));
  if (d == nullptr) return LIBUSB_ERROR_NO_MEM;
  d->bLength = header[0];
  d->bDescriptorType = header[1];
  d->wTotalLength = le16(header + 2);
  d->bNumDeviceCaps = static_cast<uint8_t>(caps.size());
  for (size_t i = 0; i < caps.size(); ++i) {
    // Copied because caps points into a local buffer. bLength bytes are kept, not just the fixed
    // header, since the capability getters read the data behind it.
    auto *cap = static_cast<libusb_bos_dev_capability_descriptor *>(std::malloc(caps[i][0]));
    if (cap != nullptr) std::memcpy(cap, caps[i], caps[i][0]);
    d->dev_capability[i] = cap;
  }
  *bos = d;
  return 0;
}

// Structures made by the capability getters are separate copies; they outlive this call and need
// their own free functions.
void LIBUSB_CALL libusb_free_bos_descriptor(struct libusb_bos_descriptor *bos) {
  if (bos == nullptr) return;
  for (int i = 0; i < bos->bNumDeviceCaps; ++i) std::free(bos->dev_capability[i]);
  std::free(bos);
}

int LIBUSB_CALL libusb_get_usb_2_0_extension_descriptor(libusb_context *,
                                                        struct libusb_bos_dev_capability_descriptor *cap,
                                                        struct libusb_usb_2_0_extension_descriptor **out) {
  return parse_capability<libusb_usb_2_0_extension_descriptor>(
      cap, LIBUSB_BT_USB_2_0_EXTENSION, LIBUSB_BT_USB_2_0_EXTENSION_SIZE, out,
      [](libusb_usb_2_0_extension_descriptor *d, const uint8_t *p) {
        // Bytes 3 to 6 form one little-endian 32-bit value, joined from two halves: 06 00 00 00
        // gives 6.
        d->bmAttributes = static_cast<uint32_t>(le16(p + 3) | le16(p + 5) << 16);
      });
}

void LIBUSB_CALL libusb_free_usb_2_0_extension_descriptor(struct libusb_usb_2_0_extension_descriptor *d) {
  std::free(d);
}

int LIBUSB_CALL libusb_get_ss_usb_device_capability_descriptor(
    libusb_context *, struct libusb_bos_dev_capability_descriptor *cap,
    struct libusb_ss_usb_device_capability_descriptor **out) {
  return parse_capability<libusb_ss_usb_device_capability_descriptor>(
      cap, LIBUSB_BT_SS_USB_DEVICE_CAPABILITY, LIBUSB_BT_SS_USB_DEVICE_CAPABILITY_SIZE, out,
      [](libusb_ss_usb_device_capability_descriptor *d, const uint8_t *p) {
        d->bmAttributes = p[3];
        d->wSpeedSupported = le16(p + 4);
        d->bFunctionalitySupport = p[6];
        d->bU1DevExitLat = p[7];
        // Two bytes wide despite its b prefix, unlike the U1 latency before it.
        d->bU2DevExitLat = le16(p + 8);
      });
}

void LIBUSB_CALL
libusb_free_ss_usb_device_capability_descriptor(struct libusb_ss_usb_device_capability_descriptor *d) {
  std::free(d);
}

int LIBUSB_CALL libusb_get_container_id_descriptor(libusb_context *,
                                                   struct libusb_bos_dev_capability_descriptor *cap,
                                                   struct libusb_container_id_descriptor **out) {
  return parse_capability<libusb_container_id_descriptor>(
      cap, LIBUSB_BT_CONTAINER_ID, LIBUSB_BT_CONTAINER_ID_SIZE, out,
      [](libusb_container_id_descriptor *d, const uint8_t *p) {
        d->bReserved = p[3];
        // The identifier is copied in wire order, without swapping bytes.
        std::memcpy(d->ContainerID, p + 4, sizeof d->ContainerID);
      });
}

void LIBUSB_CALL libusb_free_container_id_descriptor(struct libusb_container_id_descriptor *d) {
  std::free(d);
}

// Looks the endpoint up in a freshly parsed configuration and returns bytes per service interval,
// or a negative libusb error.
int LIBUSB_CALL libusb_get_max_iso_packet_size(libusb_device *dev, unsigned char endpoint) {
  if (dev == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  libusb_config_descriptor *config = nullptr;
  int r = libusb_get_config_descriptor(dev, 0, &config);
  if (r != 0) return r;
  const libusb_endpoint_descriptor *ep = find_endpoint(config, endpoint);
  if (ep == nullptr) {
    r = LIBUSB_ERROR_NOT_FOUND;
  } else {
    const int size = ep->wMaxPacketSize & 0x7FF;
    const int type = ep->bmAttributes & 0x03;
    const bool periodic =
        type == LIBUSB_ENDPOINT_TRANSFER_TYPE_ISOCHRONOUS || type == LIBUSB_ENDPOINT_TRANSFER_TYPE_INTERRUPT;
    // For periodic endpoints bits 11 and 12 hold the extra transactions per microframe: 0x1400 is
    // 1024 bytes with 2 extra, giving 3072. Other types return the low 11 bits alone.
    r = periodic ? size * (1 + ((ep->wMaxPacketSize >> 11) & 3)) : size;
  }
  // ep points into this configuration, so the result has to be computed before it is freed; an
  // endpoint that was not found passes here too.
  libusb_free_config_descriptor(config);
  return r;
}

}  // extern "C"
