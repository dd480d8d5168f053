// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: devices listed by hidapi, each known by its device instance and the time it last
// arrived, and grouped by the container ID of the physical device they are part of;
// capabilities (report lengths, usage page, report IDs) from HidP_GetCaps and the value and button
// capabilities; changes heard through WM_DEVICECHANGE /
// DBT_DEVNODES_CHANGED, which the system broadcasts to the top-level windows. A program without
// a window (vmd220ctl) hears no broadcast and looks again every second instead. Every system call
// goes through WindowsSystemCalls.
#include "link/hid/windows_system_calls.h"
// after windows.h
#include <dbt.h>
#include <initguid.h>
// after initguid.h, which makes it define the property keys
#include <devpkey.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <array>
#include <cstdio>
#include <vector>

#include "link/hid/hidapi_connection.h"
#include "link/hid/rescan_timer.h"

namespace vmd {
namespace {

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

class WindowsHidBackend : public HidBackend {
 public:
  explicit WindowsHidBackend(std::unique_ptr<WindowsSystemCalls> calls) : calls_(std::move(calls)) {
    calls_->HidapiInit();
  }
  ~WindowsHidBackend() override {
    if (filter_ && QCoreApplication::instance() != nullptr)
      QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
    filter_.reset();
    rescan_.reset();
    calls_->HidapiExit();
  }
  WindowsHidBackend(const WindowsHidBackend&) = delete;
  WindowsHidBackend& operator=(const WindowsHidBackend&) = delete;

  // hidapi lists only devices it can open for querying.
  std::vector<HidDeviceInfo> Scan() override {
    hid_device_info* const list = calls_->HidapiEnumerate();
    std::vector<HidDeviceInfo> found = DevicesFromHidapiList(list, [this](HidDeviceInfo& info) {
      FillFromDeviceNode(info);
      return true;
    });
    if (list != nullptr) calls_->HidapiFreeEnumeration(list);
    return found;
  }

  std::unique_ptr<HidConnection> OpenReadWrite(const std::string& path) override {
    return calls_->HidapiOpen(path);
  }

  HidCaps ReadCaps(const std::string& path) override {
    const std::wstring widePath = QString::fromUtf8(path.c_str()).toStdWString();
    const HANDLE handle = calls_->OpenForQuery(widePath.c_str());
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return {};
    HidCaps caps;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (calls_->GetPreparsedData(handle, &preparsed) && preparsed != nullptr) {
      HIDP_CAPS hidCaps{};
      if (calls_->GetCaps(preparsed, &hidCaps) == HIDP_STATUS_SUCCESS) {
        caps.inputReportByteLength = hidCaps.InputReportByteLength;
        caps.outputReportByteLength = hidCaps.OutputReportByteLength;
        caps.usagePage = hidCaps.UsagePage;
        AddReportIds(preparsed, hidCaps, caps);
      }
      calls_->FreePreparsedData(preparsed);
    }
    calls_->CloseHandle(handle);
    return caps;
  }

  void WatchChanges(Announcement announce) override {
    QCoreApplication* const application = QCoreApplication::instance();
    if (application->inherits("QGuiApplication")) {
      filter_ = std::make_unique<DeviceChangeFilter>(&context_, std::move(announce));
      application->installNativeEventFilter(filter_.get());
      return;
    }
    rescan_ = std::make_unique<RescanTimer>(std::move(announce));
  }

 private:
  // The report IDs of every value and button the device's reports carry (a report without an ID
  // counts as ID 0, which names none).
  void AddReportIds(PHIDP_PREPARSED_DATA preparsed, const HIDP_CAPS& hidCaps, HidCaps& caps) {
    const struct {
      HIDP_REPORT_TYPE type;
      USHORT values;
      USHORT buttons;
    } kinds[] = {{HidP_Input, hidCaps.NumberInputValueCaps, hidCaps.NumberInputButtonCaps},
                 {HidP_Output, hidCaps.NumberOutputValueCaps, hidCaps.NumberOutputButtonCaps},
                 {HidP_Feature, hidCaps.NumberFeatureValueCaps, hidCaps.NumberFeatureButtonCaps}};
    for (const auto& kind : kinds) {
      AddIdsOf<HIDP_VALUE_CAPS>(kind.values, caps, [&](HIDP_VALUE_CAPS* into, USHORT* length) {
        return calls_->GetValueCaps(kind.type, into, length, preparsed);
      });
      AddIdsOf<HIDP_BUTTON_CAPS>(kind.buttons, caps, [&](HIDP_BUTTON_CAPS* into, USHORT* length) {
        return calls_->GetButtonCaps(kind.type, into, length, preparsed);
      });
    }
  }

