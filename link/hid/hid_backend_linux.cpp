// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: devices listed by hidapi (hidraw), each known by its kernel HID device; capabilities from
// the hidraw report descriptor; the devices' threads talk to their nodes directly
// (hidraw_connection.h); additions and removals heard through a udev monitor on "hidraw".
#include <QSocketNotifier>

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "link/hid/hidapi_connection.h"
#include "link/hid/hidraw_connection.h"
#include "link/hid/report_descriptor.h"
#include "link/hid/rescan_timer.h"
#include "link/hid/system_hid.h"

namespace vmd {
namespace {

// The node's name in sysfs: "hidraw3" for "/dev/hidraw3".
std::string NodeName(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The report descriptor as sysfs gives it to anyone: reading it opens no device node, so the
// capabilities of a device are known whether or not the user may open it.
std::optional<ReportDescriptorSummary> ReadDescriptor(const std::string& path) {
  std::ifstream file("/sys/class/hidraw/" + NodeName(path) + "/device/report_descriptor",
                     std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> descriptor(HID_MAX_DESCRIPTOR_SIZE + 1);
  file.read(reinterpret_cast<char*>(descriptor.data()),
            static_cast<std::streamsize>(descriptor.size()));
  const auto size = static_cast<std::size_t>(file.gcount());
  if (size == 0 || size > HID_MAX_DESCRIPTOR_SIZE) return std::nullopt;
  return ParseReportDescriptor(std::span<const std::uint8_t>(descriptor.data(), size));
}

class LinuxHidBackend : public HidBackend {
 public:
  LinuxHidBackend() : udev_(udev_new()) { hid_init(); }
  ~LinuxHidBackend() override {
    notifier_.reset();
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
    hid_exit();
  }
  LinuxHidBackend(const LinuxHidBackend&) = delete;
  LinuxHidBackend& operator=(const LinuxHidBackend&) = delete;

  // Every hidraw device the system lists, whether or not this user may open it: listing opens
  // nothing (hidapi reads names and IDs from the device tree), so a driver without the permission
  // rule is seen and named rather than hidden.
  std::vector<HidDeviceInfo> Scan() override {
    return ScanWithHidapi([this](HidDeviceInfo& info) {
      info.identity = KernelIdentity(info.path);
      info.container = UsbDevicePath(info.path);
      return true;
    });
  }

  std::unique_ptr<HidConnection> OpenReadWrite(const std::string& path) override {
    const auto summary = ReadDescriptor(path);
    return HidrawConnection::Open(path, !summary || summary->usesReportIds);
  }

  HidCaps ReadCaps(const std::string& path) override {
    const auto summary = ReadDescriptor(path);
    if (!summary) return {};
    return {summary->inputReportByteLength, summary->outputReportByteLength, summary->usagePage,
            summary->reportIds};
  }

  void WatchChanges(Announcement announce) override {
    announce_ = std::move(announce);
    if (!StartMonitor()) rescan_ = std::make_unique<RescanTimer>(announce_);
  }

 private:
  // The kernel's name of the node's HID device ("0003:1209:0220.0007": bus, vendor, product and
  // an instance number new for every connection) with the node's device number: the same for as
  // long as the device stays plugged in, whatever happens to the node's times or permissions.
  std::string KernelIdentity(const std::string& path) const {
    const std::string name = NodeName(path);
    udev_device* const node =
        udev_ != nullptr ? udev_device_new_from_subsystem_sysname(udev_, "hidraw", name.c_str())
                         : nullptr;
    if (node == nullptr) return path;
    std::string identity = path;
    const dev_t number = udev_device_get_devnum(node);
    identity += ':' + std::to_string(major(number)) + ':' + std::to_string(minor(number));
    udev_device* const hid = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr);
    if (hid != nullptr && udev_device_get_sysname(hid) != nullptr)
      identity += std::string(" ") + udev_device_get_sysname(hid);
    udev_device_unref(node);
    return identity;
  }

  // The sysfs path of the USB device whose interface the node belongs to; empty for a node with no
  // USB device under it (uhid, Bluetooth, I2C).
  std::string UsbDevicePath(const std::string& path) const {
    const std::string name = NodeName(path);
    udev_device* const node =
        udev_ != nullptr ? udev_device_new_from_subsystem_sysname(udev_, "hidraw", name.c_str())
                         : nullptr;
    if (node == nullptr) return {};
    std::string container;
    udev_device* const usb =
        udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
    if (usb != nullptr && udev_device_get_syspath(usb) != nullptr)
      container = udev_device_get_syspath(usb);
    udev_device_unref(node);
    return container;
  }

  bool StartMonitor() {
    if (udev_ == nullptr) return false;
    // With a udev daemon, listen to events it has finished (rules applied, access granted);
    // without one, to the kernel's own.
    const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    monitor_ = udev_monitor_new_from_netlink(udev_, source);
    if (monitor_ == nullptr) return false;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0)
      return false;
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    return true;
  }

  // Only a node that comes or goes matters: "change" events (udevadm trigger, a rule run again)
  // leave the set of devices as it was.
  void Drain() {
    bool any = false;
    while (udev_device* const device = udev_monitor_receive_device(monitor_)) {
      const char* const action = udev_device_get_action(device);
      if (action == nullptr || std::strcmp(action, "add") == 0 ||
          std::strcmp(action, "remove") == 0)
        any = true;
      udev_device_unref(device);
    }
    if (any) announce_();
  }

  Announcement announce_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<RescanTimer> rescan_;  // where no monitor can be had
};

}  // namespace

std::unique_ptr<HidBackend> CreatePlatformHidBackend() {
  return std::make_unique<LinuxHidBackend>();
}

}  // namespace vmd
