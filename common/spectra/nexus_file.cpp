// SPDX-License-Identifier: LGPL-2.1-or-later
#include "nexus_file.h"

#include <fcntl.h>
#include <hdf5.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>
#include <chrono>

namespace spectra {
namespace {

// The date and time take 19 characters, the fraction with its point 10 and the Z one: 30 in all,
// with no room for a terminating null. Utf8String pads with nulls for that reason.
constexpr size_t kTimeChars = 30;  // "2027-01-02T09:30:00.123456789Z"
// Room is reserved on the disk ahead of the frames, this many at a time,
// with a margin for the file's own bookkeeping.
constexpr uint64_t kReservedFrames = 256;
constexpr off_t kReservedMargin = 1 << 20;
constexpr size_t kChunkCacheBytes = 64 * 1024;

// Closes an HDF5 object of any kind when it goes out of scope.
class Id {
 public:
  // Takes ownership of the handle. Declaring the moves below rules out copies, so two Ids do not
  // come to close the same handle.
  explicit Id(hid_t id = H5I_INVALID_HID) : id_(id) {}
  ~Id() { reset(); }
  Id(Id &&other) noexcept : id_(other.release()) {}
  Id &operator=(Id &&other) noexcept {
    if (this != &other) {
      reset();
      id_ = other.release();
    }
    return *this;
  }
  // Lends the handle to an HDF5 call; the Id still owns it and closes it later.
  operator hid_t() const { return id_; }
  bool ok() const { return id_ >= 0; }
  // Gives the handle up without closing it. Close uses this on the file to call H5Fclose itself
  // and see its result, which reset() discards.
  hid_t release() {
    const hid_t id = id_;
    id_ = H5I_INVALID_HID;
    return id;
  }
  void reset() {
    if (id_ >= 0) {
      // HDF5 has a close function for each kind of object, so the library is asked what the handle
      // is. A failed call's negative id never gets here.
      switch (H5Iget_type(id_)) {
        case H5I_FILE: H5Fclose(id_); break;
        case H5I_GROUP: H5Gclose(id_); break;
        case H5I_DATASET: H5Dclose(id_); break;
        case H5I_DATASPACE: H5Sclose(id_); break;
        case H5I_DATATYPE: H5Tclose(id_); break;
        case H5I_ATTR: H5Aclose(id_); break;
        case H5I_GENPROP_LST: H5Pclose(id_); break;
        default: break;
      }
    }
    id_ = H5I_INVALID_HID;
  }

 private:
  hid_t id_;
};

Id Utf8String(size_t size) {
  Id type(H5Tcopy(H5T_C_S1));
  H5Tset_size(type, size);
  H5Tset_cset(type, H5T_CSET_UTF8);
  // Null padding lets the text fill all `size` bytes; a null-terminated type would give up the
  // last one. Whoever writes such a string has to supply a buffer of the full size.
  H5Tset_strpad(type, H5T_STR_NULLPAD);
  return type;
}

Id VariableString() {
  Id type(H5Tcopy(H5T_C_S1));
  H5Tset_size(type, H5T_VARIABLE);
  H5Tset_cset(type, H5T_CSET_UTF8);
  return type;
}

bool StringAttribute(hid_t object, const char *name, const std::string &value) {
  Id type = VariableString();
  Id space(H5Screate(H5S_SCALAR));
  Id attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT));
  // For a variable-length string HDF5 expects the address of a pointer to the characters, not the
  // characters themselves, hence &text in the write.
  const char *text = value.c_str();
  return attribute.ok() && H5Awrite(attribute, type, &text) >= 0;
}

bool StringsAttribute(hid_t object, const char *name, const std::vector<std::string> &values) {
  Id type = VariableString();
  const hsize_t count = values.size();
  Id space(H5Screate_simple(1, &count, nullptr));
  Id attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT));
  // The array holds pointers into `values`, which stays alive and unchanged until the write has
  // returned.
  std::vector<const char *> texts;
  for (const auto &v : values) texts.push_back(v.c_str());
  return attribute.ok() && H5Awrite(attribute, type, texts.data()) >= 0;
}