  // The report IDs of `count` capabilities of one kind, as `get` fills them in.
  template <typename Capability, typename Get>
  static void AddIdsOf(USHORT count, HidCaps& caps, const Get& get) {
    if (count == 0) return;
    std::vector<Capability> capabilities(count);
    USHORT length = count;
    if (get(capabilities.data(), &length) != HIDP_STATUS_SUCCESS) return;
    for (USHORT i = 0; i < length && i < count; ++i)
      if (capabilities[i].ReportID != 0) caps.reportIds.set(capabilities[i].ReportID);
  }

  // From the device node behind a HID interface path: the identity, the device instance with the
  // time the device last arrived (a device unplugged and plugged in again between two scans
  // keeps its path but not this; the path alone when the system does not tell the instance), and
  // the container, the ID the system gives the physical device all its interfaces belong to.
  void FillFromDeviceNode(HidDeviceInfo& info) {
    const std::string& path = info.path;
    info.identity = path;
    const std::wstring interfacePath = QString::fromUtf8(path.c_str()).toStdWString();
    std::array<WCHAR, MAX_DEVICE_ID_LEN> instanceId{};
    ULONG size = sizeof instanceId;
    DEVPROPTYPE type = 0;
    if (calls_->GetDeviceInterfaceProperty(interfacePath.c_str(), &DEVPKEY_Device_InstanceId, &type,
                                           reinterpret_cast<PBYTE>(instanceId.data()),
                                           &size) != CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING)
      return;
    // The property holds the terminating zero; one that claims more than the buffer, or none, is
    // cut at the buffer's end.
    instanceId.back() = L'\0';
    info.identity += ' ' + QString::fromWCharArray(instanceId.data()).toStdString();
    DEVINST node = 0;
    if (calls_->LocateDevNode(&node, instanceId.data()) != CR_SUCCESS) return;
    FILETIME arrival{};
    size = sizeof arrival;
    if (calls_->GetDevNodeProperty(node, &DEVPKEY_Device_LastArrivalDate, &type,
                                   reinterpret_cast<PBYTE>(&arrival), &size) == CR_SUCCESS &&
        type == DEVPROP_TYPE_FILETIME && size == sizeof arrival) {
      info.identity +=
          ' ' + std::to_string((static_cast<unsigned long long>(arrival.dwHighDateTime) << 32) |
                               arrival.dwLowDateTime);
    }
    GUID container{};
    size = sizeof container;
    if (calls_->GetDevNodeProperty(node, &DEVPKEY_Device_ContainerId, &type,
                                   reinterpret_cast<PBYTE>(&container), &size) == CR_SUCCESS &&
        type == DEVPROP_TYPE_GUID && size == sizeof container)
      info.container = GuidText(container);
  }

  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, as the system writes a GUID.
  static std::string GuidText(const GUID& guid) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
  }

  std::unique_ptr<WindowsSystemCalls> calls_;
  QObject context_;  // queued announcements die with it
  std::unique_ptr<DeviceChangeFilter> filter_;
  std::unique_ptr<RescanTimer> rescan_;  // in a program without a window
};

}  // namespace

std::unique_ptr<HidBackend> CreateWindowsHidBackend(std::unique_ptr<WindowsSystemCalls> calls) {
  return std::make_unique<WindowsHidBackend>(std::move(calls));
}

std::unique_ptr<HidBackend> CreatePlatformHidBackend() {
  return CreateWindowsHidBackend(CreateRealWindowsSystemCalls());
}

}  // namespace vmd
