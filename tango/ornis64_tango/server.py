"""The Tango device `Ornis64Camera`: one line camera per device, any number of
devices per server process."""

from __future__ import annotations

import enum
import math
import sys
import time
from typing import Any, Sequence

import numpy as np
import tango
from tango import AttrQuality, AttrWriteType, DevState
from tango.server import Device, attribute, command, device_property

from .camera_worker import CameraWorker
from .client_view import ClientView, NotAllowedError
from .errors import tango_errors
from .events import EventPusher
from .processing import UNITS
from .processing import ProcessedQuantity as Quantity
from .startup import describe, run_server
from .wavelengths import wavelengths

SERVER_NAME = "ornis64-tango"
# Change events of the spectra go out at most this often.
EVENT_INTERVAL_S = 0.1
MAX_PIXELS = 65535
MAX_AVERAGING = 100000

_STATES = {"ON": DevState.ON, "RUNNING": DevState.RUNNING, "FAULT": DevState.FAULT}


class AcquisitionMode(enum.IntEnum):
    OneShot = 0
    Trigger = 1
    Free = 2


_MODE_NAMES = {AcquisitionMode.OneShot: "oneshot", AcquisitionMode.Trigger: "trigger",
               AcquisitionMode.Free: "free"}
_MODES_BY_NAME = {name: mode for mode, name in _MODE_NAMES.items()}


def _invalid(empty: Any) -> tuple[Any, float, AttrQuality]:
    return empty, time.time(), AttrQuality.ATTR_INVALID


def _valid_or_invalid(value: Any, empty: Any) -> Any:
    """A setting as the camera has it, or quality INVALID when it cannot be
    read from the camera (so no client takes it for a gone camera's)."""
    return _invalid(empty) if value is None else value


def _without_database_server() -> bool:
    """Started with -nodb or -file=: no Starter restarts the server and no
    Astor shows a device in FAULT."""
    return not tango.Util._UseDb or tango.Util._FileDb


def _serial_property(serial_number: str, serial: str) -> str:
    """The camera's serial from SerialNumber, or from its older name Serial."""
    serial_number, serial = serial_number.strip(), serial.strip()
    if serial_number and serial and serial_number != serial:
        raise ValueError(f"SerialNumber is {serial_number!r} but its older name Serial is "
                         f"{serial!r}; keep one of them")
    return serial_number or serial


def _check_recovery_interval(seconds: float) -> None:
    if not math.isfinite(seconds) or seconds < 0:
        raise ValueError(f"RecoveryInterval is {seconds}; it takes seconds, 0 or more")


