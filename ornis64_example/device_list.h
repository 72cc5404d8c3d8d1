// DeviceList: the entries of the main window's cb_devices. Each knows its
// entry in the library's device table and its place on the bus; a camera
// this process may not open is listed greyed, with the reason and the
// remedy. The list widens for long entries, as far as "Open" and "Info"
// leave room.
#pragma once

#include <cstdint>

#include "camera_list.h"

class QComboBox;
class QPushButton;

class DeviceList {
 public:
  // `list` is cb_devices; `open` and `info` are the buttons right of it.
  DeviceList(QComboBox &list, QPushButton &open, QPushButton &info);

  // Call right after ls_enumdevices. Selects the first entry: the first camera
  // that may be opened, else one that may not, so that its remedy is in view.
  void FillDeviceList(int32_t tableCount);
  void AddListEntry(const camera_list::ListedCamera &camera);
  // Enumerates again while no camera is open, keeping the entry selected if
  // its camera is still there and may be opened.
  void RelistDevices();
  void FitDeviceList();
  // While a camera is open the table is not enumerated again (that would
  // close it): a camera that arrives is listed at once and gets its table
  // entry, like one that leaves loses its own, once the open one is closed.
  void AddWhileOpen(const camera_list::ListedCamera &camera);
  void RemoveWhileOpen(int row);

  int FindListRow(int32_t busAddress) const;  // -1: not listed
  int32_t TableIndexOfRow(int row) const;
  int32_t BusAddressOfTableEntry(int32_t tableIndex) const;  // -1: not listed or not known
  int32_t SelectedTableIndex() const;

  // Entries of the library's table at the last enumeration.
  int32_t TableCount() const { return FTableCount; }
  // The bus changed while a camera was open: RelistDevices is due once it
  // is closed.
  bool TableStale() const { return FTableStale; }

 private:
  QComboBox &FList;
  QPushButton &FOpen;
  QPushButton &FInfo;
  int32_t FTableCount = 0;
  bool FTableStale = false;
};
