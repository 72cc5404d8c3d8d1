/*
 * Plays the USB host side of a usbredir connection, with the camera model as the device.
 * read_ready() lets the parser decode packets and call the static on_ handlers, which answer
 * control requests at once and only queue bulk ones. service() then works through the bulk queue
 * against the camera's timing and tells the caller when to come back. Replies collect in the
 * parser until write_ready() sends them, so the caller has to check wants_write() after each of
 * these steps. The device is announced only after the peer's hello.
 */
#include "redir_device.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "usb_descriptors.h"

namespace vcam::redir {
namespace {

// Takes a byte count or a usb_error. Counts, zero included, are success; negative codes without a
// case of their own become an I/O error.
uint8_t redir_status(int usb_result) {
  switch (usb_result) {
    case usb_error::kPipe: return usb_redir_stall;
    case usb_error::kOverflow: return usb_redir_babble;
    default: return usb_result >= 0 ? usb_redir_success : usb_redir_ioerror;
  }
}

// Endpoint index in usbredir's tables: number, plus 16 for IN.
int ep_slot(uint8_t endpoint) { return (endpoint & 0x0F) | ((endpoint & 0x80) >> 3); }

}  // namespace

RedirDevice::RedirDevice(UniqueFd fd, CameraSlot &slot, WireLog &log)
    : fd_(std::move(fd)), slot_(slot), log_(log), parser_(usbredirparser_create()) {
  usbredirparser *p = parser_.get();
  // The handlers are static and find their object through this pointer, so the object must stay at
  // this address while the parser lives.
  p->priv = this;
  p->log_func = on_log;
  p->read_func = on_read;
  p->write_func = on_write;
  p->hello_func = on_hello;
  p->reset_func = on_reset;
  p->set_configuration_func = on_set_configuration;
  p->get_configuration_func = on_get_configuration;
  p->set_alt_setting_func = on_set_alt_setting;
  p->get_alt_setting_func = on_get_alt_setting;
  p->cancel_data_packet_func = on_cancel;
  p->control_packet_func = on_control;
  p->bulk_packet_func = on_bulk;
  p->device_disconnect_ack_func = on_disconnect_ack;
  uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
  usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
  usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
  usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
  usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
  usbredirparser_caps_set_cap(caps, usb_redir_cap_device_disconnect_ack);
  // The capabilities have to be complete by now, because init puts them into the hello packet that
  // it queues for the peer.
  usbredirparser_init(p, "ornis64 vcam-redir 1.0", caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
}

RedirDevice::~RedirDevice() = default;

// ---- socket

int RedirDevice::on_read(void *priv, uint8_t *data, int count) {
  RedirDevice &d = self(priv);
  ssize_t n = ::read(d.fd_.get(), data, static_cast<size_t>(count));
  if (n > 0) return static_cast<int>(n);
  // To the parser 0 means "nothing to read now", while read() returns 0 at the end of the stream.
  // That case must therefore not be passed on as 0.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  d.failed_ = true;  // end of the connection, or an error
  return -1;
}

int RedirDevice::on_write(void *priv, uint8_t *data, int count) {
  RedirDevice &d = self(priv);
  ssize_t n = ::write(d.fd_.get(), data, static_cast<size_t>(count));
  // A partial write is fine: the parser keeps the rest for the next write_ready().
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EINTR) return 0;
  d.failed_ = true;
  return -1;
}

void RedirDevice::on_log(void *, int level, const char *msg) {
  // Lower levels are more severe, so this prints errors and warnings and drops the chatter.
  if (level <= usbredirparser_warning) std::fprintf(stderr, "vcam-redir: usbredir: %s\n", msg);
}

bool RedirDevice::read_ready() {
  int r = usbredirparser_do_read(parser_.get());
  if (r == usbredirparser_read_parse_error)
    std::fprintf(stderr, "vcam-redir: a packet from the peer could not be parsed\n");
  // A packet that cannot be parsed does not end the connection; a failed or closed socket does.
  return !failed_ && r != usbredirparser_read_io_error;
}

bool RedirDevice::wants_write() { return usbredirparser_has_data_to_write(parser_.get()) != 0; }

bool RedirDevice::write_ready() { return usbredirparser_do_write(parser_.get()) == 0 && !failed_; }

// ---- connection

void RedirDevice::on_hello(void *priv, usb_redir_hello_header *) {
  RedirDevice &d = self(priv);
  d.hello_seen_ = true;
  // A camera that is unplugged at this point stays unannounced until plug().
  if (d.slot_.camera().plugged()) d.announce();
}

void RedirDevice::announce() {
  // Before the hello the peer's capabilities are unknown, and a connected device must not be
  // announced twice.
  if (!hello_seen_ || connected_) return;
  // A new connect must not overtake the acknowledgement of the last disconnect, so it is put off
  // until on_disconnect_ack().
  if (awaiting_disconnect_ack_) {
    connect_after_ack_ = true;
    return;
  }
  // The protocol wants interface and endpoint information ahead of the device connect packet,
  // since the peer uses them when it attaches the device.
  usb_redir_interface_info_header iface{};
  iface.interface_count = 1;
  iface.interface[0] = 0;
  // 0xFF is the vendor-specific interface class.
  iface.interface_class[0] = 0xFF;
  usbredirparser_send_interface_info(parser_.get(), &iface);

  usb_redir_ep_info_header eps{};
  // Zero would mean a control endpoint, so unused slots have to be marked invalid explicitly.
  std::fill(std::begin(eps.type), std::end(eps.type), usb_redir_type_invalid);
  eps.type[ep_slot(0x00)] = usb_redir_type_control;
  eps.type[ep_slot(0x80)] = usb_redir_type_control;
  eps.max_packet_size[ep_slot(0x00)] = 64;
  eps.max_packet_size[ep_slot(0x80)] = 64;
  // Endpoint 0x86 lands in slot 22: number 6, plus 0x80 >> 3 = 16 for IN.
  eps.type[ep_slot(kBulkInEndpoint)] = usb_redir_type_bulk;
  eps.max_packet_size[ep_slot(kBulkInEndpoint)] = kBulkPacketSize;
  eps.interface[ep_slot(kBulkInEndpoint)] = 0;
  usbredirparser_send_ep_info(parser_.get(), &eps);

  const DeviceDescriptor desc = slot_.camera().descriptor();
  usb_redir_device_connect_header connect{};
  connect.speed = usb_redir_speed_high;
  connect.device_class = desc.device_class;
  connect.vendor_id = desc.vendor_id;
  connect.product_id = desc.product_id;
  connect.device_version_bcd = desc.bcd_device;
  usbredirparser_send_device_connect(parser_.get(), &connect);
  connected_ = true;
}

// Sends no replies and writes no log entries for what it drops.
void RedirDevice::drop_pending() {
  // The peer forgets every outstanding packet of a disconnected device.
  bulk_.clear();
  hanging_control_.clear();
  hanging_control_ids_.clear();
}

void RedirDevice::unplug() {
  // The model is unplugged even when the peer does not see the device at the moment.
  slot_.camera().unplug();
  if (!connected_) return;
  usbredirparser_send_device_disconnect(parser_.get());
  connected_ = false;
  // Waits only for a peer that can acknowledge; with another one the next announce() would be put
  // off forever.
  awaiting_disconnect_ack_ = usbredirparser_peer_has_cap(parser_.get(), usb_redir_cap_device_disconnect_ack);
  drop_pending();
}

void RedirDevice::plug() {
  slot_.camera().plug();
  announce();
}

// Makes the peer drop the device and learn its descriptor anew, without touching the plug state of
// the model. With a peer that acknowledges, announce() only notes the wish here and the connect
// follows in on_disconnect_ack().
void RedirDevice::reconnect() {
  bool was_connected = connected_;
  if (connected_) {
    usbredirparser_send_device_disconnect(parser_.get());
    connected_ = false;
    awaiting_disconnect_ack_ =
        usbredirparser_peer_has_cap(parser_.get(), usb_redir_cap_device_disconnect_ack);
    drop_pending();
  }
  if (was_connected || hello_seen_) announce();
}

void RedirDevice::on_disconnect_ack(void *priv) {
  RedirDevice &d = self(priv);
  // Cleared before announce(), which would otherwise put the connect off again.
  d.awaiting_disconnect_ack_ = false;
  if (d.connect_after_ack_) {
    d.connect_after_ack_ = false;
    d.announce();
  }
}

void RedirDevice::on_reset(void *) {}

// There is one configuration, so nothing is stored: the number is echoed with success, and
// on_get_configuration() answers 1.
void RedirDevice::on_set_configuration(void *priv, uint64_t id, usb_redir_set_configuration_header *h) {
  usb_redir_configuration_status_header status{usb_redir_success, h->configuration};
  usbredirparser_send_configuration_status(self(priv).parser_.get(), id, &status);
}

void RedirDevice::on_get_configuration(void *priv, uint64_t id) {
  usb_redir_configuration_status_header status{usb_redir_success, 1};
  usbredirparser_send_configuration_status(self(priv).parser_.get(), id, &status);
}

void RedirDevice::on_set_alt_setting(void *priv, uint64_t id, usb_redir_set_alt_setting_header *h) {
  // Interface 0 with alternate setting 0 is the one combination that exists.
  uint8_t ok = (h->interface == 0 && h->alt == 0) ? usb_redir_success : usb_redir_inval;
  usb_redir_alt_setting_status_header status{ok, h->interface, h->alt};
  usbredirparser_send_alt_setting_status(self(priv).parser_.get(), id, &status);
}

void RedirDevice::on_get_alt_setting(void *priv, uint64_t id, usb_redir_get_alt_setting_header *h) {
  usb_redir_alt_setting_status_header status{usb_redir_success, h->interface, 0};
  usbredirparser_send_alt_setting_status(self(priv).parser_.get(), id, &status);
}

// ---- control transfers

void RedirDevice::on_control(void *priv, uint64_t id, usb_redir_control_packet_header *h,
                             uint8_t *packet_data, int data_len) {
  RedirDevice &d = self(priv);
  Setup setup{h->requesttype, h->request, h->value, h->index, h->length};
  // For IN this is the room for the answer. For OUT it is the data stage, with zeros where the
  // packet brought less than wLength: 4 bytes for a wLength of 6 leave the last two zero.
  std::vector<uint8_t> data(setup.w_length, 0);
  if (!setup.is_in() && packet_data != nullptr)
    std::memcpy(data.data(), packet_data, std::min<size_t>(data.size(), static_cast<size_t>(data_len)));
  // The handler owns the packet data, so it is freed here, ahead of the early returns below.
  if (packet_data != nullptr) usbredirparser_free_packet_data(d.parser_.get(), packet_data);

  Camera &camera = d.slot_.camera();
  int result;
  // The type is in bits 5 and 6: 0x80 & 0x60 is 0, a standard request, while 0xC0 & 0x60 is 0x40,
  // a vendor request. Class requests go to the camera too.
  if ((setup.bm_request_type & request_type::kTypeMask) == request_type::kStandard)
    result = answer_standard_request(camera, setup, data);
  else
    result = camera.control(camera.session(), setup, data, 0);

  // Logged before the outcome is acted on, so that requests which hang or find the device gone are
  // recorded as well.
  if ((setup.bm_request_type & request_type::kTypeMask) == request_type::kVendor) {
    std::span<const uint8_t> moved;
    if (result > 0) moved = std::span<const uint8_t>(data.data(), static_cast<size_t>(result));
    // OUT data crossed the wire even if the camera refused it, so all of it is logged; for IN only
    // the bytes delivered count.
    if (!setup.is_in()) moved = data;
    d.log_.add_control(camera.id(), setup, moved, 0, result);
  }

  if (result == usb_error::kTimeout) {
    // The device does not answer; the guest gives up and cancels.
    d.hanging_control_.push_back(*h);
    // Header and id share the same position in the two vectors, so both must grow and shrink
    // together.
    d.hanging_control_ids_.push_back(id);
    return;
  }
  if (result == usb_error::kNoDevice) {
    // The disconnect takes the place of a reply to this request.
    d.unplug();
    return;
  }
  usb_redir_control_packet_header reply = *h;
  reply.status = redir_status(result);
  // An error has no length: kPipe (-9) gives a stall with length 0. A successful OUT request
  // reports its count here but carries no data.
  reply.length = static_cast<uint16_t>(std::max(result, 0));
  if (setup.is_in() && result > 0)
    usbredirparser_send_control_packet(d.parser_.get(), id, &reply, data.data(), result);
  else
    usbredirparser_send_control_packet(d.parser_.get(), id, &reply, nullptr, 0);
}

void RedirDevice::on_cancel(void *priv, uint64_t id) {
  RedirDevice &d = self(priv);
  // The id may belong to a hanging control request or to a queued bulk transfer, so both places
  // are searched.
  for (size_t i = 0; i < d.hanging_control_ids_.size(); ++i) {
    if (d.hanging_control_ids_[i] != id) continue;
    usb_redir_control_packet_header reply = d.hanging_control_[i];
    reply.status = usb_redir_cancelled;
    reply.length = 0;
    usbredirparser_send_control_packet(d.parser_.get(), id, &reply, nullptr, 0);
    d.hanging_control_.erase(d.hanging_control_.begin() + static_cast<std::ptrdiff_t>(i));
    d.hanging_control_ids_.erase(d.hanging_control_ids_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  auto it = std::find_if(d.bulk_.begin(), d.bulk_.end(), [&](const PendingBulk &p) { return p.id == id; });
  if (it == d.bulk_.end()) return;  // already answered
  // Bytes already taken from the device's FIFO are lost with the transfer,
  // as on a real bus when the host gives up on it.
  d.log_.add_bulk(d.slot_.camera().id(), it->endpoint, static_cast<int>(it->buffer.size()), 0,
                  usb_error::kTimeout, static_cast<int>(it->moved));
  // The peer gets no data, though the log entry above tells how much had been moved.
  usb_redir_bulk_packet_header reply{};
  reply.endpoint = it->endpoint;
  reply.status = usb_redir_cancelled;
  usbredirparser_send_bulk_packet(d.parser_.get(), id, &reply, nullptr, 0);
  d.bulk_.erase(it);
}

// ---- bulk transfers

void RedirDevice::on_bulk(void *priv, uint64_t id, usb_redir_bulk_packet_header *h, uint8_t *packet_data,
                          int) {
  RedirDevice &d = self(priv);
  if (packet_data != nullptr) usbredirparser_free_packet_data(d.parser_.get(), packet_data);
  // The length comes in two 16-bit halves: high 1 and low 0x0200 make 0x10200, 66048 bytes.
  const uint32_t length = h->length | (static_cast<uint32_t>(h->length_high) << 16);
  if (h->endpoint != kBulkInEndpoint) {
    usb_redir_bulk_packet_header reply{};
    reply.endpoint = h->endpoint;
    reply.status = usb_redir_stall;
    usbredirparser_send_bulk_packet(d.parser_.get(), id, &reply, nullptr, 0);
    return;
  }
  PendingBulk p;
  p.id = id;
  p.endpoint = h->endpoint;
  p.buffer.resize(length);
  // No data moves here; service() starts the transfer once those queued before it are done.
  d.bulk_.push_back(std::move(p));
}

void RedirDevice::answer_bulk(PendingBulk &p, uint8_t status) {
  usb_redir_bulk_packet_header reply{};
  reply.endpoint = p.endpoint;
  reply.status = status;
  // Bytes moved before a failure are neither sent nor counted in the log entry.
  const uint32_t n = status == usb_redir_success ? static_cast<uint32_t>(p.moved) : 0;
  reply.length = static_cast<uint16_t>(n & 0xFFFF);
  reply.length_high = static_cast<uint16_t>(n >> 16);
  usbredirparser_send_bulk_packet(parser_.get(), p.id, &reply, n ? p.buffer.data() : nullptr,
                                  static_cast<int>(n));
  log_.add_bulk(slot_.camera().id(), p.endpoint, static_cast<int>(p.buffer.size()), 0, p.result,
                static_cast<int>(n));
  slot_.camera().end_bulk(p.result);
}

// Applies an injected fault at the start of a transfer; false when the
// transfer is over (answered or hanging) before it moved any data.
bool RedirDevice::start_bulk(PendingBulk &p, TimePoint now) {
  // Set first, so that begin_bulk() is asked once per transfer however often service() returns to
  // it.
  p.started = true;
  switch (slot_.camera().begin_bulk()) {
    case BulkFault::kNone: return true;
    // A hanging transfer stays at the front and holds up those behind it until on_cancel() removes
    // it or the device is disconnected.
    case BulkFault::kTimeout: p.hanging = true; return false;
    case BulkFault::kShort:
      // Half the request arrives as zeros, rounded down: 1025 bytes asked give 512. With ready_at
      // at now, service() answers in the same pass.
      p.moved = p.buffer.size() / 2;
      std::fill(p.buffer.begin(), p.buffer.begin() + static_cast<std::ptrdiff_t>(p.moved), 0);
      p.finished = true;
      p.ready_at = now;
      return false;
    case BulkFault::kOverflow:
      p.result = usb_error::kOverflow;
      p.finished = true;
      p.status = usb_redir_babble;
      return false;
    case BulkFault::kStall:
      p.result = usb_error::kPipe;
      p.finished = true;
      p.status = usb_redir_stall;
      return false;
    // Left unfinished on purpose: service() recognises the result and disconnects instead of
    // answering.
    case BulkFault::kNoDevice: p.result = usb_error::kNoDevice; return false;
    case BulkFault::kIo:
    default:
      p.result = usb_error::kIo;
      p.finished = true;
      p.status = usb_redir_ioerror;
      return false;
  }
}

// Moves the queue on as far as the time allows, in order of arrival. Returns when to call again,
// or nothing when no time is known, as with an empty queue or a hanging transfer.
std::optional<TimePoint> RedirDevice::service(TimePoint now) {
  Camera &camera = slot_.camera();
  while (connected_ && !bulk_.empty()) {
    PendingBulk &p = bulk_.front();
    if (!p.started && !start_bulk(p, now)) {
      if (p.result == usb_error::kNoDevice) {
        // This clears bulk_ and leaves p dangling, so the function has to return at once.
        unplug();
        return std::nullopt;
      }
    }
    if (p.hanging) return std::nullopt;  // the endpoint naks until the guest cancels
    if (p.finished) {
      // The transfer stays queued as finished, and the next call resumes here without asking the
      // camera for more data.
      if (p.ready_at > now) return p.ready_at;  // the bytes are still on the bus
      answer_bulk(p, p.status);
      bulk_.pop_front();
      // The next transfer in the queue starts in the same call.
      continue;
    }
    // The camera fills what is left of the buffer: with 512 of 1024 bytes moved, it gets the last
    // 512.
    Camera::BulkStep step = camera.bulk_step(camera.session(), std::span(p.buffer).subspan(p.moved), now);
    p.moved += step.bytes;
    if (step.error == usb_error::kNoDevice) {
      unplug();
      return std::nullopt;
    }
    // The latest completion time counts, so the answer never goes out before the last bytes have
    // crossed the bus.
    if (step.bytes > 0) p.ready_at = std::max(p.ready_at, step.done_at);
    if (step.error != 0 || step.complete) {
      p.finished = true;
      p.result = step.error;
      p.status = redir_status(step.error);
      // Goes round again so that the finished branch decides whether to answer now or wait for
      // ready_at.
      continue;
    }
    // As long as bytes come, the camera is asked for more; only a step without data ends in
    // waiting.
    if (step.bytes > 0) continue;
    return camera.next_data_time();
  }
  return std::nullopt;
}

}  // namespace vcam::redir