class Ornis64Camera(Device):
    """A USB line camera: settings, the newest spectrum, averages with dark
    subtraction, transmittance and absorbance against a reference, and the
    pixels' wavelengths. Each device acquires on a thread of its own."""

    SerialNumber = device_property(
        dtype=str, default_value="",
        doc="Serial number of the camera to open; empty: the first camera that no other "
            "device of this server has or names")
    Serial = device_property(dtype=str, default_value="", doc="The older name of SerialNumber")
    RecoveryInterval = device_property(
        dtype=float, default_value=2.0,
        doc="Seconds between attempts to open a camera that came back but cannot be opened "
            "yet; 0: a camera that went away is reopened only by Reconnect")

    # ---- life cycle -----------------------------------------------------------

    def init_device(self) -> None:
        self._setup_error: str | None = None
        self._worker: CameraWorker | None = None
        self._events: EventPusher | None = None
        try:
            super().init_device()
            _check_recovery_interval(self.RecoveryInterval)
            serial = _serial_property(self.SerialNumber, self.Serial)
        except Exception as error:
            self._setup_error = f"device {self.get_name()}: bad device property: {describe(error)}"
            tango.Except.throw_exception("ORNIS64_INVALID_PROPERTY", self._setup_error,
                                         "Ornis64Camera.init_device")
        self._limits_applied: tuple[int, int] | None = None
        self.set_change_event("Spectrum", True, False)
        self.set_change_event("AveragedSpectrum", True, False)
        self.set_change_event("ProcessedSpectrum", True, False)
        self._events = EventPusher(self._push_event, EVENT_INTERVAL_S,
                                   thread_context=tango.EnsureOmniThread,
                                   on_error=self._event_failed)
        self._events.start()
        self._worker = CameraWorker(self.get_name(), serial, self,
                                    recovery_interval_s=self.RecoveryInterval)
        self._worker.start_thread()
        self._show_processed_unit(self._worker.view.quantity())
        try:
            self._worker.reconnect()
        except Exception as error:
            if tango.Util.instance().is_svr_starting() and _without_database_server():
                # Nothing would show the FAULT: the server fails instead.
                self.delete_device()
                tango.Except.throw_exception(
                    getattr(error, "name", "ORNIS64_NO_CAMERA"),
                    f"device {self.get_name()}: the camera cannot be opened: {describe(error)}",
                    "Ornis64Camera.init_device")
            # The device starts in FAULT and keeps looking.
            self.error_stream(f"opening the camera: {error}")
        self._apply_exposure_limits()

    def delete_device(self) -> None:
        # Nothing to end when init_device refused a property.
        if getattr(self, "_worker", None) is not None:
            self._worker.shutdown()
            self._worker = None
        if getattr(self, "_events", None) is not None:
            self._events.close()
            self._events = None
        super().delete_device()

    def dev_state(self) -> DevState:
        state = DevState.FAULT if self._setup_error else _STATES[self._worker.view.state()]
        self.set_state(state)
        return state

    def dev_status(self) -> str:
        if self._setup_error:
            status = f"{self._setup_error}\nCorrect it and use Init."
            self.set_status(status)
            return status
        self._apply_exposure_limits()
        status = self._worker.view.status()
        self.set_status(status)
        return status

    @property
    def worker(self) -> CameraWorker:
        """The device's camera worker, which runs the commands.

        Raises
        ------
        NotAllowedError
            After an Init that refused a property: there is no worker.
        """
        if self._worker is None:
            raise NotAllowedError(f"{self._setup_error}; correct it and use Init")
        return self._worker

    @property
    def view(self) -> ClientView:
        """What the attributes read of the camera, without waiting for its
        thread.

        Raises
        ------
        NotAllowedError
            After an Init that refused a property.
        """
        return self.worker.view

    def _apply_exposure_limits(self) -> None:
        """Shows the fitted sensor's integration-time limits as the Exposure
        attribute's min and max, so clients see them and Tango refuses writes
        outside them."""
        limits = self._worker.view.exposure_limits()
        if limits is None or limits == self._limits_applied:
            return
        attr = self.get_device_attr().get_w_attr_by_name("Exposure")
        attr.set_min_value(limits[0])
        attr.set_max_value(limits[1])
        self._limits_applied = limits

    # ---- called by the camera thread ------------------------------------------

    def spectrum(self, frame: np.ndarray, taken_at: float, is_saturated: bool) -> None:
        self._events.offer("Spectrum", frame, taken_at)

    def averaged(self, spectrum: np.ndarray, taken_at: float) -> None:
        self._events.offer("AveragedSpectrum", spectrum, taken_at)

    def processed(self, spectrum: np.ndarray | None, taken_at: float) -> None:
        self._events.offer("ProcessedSpectrum", spectrum, taken_at)

    def _push_event(self, name: str, value: np.ndarray | None, taken_at: float) -> None:
        # None: the attribute has no value now (e.g. its reference is missing).
        if value is None:
            self.push_change_event(name, np.zeros(0, dtype=np.float64), taken_at,
                                   AttrQuality.ATTR_INVALID)
        else:
            self.push_change_event(name, value, taken_at, AttrQuality.ATTR_VALID)

    def _event_failed(self, name: str, error: BaseException) -> None:
        self.error_stream(f"change event of {name}: {error}")

    def _of_newest_frame(self, field: str, empty: Any) -> Any:
        """A value of the newest frame, time-stamped with the frame's time;
        INVALID until a frame with the current settings has arrived."""
        snap = self.view.snapshot()
        if snap.frame is None:
            return _invalid(empty)
        return getattr(snap, field), snap.frame_time, AttrQuality.ATTR_VALID

    # ---- settings ---------------------------------------------------------------

    @attribute(dtype="uint32", access=AttrWriteType.READ_WRITE, unit="us", format="%d",
               doc="Integration time in microseconds, within the sensor's limits")
    @tango_errors
    def Exposure(self) -> int:
        return _valid_or_invalid(self.view.setting("exposure_us"), 0)

    @Exposure.write
    @tango_errors
    def Exposure(self, value: int) -> None:
        limits = self.view.exposure_limits()
        if limits is not None and not limits[0] <= value <= limits[1]:
            raise ValueError(f"Exposure {value} us is outside the sensor's limits "
                             f"{limits[0]} to {limits[1]} us")
        self.worker.set("exposure_us", int(value))

    @attribute(dtype=AcquisitionMode, access=AttrWriteType.READ_WRITE,
               doc="OneShot: Start takes the frames of one average; Trigger: a frame per "
                   "external trigger; Free: free-running")
    @tango_errors
    def Mode(self) -> AcquisitionMode:
        mode = self.view.setting("mode")
        if mode is None:
            # PyTango's clients cannot give an enumeration of INVALID quality
            # (they fail on its empty value), so the reason is raised instead.
            raise NotAllowedError("Mode cannot be read from the camera: "
                                  + self.view.status().splitlines()[0])
        return _MODES_BY_NAME[mode]

    @Mode.write
    @tango_errors
    def Mode(self, value: int) -> None:
        try:
            name = _MODE_NAMES[AcquisitionMode(value)]
        except ValueError:
            raise ValueError(f"Mode {value} is not one of OneShot (0), Trigger (1), Free (2)") from None
        self.worker.set("mode", name)

    @attribute(dtype="int16", access=AttrWriteType.READ_WRITE, min_value=0, max_value=63,
               doc="Analog gain code 0..63 (see GainVPerV)")
    @tango_errors
    def Gain(self) -> int:
        return _valid_or_invalid(self.view.setting("gain"), 0)

    @Gain.write
    @tango_errors
    def Gain(self, value: int) -> None:
        self.worker.set("gain", int(value))

    @attribute(dtype="int16", access=AttrWriteType.READ_WRITE, min_value=-255, max_value=255,
               doc="Analog offset in steps -255..255 (see OffsetMilliVolts)")
    @tango_errors
    def Offset(self) -> int:
        return _valid_or_invalid(self.view.setting("offset"), 0)

    @Offset.write
    @tango_errors
    def Offset(self, value: int) -> None:
        self.worker.set("offset", int(value))

    @attribute(dtype=float, unit="V/V", format="%.3f", doc="The gain code as volts per volt")
    @tango_errors
    def GainVPerV(self) -> float:
        return _valid_or_invalid(self.view.setting("gain_v_per_v"), 0.0)

    @attribute(dtype=float, unit="mV", format="%.1f", doc="The offset in millivolts")
    @tango_errors
    def OffsetMilliVolts(self) -> float:
        return _valid_or_invalid(self.view.setting("offset_mv"), 0.0)

    @attribute(dtype="int16", access=AttrWriteType.READ_WRITE, unit="V", min_value=2, max_value=4,
               doc="ADC input full scale: 2 or 4 volts")
    @tango_errors
    def FullScale(self) -> int:
        return _valid_or_invalid(self.view.setting("full_scale"), 0)

    @FullScale.write
    @tango_errors
    def FullScale(self, value: int) -> None:
        if value not in (2, 4):
            raise ValueError(f"FullScale is 2 or 4 V, not {value}")
        self.worker.set("full_scale", int(value))

    @attribute(dtype=int, access=AttrWriteType.READ_WRITE, min_value=1, max_value=MAX_AVERAGING,
               doc="Frames averaged into each AveragedSpectrum, into a dark frame and into a "
                   "reference")
    @tango_errors
    def Averaging(self) -> int:
        return self.view.averaging()

    @Averaging.write
    @tango_errors
    def Averaging(self, value: int) -> None:
        self.worker.set_averaging(int(value))

    # ---- data -------------------------------------------------------------------

    @attribute(dtype=float, unit="frames/s", format="%.1f",
               doc="Frames per second of the current run, over its frames of the last second; "
                   "invalid while not RUNNING and until the run's frames give a rate")
    @tango_errors
    def FrameRate(self) -> Any:
        rate = self.view.frame_rate()
        if rate is None:
            return _invalid(0.0)
        return rate, time.time(), AttrQuality.ATTR_VALID

    @attribute(dtype=("uint16",), max_dim_x=MAX_PIXELS,
               doc="The newest frame; invalid until a frame with the current settings has arrived")
    @tango_errors
    def Spectrum(self) -> Any:
        return self._of_newest_frame("frame", np.zeros(0, dtype=np.uint16))

    @attribute(dtype=(float,), max_dim_x=MAX_PIXELS,
               doc="Mean of the newest block of Averaging frames, less the dark frame if one "
                   "was taken; invalid until a block with the current settings is complete")
    @tango_errors
    def AveragedSpectrum(self) -> Any:
        snap = self.view.snapshot()
        if snap.average is None:
            return _invalid(np.zeros(0, dtype=np.float64))
        return snap.average, snap.average_time, AttrQuality.ATTR_VALID

    @attribute(dtype=Quantity, access=AttrWriteType.READ_WRITE,
               doc="What ProcessedSpectrum gives: COUNTS, DARK_SUBTRACTED (needs a dark frame), "
                   "TRANSMITTANCE in % or ABSORBANCE in AU (need a dark frame and a reference "
                   "taken at the current Exposure, Gain, Offset and FullScale)")
    @tango_errors
    def ProcessedQuantity(self) -> Quantity:
        return self.view.quantity()

    @ProcessedQuantity.write
    @tango_errors
    def ProcessedQuantity(self, value: int) -> None:
        try:
            quantity = Quantity(value)
        except ValueError:
            raise ValueError(f"ProcessedQuantity {value} is not one of " + ", ".join(
                f"{q.name} ({q.value})" for q in Quantity)) from None
        self.view.set_quantity(quantity)
        self._show_processed_unit(quantity)

    def _show_processed_unit(self, quantity: Quantity) -> None:
        attr = self.get_device_attr().get_attr_by_name("ProcessedSpectrum")
        config = attr.get_properties()
        if config.unit != UNITS[quantity]:
            config.unit = UNITS[quantity]
            attr.set_properties(config)

    @attribute(dtype=(float,), max_dim_x=MAX_PIXELS, unit="counts",
               doc="The newest average (as AveragedSpectrum) as ProcessedQuantity chooses; NaN "
                   "where undefined (transmittance where the reference is not above the dark, "
                   "absorbance where no light came through); invalid until an average with the "
                   "current settings is complete, and while the dark frame or reference it needs "
                   "is missing or of other settings (Status says which)")
    @tango_errors
    def ProcessedSpectrum(self) -> Any:
        values, taken_at = self.view.processed()
        if values is None:
            return _invalid(np.zeros(0, dtype=np.float64))
        return values, taken_at, AttrQuality.ATTR_VALID

    @attribute(dtype=(float,), max_dim_x=MAX_PIXELS, unit="nm", format="%.3f",
               doc="Wavelength of each pixel from the camera's calibration file; fails when "
                   "the camera has none")
    @tango_errors
    def Wavelengths(self) -> np.ndarray:
        info = self.view.info()
        return wavelengths(info.serial, info.pixels)

    @attribute(dtype="uint64", format="%d",
               doc="The sequence of the frame in Spectrum: 0 for the first frame after a start "
                   "of the camera; invalid while Spectrum is")
    @tango_errors
    def FrameNumber(self) -> Any:
        return self._of_newest_frame("frame_number", 0)

    @attribute(dtype=float, unit="s", format="%.6f",
               doc="Wall-clock time of the frame in Spectrum, in seconds since 1970 (UTC), "
                   "also the attribute's time stamp; invalid while Spectrum is")
    @tango_errors
    def FrameTime(self) -> Any:
        return self._of_newest_frame("frame_time", 0.0)

    @attribute(dtype="uint64", format="%d",
               doc="Frames known lost since the device was initialised: transfers dropped, "
                   "and each time the camera reported frames it could not hold")
    @tango_errors
    def LostFrames(self) -> int:
        return self.view.lost_frames()

    @attribute(dtype=bool, doc="A pixel of the newest frame is at the ADC's full scale")
    @tango_errors
    def Saturated(self) -> Any:
        return self._of_newest_frame("is_saturated", False)

    @attribute(dtype=int, doc="Frames in the dark frame in use; 0: none")
    @tango_errors
    def DarkFrames(self) -> int:
        return self.view.dark_frames()

    @attribute(dtype=int, doc="Frames in the reference in use; 0: none")
    @tango_errors
    def ReferenceFrames(self) -> int:
        return self.view.reference_frames()

    # ---- identity ---------------------------------------------------------------

    @attribute(dtype=int, doc="Values in each frame")
    @tango_errors
    def Pixels(self) -> int:
        return self.view.info().pixels

    @attribute(dtype=str)
    @tango_errors
    def SensorName(self) -> str:
        return self.view.info().sensor_name

    # Named apart in Python from the device property SerialNumber.
    @attribute(name="SerialNumber", dtype=str, doc="The serial number of the camera served")
    @tango_errors
    def serial_number(self) -> str:
        return self.view.info().serial

    @attribute(dtype=str, doc="Versions of the library and of the camera's two microcontrollers")
    @tango_errors
    def Versions(self) -> str:
        return self.view.versions()

    # ---- commands ---------------------------------------------------------------

    @command(doc_in="Starts acquiring (in OneShot mode: the frames of one average)")
    @tango_errors
    def Start(self) -> None:
        self.worker.start()

    @command(doc_in="Stops acquiring; a dark frame or reference being taken is abandoned")
    @tango_errors
    def Stop(self) -> None:
        self.worker.stop()

    @command(doc_in="Makes the camera store its current settings")
    @tango_errors
    def SaveSettings(self) -> None:
        self.worker.save_settings()

    @command(doc_in="Averages the next Averaging frames into a dark frame that is subtracted "
                    "from AveragedSpectrum from then on; returns at once")
    @tango_errors
    def TakeDark(self) -> None:
        self.worker.take_dark()

    @command(doc_in="Stops subtracting a dark frame")
    @tango_errors
    def ClearDark(self) -> None:
        self.worker.clear_dark()

    @command(doc_in="Averages the next Averaging frames into the reference (the light without "
                    "the sample) that TRANSMITTANCE and ABSORBANCE divide by, kept with the "
                    "settings it was taken at; returns at once")
    @tango_errors
    def TakeReference(self) -> None:
        self.worker.take_reference()

    @command(doc_in="Drops the reference")
    @tango_errors
    def ClearReference(self) -> None:
        self.worker.clear_reference()

    @command(doc_in="Closes the camera and opens it again; leaves FAULT when that works")
    @tango_errors
    def Reconnect(self) -> None:
        self.worker.reconnect()
        self._apply_exposure_limits()


def main(args: Sequence[str] | None = None) -> int:
    """Runs the server: ornis64-tango INSTANCE [Tango options such as -nodb -port N].
    Returns the exit status: 1 when the server cannot start."""
    return run_server((Ornis64Camera,), [SERVER_NAME, *(sys.argv[1:] if args is None else args)])
