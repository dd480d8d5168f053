// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/usb_gadget.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vmd::sim {
namespace fs = std::filesystem;
namespace {

// Create checks that this directory exists before making anything; the error it gives names
// mounting configfs and loading libcomposite as what provides it.
constexpr const char* kGadgetRoot = "/sys/kernel/config/usb_gadget";
// When Bind is given no controller name, every entry in this directory becomes a candidate.
constexpr const char* kUdcClass = "/sys/class/udc";
// 0x409 is the USB language ID for US English, so the device's strings live under this directory.
constexpr const char* kEnglish = "strings/0x409";
constexpr const char* kConfig = "configs/c.1";

// Function directories are numbered by their position in the functions vector, e.g. index 0 gives
// "functions/hid.f0".
std::string FunctionDir(std::size_t index) { return "functions/hid.f" + std::to_string(index); }
// The configuration's link that puts function `index` into the configuration, e.g. index 1 gives
// "configs/c.1/hid.f1".
std::string FunctionLink(std::size_t index) {
  return std::string(kConfig) + "/hid.f" + std::to_string(index);
}

// Zero-padded to four hex digits: 0x5 gives "0x0005". The six characters and the terminator fit in
// the 8-byte buffer.
std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", unsigned{value});
  return text;
}

// Writes `bytes` to a configfs or sysfs attribute in one write, as the kernel wants it.
bool WriteAttribute(const std::string& path, const void* bytes, std::size_t size,
                    std::string& error) {
  // If open fails, `written` stays -1, so the failure is reported with open's errno.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ssize_t written = -1;
  if (fd >= 0) {
    // Only EINTR is retried; a short write is not continued, so the attribute always gets a single
    // write.
    do {
      written = ::write(fd, bytes, size);
    } while (written < 0 && errno == EINTR);
  }
  // errno is saved first because close could overwrite it.
  const int cause = errno;
  if (fd >= 0) ::close(fd);
  if (written == static_cast<ssize_t>(size)) return true;
  error = path + ": " + (written < 0 ? std::strerror(cause) : "short write");
  return false;
}

// Text attributes get a trailing newline; binary ones such as report_desc go through
// WriteAttribute directly.
bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  const std::string line = text + "\n";
  return WriteAttribute(path, line.data(), line.size(), error);
}

// EEXIST counts as success, so calling this on a directory that already exists passes.
bool MakeDir(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::unique_ptr<UsbGadget> UsbGadget::Create(const std::string& name,
                                             const UsbDeviceStrings& strings,
                                             const std::vector<UsbHidFunction>& functions,
                                             std::string& error) {
  if (!fs::is_directory(kGadgetRoot)) {
    error = std::string(kGadgetRoot) +
            " is missing: mount configfs on /sys/kernel/config and load libcomposite";
    return nullptr;
  }
  // The name is joined to the root unchecked; a tree of that name left by an earlier run is torn
  // down before rebuilding.
  const std::string path = std::string(kGadgetRoot) + "/" + name;
  if (fs::exists(path)) RemoveGadgetTree(path, functions.size());  // left by an earlier run
  // The object exists before the tree, so an early `return nullptr` destroys it and its destructor
  // removes whatever part of the tree was made.
  std::unique_ptr<UsbGadget> gadget(new UsbGadget(path, functions.size()));
  const auto at = [&](const std::string& relative) { return path + "/" + relative; };
  // The && chain stops at the first failure, and `error` holds that step's reason. Each directory
  // is made before the attributes inside it.
  bool ok = MakeDir(path, error) && WriteText(at("idVendor"), Hex4(strings.vendorId), error) &&
            WriteText(at("idProduct"), Hex4(strings.productId), error) &&
            WriteText(at("bcdDevice"), "0x0100", error) &&
            WriteText(at("bcdUSB"), "0x0200", error) && MakeDir(at(kEnglish), error) &&
            WriteText(at(kEnglish) + "/manufacturer", strings.manufacturer, error) &&
            WriteText(at(kEnglish) + "/product", strings.product, error) &&
            WriteText(at(kEnglish) + "/serialnumber", strings.serialNumber, error) &&
            MakeDir(at(kConfig), error) && MakeDir(at(kConfig) + "/" + kEnglish, error) &&
            WriteText(at(kConfig) + "/" + kEnglish + "/configuration", "VMD220", error) &&
            WriteText(at(kConfig) + "/MaxPower", "100", error);
  // The loop stops at the first failed function because `ok` is part of its condition.
  for (std::size_t i = 0; ok && i < functions.size(); ++i) {
    const UsbHidFunction& f = functions[i];
    const std::string dir = at(FunctionDir(i));
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      error = dir + ": " + std::strerror(errno) + " (is usb_f_hid loaded?)";
      ok = false;
      break;
    }
    // The report descriptor is written as raw bytes without a newline; the other three attributes
    // are decimal text.
    ok = WriteText(dir + "/subclass", std::to_string(f.subclass), error) &&
         WriteText(dir + "/protocol", std::to_string(f.protocol), error) &&
         WriteText(dir + "/report_length", std::to_string(f.reportLength), error) &&
         WriteAttribute(dir + "/report_desc", f.reportDescriptor.data(), f.reportDescriptor.size(),
                        error);
    // Linking the function into c.1 puts it in the configuration. An existing link is accepted, as
    // with the directories.
    if (ok && ::symlink(dir.c_str(), at(FunctionLink(i)).c_str()) != 0 && errno != EEXIST) {
      error = at(FunctionLink(i)) + ": " + std::strerror(errno);
      ok = false;
    }
  }
  if (!ok) return nullptr;  // the destructor removes what was made
  return gadget;
}