Id Group(hid_t parent, const char *name, const char *nx_class) {
  Id group(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (group.ok()) StringAttribute(group, "NX_class", nx_class);
  return group;
}

// Writing a variable-length string converts it, and by default the HDF5
// library takes two 1 MiB conversion buffers for that, which stay on its
// free lists for the rest of the run. The file's few short strings need a
// few bytes.
Id SmallConversionBuffer() {
  Id transfer(H5Pcreate(H5P_DATASET_XFER));
  H5Pset_buffer(transfer, 4096, nullptr, nullptr);
  return transfer;
}

bool StringDataset(hid_t parent, const char *name, const std::string &value) {
  Id type = VariableString();
  Id space(H5Screate(H5S_SCALAR));
  Id set(H5Dcreate2(parent, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  Id transfer = SmallConversionBuffer();
  const char *text = value.c_str();
  return set.ok() && H5Dwrite(set, type, H5S_ALL, H5S_ALL, transfer, &text) >= 0;
}

// A fixed-size string dataset, to be filled in later (the end time).
Id FixedStringDataset(hid_t parent, const char *name, size_t size) {
  // A fixed size lets the text be overwritten in place once single-writer mode is on, when HDF5
  // takes neither new objects nor variable-length data.
  Id type = Utf8String(size);
  Id space(H5Screate(H5S_SCALAR));
  return Id(H5Dcreate2(parent, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
}

// `type` describes both the stored value and `value` in memory, so T has to match it in size and
// kind, as int does for H5T_STD_I32LE.
template <typename T>
bool ScalarDataset(hid_t parent, const char *name, hid_t type, T value, const char *units = nullptr) {
  Id space(H5Screate(H5S_SCALAR));
  Id set(H5Dcreate2(parent, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (!set.ok() || H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0) return false;
  return !units || StringAttribute(set, "units", units);
}

// As in ScalarDataset, `type` must fit the elements of `values` in memory. The open dataset is
// returned so that the caller can write to it again later; a caller that only tests it lets the
// temporary close it.
template <typename T>
Id ArrayDataset(hid_t parent, const char *name, hid_t type, const std::vector<T> &values, const char *units) {
  const hsize_t count = values.size();
  Id space(H5Screate_simple(1, &count, nullptr));
  Id set(H5Dcreate2(parent, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (set.ok() && H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0 && units)
    StringAttribute(set, "units", units);
  return set;
}

// A dataset that grows by one row per frame: `row` values a row.
Id GrowingDataset(hid_t parent, const char *name, hid_t type, hsize_t row, hsize_t rows_a_chunk) {
  // One value a row makes a plain one-dimensional dataset, and HDF5 then reads only the first
  // element of each array below. WriteRow chooses the rank by the same test; the two have to
  // agree.
  const int rank = row > 1 ? 2 : 1;
  const hsize_t start[2] = {0, row};
  const hsize_t most[2] = {H5S_UNLIMITED, row};
  const hsize_t chunk[2] = {rows_a_chunk, row};
  Id space(H5Screate_simple(rank, start, most));
  Id properties(H5Pcreate(H5P_DATASET_CREATE));
  // HDF5 allows an unlimited dimension only with chunked storage. The intensity uses one row a
  // chunk, so each frame is a chunk of its own; the small per-frame values share chunks of 1024
  // rows.
  H5Pset_chunk(properties, rank, chunk);
  return Id(H5Dcreate2(parent, name, type, space, H5P_DEFAULT, properties, H5P_DEFAULT));
}

// Writes row `index` of a growing dataset, growing it first.
bool WriteRow(hid_t set, hid_t type, hsize_t index, hsize_t row, const void *values) {
  const int rank = row > 1 ? 2 : 1;
  // For index 5 and 2048 values a row, the dataset becomes 6 x 2048 and the selection starts at
  // {5, 0} with a count of {1, 2048}. H5Dset_extent also shrinks, so `index` must be the last row
  // or the one after it: a smaller one would drop the rows behind it.
  const hsize_t size[2] = {index + 1, row};
  if (H5Dset_extent(set, size) < 0) return false;
  // The file space is fetched after the dataset has grown; one taken earlier would still have the
  // old size and not contain the new row.
  Id file_space(H5Dget_space(set));
  const hsize_t offset[2] = {index, 0};
  const hsize_t count[2] = {1, row};
  if (H5Sselect_hyperslab(file_space, H5S_SELECT_SET, offset, nullptr, count, nullptr) < 0) return false;
  Id memory_space(H5Screate_simple(rank, count, nullptr));
  return H5Dwrite(set, type, memory_space, file_space, H5P_DEFAULT, values) >= 0;
}

bool Shrink(hid_t set, hsize_t rows, hsize_t row) {
  // For a one-dimensional dataset only `rows` is read. Rows beyond it are discarded; `row` has to
  // be the width the dataset was created with.
  const hsize_t size[2] = {rows, row};
  return H5Dset_extent(set, size) >= 0;
}

// The text of the innermost error on HDF5's stack ("" when none).
std::string Hdf5Error() {
  std::string text;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned, const H5E_error2_t *e, void *out) -> herr_t {
        auto &t = *static_cast<std::string *>(out);
        // Returning 0 keeps the walk going, so the test for an empty text is what preserves the
        // first description found.
        if (t.empty() && e->desc) t = e->desc;
        return 0;
      },
      &text);
  // Emptying the stack keeps this text from turning up again in a later, unrelated message.
  H5Eclear2(H5E_DEFAULT);
  return text;
}

std::string Failure(const std::string &what) {
  const std::string why = Hdf5Error();
  return why.empty() ? what : what + ": " + why;
}

}  // namespace

std::string IsoTime(int64_t time_ns) {
  // 1500000000 ns splits into 1 s and 500000000 ns and gives "1970-01-01T00:00:01.500000000Z". The
  // leading zeros of the fraction keep the text at the width of kTimeChars.
  const std::time_t seconds = static_cast<std::time_t>(time_ns / 1000000000);
  const long nanoseconds = static_cast<long>(time_ns % 1000000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[24];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s.%09ldZ", date, nanoseconds);
  return text;
}

// Members are destroyed in reverse order, so the datasets and the entry group are closed before
// the file when Create gives up and drops the handles.
struct NexusFile::Handles {
  std::string path;
  Id file;
  Id entry;
  Id intensity, sequence, time, time_ns, exposure;
  Id time_type = Utf8String(kTimeChars);
  std::string axis;  // "wavelength" or "pixel"
  std::chrono::steady_clock::time_point flushed = std::chrono::steady_clock::now();
  Id end_time;
  Id processed;  // the processed spectrum's dataset, if one was named
  Id saturated;  // and its pixels whose value is not the light's
  std::string processed_name;
  // Append reserves again when its frame count reaches this number.
  uint64_t reserved_frames = 0;  // frames the disk has room for
  bool closed = false;
};

NexusFile::NexusFile(std::unique_ptr<Handles> handles, int pixels)
    : h_(std::move(handles)), pixels_(pixels) {}

NexusFile::~NexusFile() {
  // A file not closed by its owner is still cut to whole frames and closed, but gets no end time.
  // The error text has nowhere to go from here.
  std::string error;
  if (h_ && !h_->closed) Close("", error);
}

// Makes sure the disk holds room for the next kReservedFrames frames before
// the HDF5 library writes them: a full disk is met here, where the file is
// whole, and never half-way through the library's own writes, which would
// leave a file that cannot be read.
static bool ReserveRoom(hid_t file, const std::string &path, uint64_t frame_bytes, std::string &error) {
  haddr_t end = 0;
  // The library's end of allocation, not the file's size on disk, is the starting point, since the
  // disk file may already be longer from an earlier reservation.
  if (H5Fget_eoa(file, &end) < 0) {
    error = Failure("cannot size '" + path + "'");
    return false;
  }
  // With 2048 pixels a frame is 4146 bytes: 256 frames make 1061376, a tenth more 1167513, and
  // with the 1 MiB margin 2216089 bytes are asked for beyond the current end.
  const off_t size =
      static_cast<off_t>(end) + static_cast<off_t>(kReservedFrames * frame_bytes * 11 / 10) + kReservedMargin;
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // posix_fallocate returns its error number instead of setting errno, so rc carries the reason
  // whichever call failed. Data already in the range are kept, and the file is lengthened to
  // `size` if shorter, which is why Close truncates it.
  const int rc = fd < 0 ? errno : posix_fallocate(fd, 0, size);
  if (fd >= 0) close(fd);
  if (rc != 0) {
    error = "no room for more frames in '" + path + "': " + std::strerror(rc);
    return false;
  }
  return true;
}

// Every group, dataset and attribute is made here, before H5Fstart_swmr_write; after that,
// existing datasets can only be extended or overwritten. Something the file needs at the end, such
// as the end time, therefore has to be given its place now. Failures gather in `ok` and are
// answered once, at the end.
std::unique_ptr<NexusFile> NexusFile::Create(const std::string &path, const RunDescription &run,
                                             std::string &error) {
  // The library's own reports go to our messages, not to standard error.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  // Checked before the file is touched, so an existing one survives this refusal. A negative count
  // would turn into a huge one in the cast to hsize_t.
  if (run.pixels <= 0) {
    error = "no pixels";
    return nullptr;
  }
  auto h = std::make_unique<Handles>();
  h->path = path;
  h->axis = run.calibration ? "wavelength" : "pixel";
  // The newest file format, for a reader that follows the file while it
  // grows (single writer, many readers).
  Id access(H5Pcreate(H5P_FILE_ACCESS));
  H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
  // Each dataset's chunk cache holds 64 KiB, not the default 1 MiB: a
  // chunk of every per-frame dataset fits, and between two flushes the
  // frames' dataset keeps 16 frames, not 256.
  H5Pset_cache(access, 0, 521, kChunkCacheBytes, 0.75);
  // H5F_ACC_TRUNC empties a file already at this path.
  h->file = Id(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access));
  if (!h->file.ok()) {
    error = Failure("cannot create '" + path + "'");
    return nullptr;
  }
  const auto pixels = static_cast<hsize_t>(run.pixels);
  bool ok = StringAttribute(h->file, "default", "entry") && StringAttribute(h->file, "creator", "ornis64") &&
            StringAttribute(h->file, "file_time", run.start_time);
  h->entry = Group(h->file, "entry", "NXentry");
  ok = ok && h->entry.ok() && StringAttribute(h->entry, "default", "data") &&
       StringDataset(h->entry, "start_time", run.start_time);
  h->end_time = FixedStringDataset(h->entry, "end_time", kTimeChars);
  ok = ok && h->end_time.ok();

  Id data = Group(h->entry, "data", "NXdata");
  const char *axis = run.calibration ? "wavelength" : "pixel";
  // The "." leaves the frame dimension without a default axis; the second entry names the axis of
  // the pixel dimension.
  ok = ok && data.ok() && StringAttribute(data, "signal", "intensity") &&
       StringsAttribute(data, "axes", {".", axis}) &&
       StringsAttribute(data, std::string(axis).append("_indices").c_str(), {"1"});
  h->intensity = GrowingDataset(data, "intensity", H5T_STD_U16LE, pixels, 1);
  ok = ok && h->intensity.ok() && StringAttribute(h->intensity, "units", "counts") &&
       StringAttribute(h->intensity, "interpretation", "spectrum");
  std::vector<double> wavelengths;
  std::vector<int32_t> indices;
  // With the coefficients 350.1220703125 and 0.244140625, pixel 100 lies at 374.5361328125 nm. The
  // pixel indices are stored in either case, the wavelengths only with a calibration.
  for (hsize_t p = 0; p < pixels; ++p) {
    indices.push_back(static_cast<int32_t>(p));
    if (run.calibration) wavelengths.push_back((*run.calibration)(static_cast<double>(p)));
  }
  if (run.calibration) ok = ok && ArrayDataset(data, "wavelength", H5T_IEEE_F64LE, wavelengths, "nm").ok();
  ok = ok && ArrayDataset(data, "pixel", H5T_STD_I32LE, indices, nullptr).ok();
  // The time has the widest rows of these four: 1024 of 30 bytes make a chunk of 30720, which fits
  // the 64 KiB cache set above.
  h->sequence = GrowingDataset(data, "sequence", H5T_STD_U64LE, 1, 1024);
  h->time = GrowingDataset(data, "time", h->time_type, 1, 1024);
  h->time_ns = GrowingDataset(data, "time_ns", H5T_STD_I64LE, 1, 1024);
  h->exposure = GrowingDataset(data, "exposure_us", H5T_STD_U32LE, 1, 1024);
  ok = ok && h->sequence.ok() && h->time.ok() && h->time_ns.ok() && h->exposure.ok() &&
       StringAttribute(h->time_ns, "units", "ns") && StringAttribute(h->exposure, "units", "us");

  if (ok && !run.processed_name.empty()) {
    Id processed = Group(h->entry, "processed", "NXdata");
    const std::string axis_path = "/entry/data/" + h->axis;
    h->processed_name = run.processed_name;
    // NaN marks every pixel as undefined until SetProcessed is called, where zeros would look like
    // a measurement. Both arrays get their full size now, as later they can only be overwritten.
    h->processed = ArrayDataset(processed, run.processed_name.c_str(), H5T_IEEE_F64LE,
                                std::vector<double>(pixels, std::numeric_limits<double>::quiet_NaN()),
                                run.processed_units.c_str());
    h->saturated =
        ArrayDataset(processed, "saturated", H5T_STD_U8LE, std::vector<uint8_t>(pixels, 0), nullptr);
    // The hard link puts the axis dataset into this group under the same name without a second
    // copy of its values, so that the group's "axes" attribute finds it.
    ok = processed.ok() && h->processed.ok() && StringAttribute(processed, "signal", run.processed_name) &&
         StringsAttribute(processed, "axes", {h->axis}) &&
         H5Lcreate_hard(h->file, axis_path.c_str(), processed, h->axis.c_str(), H5P_DEFAULT, H5P_DEFAULT) >=
             0 &&
         h->saturated.ok() &&
         StringAttribute(h->saturated, "description",
                         "1 where the sample, the dark or the reference reached the ADC's full scale: "
                         "the value there is not the light's");
  }

  Id instrument = Group(h->entry, "instrument", "NXinstrument");
  Id detector = Group(instrument, "detector", "NXdetector");
  ok = ok && instrument.ok() && detector.ok() && StringDataset(detector, "serial_number", run.serial) &&
       StringDataset(detector, "description", run.product) && StringDataset(detector, "sensor", run.sensor) &&
       ScalarDataset(detector, "pixels", H5T_STD_I32LE, run.pixels) &&
       StringDataset(detector, "mcu1_version", run.mcu1_version) &&
       StringDataset(detector, "mcu2_version", run.mcu2_version) &&
       StringDataset(detector, "library_version", run.library_version) &&
       ScalarDataset(detector, "exposure_us", H5T_STD_U32LE, run.exposure_us, "us") &&
       ScalarDataset(detector, "gain", H5T_STD_I32LE, run.gain) &&
       ScalarDataset(detector, "offset", H5T_STD_I32LE, run.offset) &&
       StringDataset(detector, "mode", run.mode);
  if (ok && run.calibration) {
    Id coefficients =
        ArrayDataset(detector, "wavelength_calibration", H5T_IEEE_F64LE, run.calibration->coefficients, "nm");
    ok = coefficients.ok() &&
         StringAttribute(coefficients, "description",
                         "wavelength(p) = c0 + c1 p + c2 p^2 + ... in nm, p the pixel index from 0");
  }
  // HDF5 refuses to start this mode while an attribute of the file is open; the helpers above have
  // closed theirs on returning. From here on a reader can open the file and follow it.
  if (!ok || H5Fstart_swmr_write(h->file) < 0) {
    error = Failure("cannot write '" + path + "'");
    return nullptr;
  }
  return std::unique_ptr<NexusFile>(new NexusFile(std::move(h), run.pixels));
}

// All five per-frame datasets get their row at index frames_, which moves on only when every write
// has succeeded. After a partial failure the next call writes over the same row, or Close cuts it
// off, so the datasets stay in step.
bool NexusFile::Append(std::span<const uint16_t> pixels, const FrameStamp &stamp, std::string &error) {
  if (h_->closed) {
    error = "the file is closed";
    return false;
  }
  if (pixels.size() != static_cast<size_t>(pixels_)) {
    error = "a frame of " + std::to_string(pixels.size()) + " pixels in a file of " + std::to_string(pixels_);
    return false;
  }
  // Two bytes a pixel, then the sequence number, the time as text, the time in ns and the
  // exposure. A dataset added per frame has to be counted here too, or the reservation falls
  // short.
  const uint64_t frame_bytes = static_cast<uint64_t>(pixels_) * 2 + 8 + kTimeChars + 8 + 4;
  // True for the first frame (0 == 0) and then every kReservedFrames frames. The count is raised
  // only after success, so a call after a failed reservation tries again before it writes
  // anything.
  if (frames_ == h_->reserved_frames) {
    if (!ReserveRoom(h_->file, h_->path, frame_bytes, error)) return false;
    h_->reserved_frames += kReservedFrames;
  }
  std::string time = IsoTime(stamp.time_ns);
  // HDF5 reads exactly kTimeChars bytes from this buffer, whatever the text's length.
  time.resize(kTimeChars, '\0');
  const hsize_t row = static_cast<hsize_t>(pixels_);
  // The H5T_NATIVE types describe the values in memory; the library converts them to the
  // little-endian types the datasets were created with.
  const bool ok = WriteRow(h_->intensity, H5T_NATIVE_UINT16, frames_, row, pixels.data()) &&
                  WriteRow(h_->sequence, H5T_NATIVE_UINT64, frames_, 1, &stamp.sequence) &&
                  WriteRow(h_->time, h_->time_type, frames_, 1, time.data()) &&
                  WriteRow(h_->time_ns, H5T_NATIVE_INT64, frames_, 1, &stamp.time_ns) &&
                  WriteRow(h_->exposure, H5T_NATIVE_UINT32, frames_, 1, &stamp.exposure_us);
  if (!ok) {
    error = Failure("cannot write frame " + std::to_string(frames_ + 1) + " to '" + h_->path + "'");
    return false;
  }
  ++frames_;
  // A reader following the file sees what was flushed: a few times a second.
  const auto now = std::chrono::steady_clock::now();
  // The steady clock is not moved by changes to the system's time. Frames written since the last
  // flush reach the file at the next one, or when it is closed.
  if (now - h_->flushed > std::chrono::milliseconds(250)) {
    h_->flushed = now;
    if (H5Fflush(h_->file, H5F_SCOPE_LOCAL) < 0) {
      error = Failure("cannot write to '" + h_->path + "'");
      return false;
    }
  }
  return true;
}

bool NexusFile::SetProcessed(std::span<const double> values, std::span<const uint8_t> saturated,
                             const std::string &name, std::string &error) {
  const auto pixels = static_cast<size_t>(pixels_);
  // Without a name given to Create the dataset handle is invalid and every call is refused. The
  // sizes have to match because the writes below cover whole datasets and read that many elements
  // from the spans.
  if (h_->closed || !h_->processed.ok() || name != h_->processed_name || values.size() != pixels ||
      (!saturated.empty() && saturated.size() != pixels)) {
    error = "no processed spectrum '" + name + "' of " + std::to_string(pixels_) +
            " pixels was named for the file";
    return false;
  }
  // Each call replaces the whole spectrum, so the last one stands. An empty `saturated` leaves the
  // stored flags as they are.
  if (H5Dwrite(h_->processed, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0 ||
      (!saturated.empty() &&
       H5Dwrite(h_->saturated, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, saturated.data()) < 0)) {
    error = Failure("cannot write to '" + h_->path + "'");
    return false;
  }
  return true;
}

bool NexusFile::Close(const std::string &end_time, std::string &error) {
  if (h_->closed) {
    error = "the file is closed";
    return false;
  }
  // Set before anything can fail, so the destructor does not attempt a second close after an
  // unsuccessful one.
  h_->closed = true;
  // Still in single-writer mode, so that a reader following the file is
  // not in the way: a frame that failed half-way is cut off, the end time
  // written.
  bool ok = true;
  // If writing the time of the eighth frame failed, intensity and sequence may have 8 rows while
  // frames_ is 7; all five are brought back to 7. Shrink stands before `&& ok` so that it runs for
  // the remaining datasets even after one has failed.
  for (const auto &[set, row] : {std::pair{&h_->intensity, static_cast<hsize_t>(pixels_)},
                                 {&h_->sequence, 1},
                                 {&h_->time, 1},
                                 {&h_->time_ns, 1},
                                 {&h_->exposure, 1}})
    ok = Shrink(*set, frames_, row) && ok;
  // An empty end time, as the destructor passes, leaves the dataset as it was created.
  if (!end_time.empty()) {
    std::string text = end_time;
    text.resize(kTimeChars, '\0');
    ok = H5Dwrite(h_->end_time, h_->time_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, text.data()) >= 0 && ok;
  }
  // By default HDF5 keeps a file open behind H5Fclose while objects in it are open. These must go
  // first, or the file would still be in use when it is reopened and truncated below.
  for (Id *id : {&h_->intensity, &h_->sequence, &h_->time, &h_->time_ns, &h_->exposure, &h_->end_time,
                 &h_->processed, &h_->saturated, &h_->entry})
    id->reset();
  ok = H5Fclose(h_->file.release()) >= 0 && ok;
  // The room reserved and not used goes back to the disk: the file ends
  // where the library says its data end.
  if (ok) {
    // Reopened read-only just to ask where the data end. After a failed close this is skipped, and
    // the file keeps its reserved tail instead of being cut at a doubtful place.
    Id closed(H5Fopen(h_->path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    haddr_t end = 0;
    ok = closed.ok() && H5Fget_eoa(closed, &end) >= 0;
    // The library has to let go of the file before its length is changed.
    closed.reset();
    ok = ok && truncate(h_->path.c_str(), static_cast<off_t>(end)) == 0;
  }
  if (!ok) error = Failure("cannot close '" + h_->path + "'");
  return ok;
}

}  // namespace spectra
