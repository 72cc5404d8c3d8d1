// TForm1: the entries of cb_devices. Each knows its entry in the library's
// device table and its place on the bus; a camera this process may not open
// is listed greyed, with the reason and the remedy. The list widens for
// long entries.
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <algorithm>

#include "ui_unitmain.h"
#include "unitlib.h"
#include "unitmain.h"

namespace {
constexpr int kTableIndexRole = Qt::UserRole;
constexpr int kBusAddressRole = Qt::UserRole + 1;
}  // namespace

void TForm1::AddListEntry(const camera_list::ListedCamera &camera) {
  QComboBox *list = ui->cb_devices;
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

// Call right after ls_enumdevices. Selects the first entry: the first camera
// that may be opened, else one that may not, so that its remedy is in view.
void TForm1::FillDeviceList(int32_t tableCount) {
  FTableCount = tableCount > 0 ? tableCount : 0;
  FTableStale = false;
  for (const camera_list::ListedCamera &camera : camera_list::ListCameras(FTableCount)) AddListEntry(camera);
  ui->cb_devices->setCurrentIndex(ui->cb_devices->count() > 0 ? 0 : -1);
}

// Enumerates again while no camera is open, keeping the entry selected if
// its camera is still there and may be opened.
void TForm1::RelistDevices() {
  QComboBox *list = ui->cb_devices;
  const QSignalBlocker blocker(list);
  const int selected = list->currentIndex();
  const int32_t busAddress = selected >= 0 ? list->itemData(selected, kBusAddressRole).toInt() : -1;
  list->clear();
  FillDeviceList(ls_enumdevices());
  const int row = busAddress >= 0 ? FindListRow(busAddress) : -1;
  if (row >= 0 && TableIndexOfRow(row) >= 0) list->setCurrentIndex(row);
  FitDeviceList();
}

int TForm1::FindListRow(int32_t busAddress) const {
  const QComboBox *list = ui->cb_devices;
  for (int row = 0; row < list->count(); ++row)
    if (list->itemData(row, kBusAddressRole).toInt() == busAddress) return row;
  return -1;
}

int32_t TForm1::TableIndexOfRow(int row) const {
  const QVariant index = ui->cb_devices->itemData(row, kTableIndexRole);
  return index.isValid() ? index.toInt() : -1;
}

int32_t TForm1::BusAddressOfTableEntry(int32_t tableIndex) const {
  const QComboBox *list = ui->cb_devices;
  for (int row = 0; row < list->count(); ++row)
    if (TableIndexOfRow(row) == tableIndex) return list->itemData(row, kBusAddressRole).toInt();
  return -1;
}

int32_t TForm1::SelectedTableIndex() const {
  const int row = ui->cb_devices->currentIndex();
  return row >= 0 ? TableIndexOfRow(row) : -1;
}

// Product name and serial number often need more than the list's 221
// pixels: the list widens as far as its longest entry needs, and "Open"
// keeps its distance to it, as long as both stay left of "Info".
void TForm1::FitDeviceList() {
  constexpr int kListWidth = 221;
  constexpr int kGapToOpen = 368 - (136 + 221);
  QComboBox *list = ui->cb_devices;
  const int room = ui->btn_info->x() - kGapToOpen - ui->btn_open->width() - kGapToOpen - list->x();
  const int width = std::clamp(list->sizeHint().width(), kListWidth, std::max(kListWidth, room));
  // The list fits itself to its entries again shortly after they change;
  // a fixed width keeps that from covering "Open" and "Info".
  list->setFixedWidth(width);
  ui->btn_open->move(list->x() + width + kGapToOpen, ui->btn_open->y());
}