UsbGadget::~UsbGadget() { RemoveGadgetTree(path_, functions_); }

// If the gadget is already bound, this returns true without writing UDC again.
bool UsbGadget::Bind(const std::string& udc, std::string& error) {
  if (bound_) return true;
  std::vector<std::string> candidates;
  if (!udc.empty()) {
    candidates.push_back(udc);
  } else {
    std::error_code ec;
    // The error_code overload means a missing class directory gives an empty list instead of an
    // exception. Sorting makes the pick order fixed, e.g. "dummy_udc.0" before "dummy_udc.1".
    for (const auto& entry : fs::directory_iterator(kUdcClass, ec))
      candidates.push_back(entry.path().filename().string());
    std::sort(candidates.begin(), candidates.end());
  }
  if (candidates.empty()) {
    error = std::string("no USB device controller in ") + kUdcClass + " (load dummy_hcd)";
    return false;
  }
  // A controller that serves another gadget refuses (EBUSY): the next one is tried.
  for (const std::string& candidate : candidates) {
    // Each failed write overwrites `error`, so only the last candidate's reason survives.
    if (WriteText(path_ + "/UDC", candidate, error)) {
      bound_ = true;
      return true;
    }
  }
  if (udc.empty()) error = "every USB device controller is taken (" + error + ")";
  return false;
}

void UsbGadget::Unbind() {
  if (!bound_) return;
  std::string ignored;
  // Writing an empty line to UDC unbinds. The result is ignored, and bound_ is cleared either way.
  WriteAttribute(path_ + "/UDC", "\n", 1, ignored);
  bound_ = false;
}

std::string UsbGadget::FunctionNode(std::size_t index) const {
  // The function's "dev" attribute holds the major:minor of its node.
  std::ifstream dev(path_ + "/" + FunctionDir(index) + "/dev");
  std::string number;
  if (!(dev >> number)) return {};
  std::error_code ec;
  // /sys/dev/char/<major:minor> is a symlink whose last component is the device name, e.g.
  // "hidg0", giving "/dev/hidg0".
  const fs::path target = fs::read_symlink("/sys/dev/char/" + number, ec);
  if (ec) return {};
  const std::string node = "/dev/" + target.filename().string();
  // The node may not exist yet even when sysfs names it; Plug polls this until it does.
  return fs::exists(node, ec) ? node : std::string();
}

// Removal goes in reverse order of creation: unbind, then the function links, the configuration's
// strings, the configuration, the functions, the device strings, and finally the root. Each rmdir
// only succeeds once what is inside it is gone, and failures are ignored.
void RemoveGadgetTree(const std::string& path, std::size_t functions) {
  std::string ignored;
  // The access test keeps the unbind write from running when no tree is there.
  if (::access((path + "/UDC").c_str(), F_OK) == 0) WriteAttribute(path + "/UDC", "\n", 1, ignored);
  const auto at = [&](const std::string& relative) { return path + "/" + relative; };
  for (std::size_t i = 0; i < functions; ++i) ::unlink(at(FunctionLink(i)).c_str());
  ::rmdir(at(std::string(kConfig) + "/" + kEnglish).c_str());
  ::rmdir(at(kConfig).c_str());
  for (std::size_t i = 0; i < functions; ++i) ::rmdir(at(FunctionDir(i)).c_str());
  ::rmdir(at(kEnglish).c_str());
  ::rmdir(path.c_str());
}

bool GuardGadgetRemoval(const UsbGadget& gadget, std::string& error) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (pid == 0) {
    // The guard: its own process group, so that a Ctrl+C meant for the simulator does not end it
    // before it has done its work; it holds nothing open but the pipe.
    ::setpgid(0, 0);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    // Everything except the read end is closed, including the write end. Read therefore returns
    // EOF only once every other holder of the write end has closed it or exited.
    const int watched = ends[0];
    // The range 0..watched-1 exists only when watched > 0; otherwise the first call is skipped.
    if (watched > 0) ::close_range(0, static_cast<unsigned>(watched) - 1, 0);
    ::close_range(static_cast<unsigned>(watched) + 1, ~0u, 0);
    char byte;
    // Blocks until read returns 0 (EOF) or fails with something other than EINTR. Then the removal
    // runs.
    while (::read(watched, &byte, 1) < 0 && errno == EINTR) {
    }
    // `gadget` here is the child's copy of the parent's object from the fork, so its path and
    // count are still readable.
    RemoveGadgetTree(gadget.Path(), gadget.FunctionCount());
    ::_exit(0);
  }
  ::close(ends[0]);
  // The write end stays open (not inherited by programs started later: close-on-exec) until this
  // process ends; the guard's parent is init from then on, which reaps it.
  return true;
}

}  // namespace vmd::sim
