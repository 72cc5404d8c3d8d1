#include "device_list.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <algorithm>

#include "unitlib.h"

namespace {
constexpr int kTableIndexRole = Qt::UserRole;
constexpr int kBusAddressRole = Qt::UserRole + 1;
}  // namespace

DeviceList::DeviceList(QComboBox &list, QPushButton &open, QPushButton &info)
    : FList(list), FOpen(open), FInfo(info) {}

void DeviceList::AddListEntry(const camera_list::ListedCamera &camera) {
  QComboBox *list = &FList;
  const QString text = QString::fromStdString(camera.text);
  list->addItem(text);
  const int row = list->count() - 1;
  list->setItemData(row, camera.tableIndex, kTableIndexRole);
  list->setItemData(row, camera.busAddress, kBusAddressRole);
  list->setItemData(row, text, Qt::ToolTipRole);  // the whole text, also when the list cuts it
  if (camera.access != 0) {
    auto *model = qobject_cast<QStandardItemModel *>(list->model());
    if (model != nullptr) model->item(row)->setEnabled(false);
  }
}

void DeviceList::FillDeviceList(int32_t tableCount) {
  FTableCount = tableCount > 0 ? tableCount : 0;
  FTableStale = false;
  for (const camera_list::ListedCamera &camera : camera_list::ListCameras(FTableCount)) AddListEntry(camera);
  FList.setCurrentIndex(FList.count() > 0 ? 0 : -1);
}

void DeviceList::RelistDevices() {
  QComboBox *list = &FList;
  const QSignalBlocker blocker(list);
  const int selected = list->currentIndex();
  const int32_t busAddress = selected >= 0 ? list->itemData(selected, kBusAddressRole).toInt() : -1;
  list->clear();
  FillDeviceList(ls_enumdevices());
  const int row = busAddress >= 0 ? FindListRow(busAddress) : -1;
  if (row >= 0 && TableIndexOfRow(row) >= 0) list->setCurrentIndex(row);
  FitDeviceList();
}

void DeviceList::AddWhileOpen(const camera_list::ListedCamera &camera) {
  const QSignalBlocker blocker(FList);
  AddListEntry(camera);
  FitDeviceList();
  FTableStale = true;
}

void DeviceList::RemoveWhileOpen(int row) {
  const QSignalBlocker blocker(FList);
  FList.removeItem(row);
  FitDeviceList();
  FTableStale = true;
}

int DeviceList::FindListRow(int32_t busAddress) const {
  const QComboBox *list = &FList;
  for (int row = 0; row < list->count(); ++row)
    if (list->itemData(row, kBusAddressRole).toInt() == busAddress) return row;
  return -1;
}

int32_t DeviceList::TableIndexOfRow(int row) const {
  const QVariant index = FList.itemData(row, kTableIndexRole);
  return index.isValid() ? index.toInt() : -1;
}

int32_t DeviceList::BusAddressOfTableEntry(int32_t tableIndex) const {
  const QComboBox *list = &FList;
  for (int row = 0; row < list->count(); ++row)
    if (TableIndexOfRow(row) == tableIndex) return list->itemData(row, kBusAddressRole).toInt();
  return -1;
}

int32_t DeviceList::SelectedTableIndex() const {
  const int row = FList.currentIndex();
  return row >= 0 ? TableIndexOfRow(row) : -1;
}

// Product name and serial number often need more than the list's 221
// pixels: the list widens as far as its longest entry needs, and "Open"
// keeps its distance to it, as long as both stay left of "Info".
void DeviceList::FitDeviceList() {
  constexpr int kListWidth = 221;
  constexpr int kGapToOpen = 368 - (136 + 221);
  QComboBox *list = &FList;
  const int room = FInfo.x() - kGapToOpen - FOpen.width() - kGapToOpen - list->x();
  const int width = std::clamp(list->sizeHint().width(), kListWidth, std::max(kListWidth, room));
  // The list fits itself to its entries again shortly after they change;
  // a fixed width keeps that from covering "Open" and "Info".
  list->setFixedWidth(width);
  FOpen.move(list->x() + width + kGapToOpen, FOpen.y());
}
