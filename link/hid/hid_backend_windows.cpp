// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: devices listed by hidapi, each known by its device instance and the time it last
// arrived; capabilities from HidP_GetCaps; changes heard through WM_DEVICECHANGE /
// DBT_DEVNODES_CHANGED, which the system broadcasts to the top-level windows. A program without
// a window (vmd220ctl) hears no broadcast and looks again every second instead.
#include <windows.h>
// after windows.h
#include <cfgmgr32.h>
#include <dbt.h>
#include <hidsdi.h>
#include <initguid.h>
// after initguid.h, which makes it define the property keys
#include <devpkey.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTimer>

#include "link/hid/hidapi_connection.h"
#include "link/hid/system_hid.h"

namespace vmd {
namespace {

constexpr int kRescanPeriodMs = 1000;

class DeviceChangeFilter : public QAbstractNativeEventFilter {
 public:
  // `context` bounds the life of the announcements queued: they are dropped once it is gone.
  DeviceChangeFilter(QObject* context, HidBackend::Announcement announce)
      : context_(context), announce_(std::move(announce)) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* const msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DEVICECHANGE &&
        msg->wParam == static_cast<WPARAM>(DBT_DEVNODES_CHANGED)) {
      // Handled after the message, not inside the system's dispatch of it.
      QMetaObject::invokeMethod(context_, announce_, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QObject* context_;
  HidBackend::Announcement announce_;
};

// The device instance behind a HID interface path with the time the device last arrived: a device
// unplugged and plugged in again between two scans keeps its path but not this.
std::string DeviceInstanceIdentity(const std::string& path) {
  const std::wstring interfacePath = QString::fromUtf8(path.c_str()).toStdWString();
  WCHAR instanceId[MAX_DEVICE_ID_LEN] = {};
  ULONG size = sizeof instanceId;
  DEVPROPTYPE type = 0;
  if (CM_Get_Device_Interface_PropertyW(interfacePath.c_str(), &DEVPKEY_Device_InstanceId, &type,
                                        reinterpret_cast<PBYTE>(instanceId), &size,
                                        0) != CR_SUCCESS ||
      type != DEVPROP_TYPE_STRING)
    return path;
  instanceId[MAX_DEVICE_ID_LEN - 1] = L'\0';
  std::string identity = path + ' ' + QString::fromWCharArray(instanceId).toStdString();
  DEVINST node = 0;
  if (CM_Locate_DevNodeW(&node, instanceId, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
    return identity;
  FILETIME arrival{};
  size = sizeof arrival;
  if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_LastArrivalDate, &type,
                               reinterpret_cast<PBYTE>(&arrival), &size, 0) == CR_SUCCESS &&
      type == DEVPROP_TYPE_FILETIME) {
    identity +=
        ' ' + std::to_string((static_cast<unsigned long long>(arrival.dwHighDateTime) << 32) |
                             arrival.dwLowDateTime);
  }
  return identity;
}

class WindowsHidBackend : public HidBackend {
 public:
  WindowsHidBackend() { hid_init(); }
  ~WindowsHidBackend() override {
    if (filter_ && QCoreApplication::instance() != nullptr)
      QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
    filter_.reset();
    timer_.reset();
    hid_exit();
  }
  WindowsHidBackend(const WindowsHidBackend&) = delete;
  WindowsHidBackend& operator=(const WindowsHidBackend&) = delete;

  // hidapi lists only devices it can open for querying.
  std::vector<HidDeviceInfo> Scan() override {
    return ScanWithHidapi([](HidDeviceInfo& info) {
      info.identity = DeviceInstanceIdentity(info.path);
      return true;
    });
  }

  std::unique_ptr<HidConnection> OpenReadWrite(const std::string& path) override {
    // hidapi drops the leading 0 of reports without a report ID; reports here are always full.
    return HidapiConnection::Open(path, HidapiConnection::ReportIdByte::MissingWhenShort);
  }

  HidCaps ReadCaps(const std::string& path) override {
    const std::wstring widePath = QString::fromUtf8(path.c_str()).toStdWString();
    const HANDLE handle = CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    HidCaps caps;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (HidD_GetPreparsedData(handle, &preparsed)) {
      HIDP_CAPS hidCaps{};
      if (HidP_GetCaps(preparsed, &hidCaps) == HIDP_STATUS_SUCCESS) {
        caps.inputReportByteLength = hidCaps.InputReportByteLength;
        caps.outputReportByteLength = hidCaps.OutputReportByteLength;
      }
      HidD_FreePreparsedData(preparsed);
    }
    CloseHandle(handle);
    return caps;
  }

  void WatchChanges(Announcement announce) override {
    QCoreApplication* const application = QCoreApplication::instance();
    if (application->inherits("QGuiApplication")) {
      filter_ = std::make_unique<DeviceChangeFilter>(&context_, std::move(announce));
      application->installNativeEventFilter(filter_.get());
      return;
    }
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, &context_,
                     [announce = std::move(announce)] { announce(); });
    timer_->start(kRescanPeriodMs);
  }

 private:
  QObject context_;  // first in, last out: queued announcements die with it
  std::unique_ptr<DeviceChangeFilter> filter_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace

std::unique_ptr<HidBackend> CreatePlatformHidBackend() {
  return std::make_unique<WindowsHidBackend>();
}

}  // namespace vmd
